// A small VGM log played on libgme's models of the YM2612, the PSG and the
// DAC: what the song's own sound bank is made of.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velmora::chip_player {

inline constexpr int kRate = 44100;

// `seconds` of the log's sound at kRate, left and right mixed to one, 1.0 at
// full scale; empty where libgme cannot play it.
std::vector<float> PlayVgm(std::span<const std::uint8_t> vgm, double seconds);

}  // namespace velmora::chip_player
