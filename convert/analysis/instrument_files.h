// The FM voices as TFI files, the 42-byte instrument format FM trackers and
// YM2612 synth plug-ins read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/analysis/fm_voices.h"

namespace velmora::convert {

inline constexpr std::size_t kTfiBytes = 42;

// Algorithm, feedback, then each operator in register order: multiple,
// detune (0 to 6, 3 for none), total level, rate scaling, attack, decay,
// sustain rate, release, sustain level, SSG-EG.
std::array<std::uint8_t, kTfiBytes> EncodeTfi(const FmVoice& voice);

// "<song> - FM <channel> - <program> - <NN>.tfi": `channel` the FM channel
// (0 to 5) that plays the voice most, `program` the name of its program,
// with any character a file name may not hold replaced; `index` the order
// the voice was first heard, from 1.
std::string InstrumentFileName(const std::string& song, int channel, std::string_view program, std::size_t index);

}  // namespace velmora::convert
