// Writes a large GYM log for the whole-program benchmark and prints its mix
// of commands:
//   make-large-log OUTPUT.gym MIB            a song's traffic, made up
//   make-large-log OUTPUT.gym MIB FOLDER     the real rips in FOLDER, their
//                                            command streams repeated to the size
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/real_rips.h"
#include "bench/realistic_log.h"

namespace {

double Share(std::size_t part, std::size_t all) { return all == 0 ? 0 : 100.0 * static_cast<double>(part) / static_cast<double>(all); }

}  // namespace

int main(int argc, char** argv) {
  if ((argc != 3 && argc != 4) || std::atol(argv[2]) <= 0) {
    std::fprintf(stderr, "usage: make-large-log OUTPUT.gym MIB [FOLDER OF RIPS]\n");
    return 2;
  }
  const auto bytes = static_cast<std::size_t>(std::atol(argv[2])) << 20;
  const auto log = argc == 4 ? velmora::bench::RepeatedRips(argv[3], bytes) : velmora::bench::MakeLog(velmora::bench::Traffic::Mixed, bytes);
  if (log.empty()) {
    std::fprintf(stderr, "make-large-log: no log could be read in '%s'\n", argv[3]);
    return 1;
  }
  std::FILE* file = std::fopen(argv[1], "wb");
  const bool written = file != nullptr && std::fwrite(log.data(), 1, log.size(), file) == log.size();
  if (file == nullptr || std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "make-large-log: cannot write '%s': %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  const velmora::bench::CommandMix mix = velmora::bench::MixOf(log);
  const std::size_t n = mix.Commands;
  std::printf(
      "mix of commands: DAC %.1f%%, frequencies %.1f%%, other FM %.1f%%, total levels %.1f%%, "
      "PSG attenuations %.1f%%, PSG tones %.1f%%, PSG data %.1f%%, keys %.1f%%, frame ends %.1f%%, stereo %.1f%%, "
      "algorithms %.1f%%\n",
      Share(mix.Dac, n), Share(mix.Frequencies, n), Share(mix.OtherFm, n), Share(mix.TotalLevels, n),
      Share(mix.PsgAttenuations, n), Share(mix.PsgTones, n), Share(mix.PsgData, n), Share(mix.Keys, n),
      Share(mix.FrameEnds, n), Share(mix.Stereo, n), Share(mix.Algorithms, n));
  return 0;
}
