// What velmora-convert's arguments ask for, or why they ask for nothing.
#pragma once

#include <string>
#include <vector>

#include "cli/batch.h"
#include "convert/option_table.h"
#include "threads/side_by_side.h"

namespace velmora::cli {

struct CommandLine {
  std::vector<std::string> Inputs;
  std::string Output;  // "-" for standard output
  std::string OutputDir;
  bool Force = false;
  unsigned Jobs = threads::UsableProcessors();
  // The conversion options given, with what they turn on.
  convert::Resolved Conversion = convert::Resolve({});
  // Options given that do nothing with the others given.
  std::vector<std::string> Warnings;
};

struct ParsedArguments {
  enum class Result { Run, Print, UsageError };
  Result What = Result::Run;
  CommandLine Command;  // when What is Run
  std::string Text;     // the help or version text to print, or the usage error's message
};

ParsedArguments ParseArguments(const std::vector<std::string>& args);

}  // namespace velmora::cli
