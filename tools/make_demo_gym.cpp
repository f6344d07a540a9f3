// Writes the demo song as a GYM log: make-demo-gym OUTPUT.gym
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/demo_song.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-demo-gym OUTPUT.gym\n");
    return 2;
  }
  const auto bytes = velmora::MakeDemoSong();
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "make-demo-gym: cannot write '%s': %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  // The result is kept rather than acted on, so that the file is closed even after a short write.
  // Closing flushes buffered bytes, so a full disk may show only there and both results count.
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "make-demo-gym: cannot write '%s': %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  return 0;
}
