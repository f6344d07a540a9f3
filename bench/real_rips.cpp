/*
 * Decodes each readable rip of a folder once, then appends the streams in turn until the log is
 * long enough.
 */
#include "bench/real_rips.h"

#include "convert/formats/load_input.h"
#include "tools/rip_folder.h"

namespace velmora::bench {

std::vector<std::uint8_t> RepeatedRips(const std::string& folder, std::size_t bytes) {
  std::vector<std::vector<std::uint8_t>> streams;
  for (const std::string& path : RealRips(folder)) {
    const velmora::convert::LoadedLog loaded = velmora::convert::LoadInput(path);
    // An empty stream is left out: alone in the list, it would keep the loop below from ever
    // ending.
    if (loaded.Failure || loaded.Commands.empty()) continue;
    streams.emplace_back(loaded.Commands.begin(), loaded.Commands.end());
  }
  std::vector<std::uint8_t> log;
  if (streams.empty()) return log;
  log.reserve(bytes + streams.front().size());
  for (std::size_t i = 0; log.size() < bytes; ++i) {
    const auto& stream = streams[i % streams.size()];
    log.insert(log.end(), stream.begin(), stream.end());
  }
  return log;
}

}  // namespace velmora::bench
