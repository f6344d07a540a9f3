// The kit's samples as WAV files, for loading the game's own drums into a sampler.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora::convert {

// An 8-bit unsigned mono PCM WAV file of `bytes` at `rateHz`, rounded to whole hertz.
std::vector<std::uint8_t> EncodeWav(std::span<const std::uint8_t> bytes, double rateHz);

// "<song>-<key>-<index>.wav": `index` counts the kit from 1, in the order first heard.
std::string SampleFileName(const std::string& song, int key, std::size_t index);

}  // namespace velmora::convert
