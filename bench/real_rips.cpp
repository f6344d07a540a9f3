#include "bench/real_rips.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "convert/load_input.h"

namespace velmora::bench {

std::vector<std::uint8_t> RepeatedRips(const std::string& folder, std::size_t bytes) {
  std::vector<std::string> paths;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".gym" || extension == ".vgm" || extension == ".vgz") paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::vector<std::uint8_t>> streams;
  for (const std::string& path : paths) {
    const velmora::convert::LoadedLog loaded = velmora::convert::LoadInput(path);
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
