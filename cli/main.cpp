#include <iostream>

#include "cli/convert_command.h"
#include "midi/file_output.h"

int main(int argc, char** argv) {
  MIDI::RemoveUnfinishedFileOnInterrupt();
  std::vector<std::string> args(argv + 1, argv + argc);
  return velmora::RunConvertCommand(args, std::cout, std::cerr);
}
