#include <iostream>

#include "cli/convert_command.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return velmora::RunConvertCommand(args, std::cout, std::cerr);
}
