#include <iostream>

#include "cli/convert_command.h"
#include "cli/interrupt_cleanup.h"

int main(int argc, char** argv) {
  const velmora::midi::TemporaryFileWatch& watch = velmora::cli::RemoveUnfinishedFilesOnInterrupt();
  std::vector<std::string> args(argv + 1, argv + argc);
  return velmora::cli::RunConvertCommand(args, std::cout, std::cerr, &watch);
}
