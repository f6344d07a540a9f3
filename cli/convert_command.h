// The velmora-convert command line.
#pragma once

#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli/interrupt_cleanup.h"

namespace velmora::cli {

// Where the command speaks and writes.
struct Console {
  std::ostream& Out;
  std::ostream& Err;
  int StandardOutput = STDOUT_FILENO;  // where "-o -" writes the MIDI file
};

// Runs the command with `args` (without the program name). Returns the exit
// status: 0 when every file converted, 1 when any failed, 2 for a usage
// error, and 128 and the signal's number when `interrupt`, if given, tells
// of one that stopped the run.
int RunConvertCommand(const std::vector<std::string>& args, const Console& console,
                      const Interrupt* interrupt = nullptr);

inline int RunConvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunConvertCommand(args, Console{out, err});
}

}  // namespace velmora::cli
