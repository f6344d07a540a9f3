// The velmora-convert command line.
#pragma once

#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "midi/destination.h"

namespace velmora::cli {

// Where the command speaks and writes.
struct Console {
  std::ostream& Out;
  std::ostream& Err;
  int StandardOutput = STDOUT_FILENO;  // where "-o -" writes the MIDI file
};

// Runs the command with `args` (without the program name). Returns the exit
// status: 0 when every file converted, 1 when any failed, 2 for a usage error.
// `watch`, when given, is told of every file written beside its target.
int RunConvertCommand(const std::vector<std::string>& args, const Console& console,
                      const midi::TemporaryFileWatch* watch = nullptr);

inline int RunConvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                             const midi::TemporaryFileWatch* watch = nullptr) {
  return RunConvertCommand(args, Console{out, err}, watch);
}

}  // namespace velmora::cli
