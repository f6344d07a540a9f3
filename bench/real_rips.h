// Real game traffic for the benchmarks: the command streams of the rips in a folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::bench {

// The GYM, VGM and VGZ rips in `folder`, each decoded to its command
// stream, one after another and over again up to about `bytes` bytes; empty
// when none can be read.
std::vector<std::uint8_t> RepeatedRips(const std::string& folder, std::size_t bytes);

}  // namespace velmora::bench
