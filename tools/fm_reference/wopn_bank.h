// The voices of a WOPN bank (an FM instrument bank for a MIDI player on an
// emulated YM2612), as its melodic banks list them: bank 0 is the General
// MIDI set, later banks its variations.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "convert/analysis/fm_voices.h"

namespace velmora::tools {

struct BankVoice {
  int Bank = 0;     // the melodic bank's place in the file
  int Program = 0;  // 0 to 127
  std::string Name;
  int KeyOffset = 0;  // the player sounds note N at N + KeyOffset on the chip
  convert::FmVoice Voice;
};

// The melodic voices that are not empty, or nothing when `bytes` is no WOPN bank.
std::optional<std::vector<BankVoice>> ReadWopn(std::span<const std::uint8_t> bytes);

}  // namespace velmora::tools
