// The velmora-convert command line.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "midi/destination.h"

namespace velmora::cli {

// Runs the command with `args` (without the program name). Returns the exit
// status: 0 when every file converted, 1 when any failed, 2 for a usage error.
// `watch`, when given, is told of every file written beside its target.
int RunConvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                      const midi::TemporaryFileWatch* watch = nullptr);

}  // namespace velmora::cli
