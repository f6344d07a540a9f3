// Runs velmora-convert's command in this process, keeping what it printed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/convert_command.h"

namespace velmora::test {

struct Result {
  int status;
  std::string out;
  std::string err;
};

inline Result RunCommand(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = velmora::cli::RunConvertCommand(args, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace velmora::test
