// Writes a large log of mixed game traffic: make-large-log OUTPUT.gym MIB
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/realistic_log.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::atol(argv[2]) <= 0) {
    std::fprintf(stderr, "usage: make-large-log OUTPUT.gym MIB\n");
    return 2;
  }
  const auto bytes = static_cast<std::size_t>(std::atol(argv[2])) << 20;
  const auto log = velmora::bench::MakeLog(velmora::bench::Traffic::Mixed, bytes);
  std::FILE* file = std::fopen(argv[1], "wb");
  const bool written = file != nullptr && std::fwrite(log.data(), 1, log.size(), file) == log.size();
  if (file == nullptr || std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "make-large-log: cannot write '%s': %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  return 0;
}
