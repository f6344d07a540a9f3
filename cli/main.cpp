/*
 * Installs the signal handlers before anything else, then runs the command on the arguments after
 * the program's name and returns its status.
 */
#include <iostream>

#include "cli/convert_command.h"
#include "cli/interrupt_cleanup.h"

int main(int argc, char** argv) {
  const velmora::cli::Interrupt& interrupt = velmora::cli::Interrupt::Install();
  std::vector<std::string> args(argv + 1, argv + argc);
  return velmora::cli::RunConvertCommand(args, velmora::cli::Console{std::cout, std::cerr}, &interrupt);
}
