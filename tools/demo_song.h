// A short song as a GYM log, written with the commands the converter reads.
#pragma once

#include <cstdint>
#include <vector>

namespace velmora {

std::vector<std::uint8_t> MakeDemoSong();

}  // namespace velmora
