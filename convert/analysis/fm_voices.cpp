#include "convert/analysis/fm_voices.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>

#include "convert/chips/frequency_to_note.h"
#include "convert/commands/gym_commands.h"

namespace velmora::convert {
namespace {

// The carriers of each algorithm, by register slot: operators 1, 3, 2, 4.
constexpr std::array<std::array<bool, 4>, 8> kCarriers{{
    {false, false, false, true},
    {false, false, false, true},
    {false, false, false, true},
    {false, false, false, true},
    {false, false, true, true},
    {false, true, true, true},
    {false, true, true, true},
    {true, true, true, true},
}};

constexpr std::size_t kDacChannel = 5;
constexpr std::size_t kCountedBeyond = 100000;

std::array<std::uint8_t, 29> BytesOf(const FmVoice& voice) {
  std::array<std::uint8_t, 29> bytes{voice.AlgorithmFeedback};
  std::size_t i = 1;
  for (const FmOperator& op : voice.Operators) {
    for (const std::uint8_t value : {op.DetuneMultiple, op.TotalLevel, op.ScaleAttack, op.AmDecay, op.SustainRate,
                                     op.SustainRelease, op.SsgEg}) {
      bytes[i++] = value;
    }
  }
  return bytes;
}

int Distance(const FmVoice& a, const FmVoice& b) {
  const auto x = BytesOf(a), y = BytesOf(b);
  int sum = 0;
  for (std::size_t i = 0; i < x.size(); ++i) sum += std::abs(x[i] - y[i]);
  return sum;
}

int CarrierAttenuation(const FmVoice& voice) {
  int sum = 0;
  for (int slot = 0; slot < 4; ++slot) {
    if (voice.IsCarrier(slot)) sum += voice.Operators[static_cast<std::size_t>(slot)].TotalLevel & 0x7F;
  }
  return sum;
}

struct VoiceReader {
  std::array<std::array<std::uint8_t, 256>, 2> Registers{};
  bool DacEnabled = false;
  std::int64_t Frame = 0;
  FoundVoices Found;
  std::map<std::array<std::uint8_t, 29>, std::size_t> Known;  // a kept voice's sound, and the voice it is
  std::set<std::array<std::uint8_t, 29>> Beyond;               // the sounds heard beyond the cap, counted

  std::int64_t Frames(const std::uint8_t* bytes, std::int64_t position, std::int64_t count) {
    while (position < count && bytes[position] == kFrameEnd) {
      ++Frame;
      ++position;
    }
    return position;
  }

  std::int64_t Fm(const std::uint8_t* bytes, std::int64_t position, std::int64_t) {
    const int port = bytes[position] == kFmPort1 ? 1 : 0;
    const std::uint8_t reg = bytes[position + 1], data = bytes[position + 2];
    Registers[static_cast<std::size_t>(port)][reg] = data;
    if (port == 0 && reg == kDacEnable) DacEnabled = (data & kDacOn) != 0;
    if (port == 0 && reg == kKeyOnOff) KeyOn(data);
    return position + 3;
  }

  void Psg(std::uint8_t, std::uint8_t, std::int64_t) {}

  void KeyOn(std::uint8_t data) {
    const int code = data & 7;
    if (code == 3 || code == 7 || (data & 0xF0) == 0) return;  // no channel, or a key off
    const std::size_t channel = code > 3 ? static_cast<std::size_t>(code - 1) : static_cast<std::size_t>(code);
    if (channel == kDacChannel && DacEnabled) return;
    const auto& regs = Registers[channel / 3];
    const std::size_t index = channel % 3;
    FmVoice voice;
    voice.AlgorithmFeedback = regs[kAlgorithm + index] & 0x3F;
    for (std::size_t slot = 0; slot < 4; ++slot) {
      auto at = [&](int base) { return regs[static_cast<std::size_t>(base) + slot * 4 + index]; };
      voice.Operators[slot] = {static_cast<std::uint8_t>(at(0x30) & 0x7F), static_cast<std::uint8_t>(at(0x40) & 0x7F),
                               static_cast<std::uint8_t>(at(0x50) & 0xDF), static_cast<std::uint8_t>(at(0x60) & 0x9F),
                               static_cast<std::uint8_t>(at(0x70) & 0x1F), at(0x80), static_cast<std::uint8_t>(at(0x90) & 0x0F)};
    }
    if (voice.Silent()) return;
    const int high = regs[kFrequencyHigh + index], low = regs[kFrequencyLow + index];
    const std::int32_t frequency = ((high & 7) * 256 + low) << ((high & 0x38) / 8);
    const int note = FrequencyToNote(frequency, 0);
    const auto sound = BytesOf(voice.Sound());
    auto known = Known.find(sound);
    std::size_t which = 0;
    if (known != Known.end()) {
      which = known->second;
      // The carriers' levels of its loudest note.
      FmVoice& kept = Found.Voices[which];
      if (kept.Sound() == voice.Sound() && CarrierAttenuation(voice) < CarrierAttenuation(kept)) kept = voice;
    } else {
      if (Found.Voices.size() < kMostVoices) {
        ++Found.Distinct;
        which = Found.Voices.size();
        Found.Voices.push_back(voice);
        Known.emplace(sound, which);
      } else {
        // Beyond the cap voices are only counted, and only so many: hostile
        // traffic could hold millions of them.
        if (Beyond.size() < kCountedBeyond && Beyond.insert(sound).second) ++Found.Distinct;
        int closest = std::numeric_limits<int>::max();
        for (std::size_t i = 0; i < Found.Voices.size(); ++i) {
          const int d = Distance(Found.Voices[i].Sound(), voice.Sound());
          if (d < closest) {
            closest = d;
            which = i;
          }
        }
      }
    }
    Found.Uses.push_back({Frame, static_cast<int>(channel), which, note});
  }
};

}  // namespace

bool FmVoice::IsCarrier(int slot) const {
  return kCarriers[static_cast<std::size_t>(Algorithm())][static_cast<std::size_t>(slot)];
}

bool FmVoice::Silent() const {
  for (int slot = 0; slot < 4; ++slot) {
    if (IsCarrier(slot) && (Operators[static_cast<std::size_t>(slot)].TotalLevel & 0x7F) != 0x7F) return false;
  }
  return true;
}

FmVoice FmVoice::Sound() const {
  FmVoice sound = *this;
  for (int slot = 0; slot < 4; ++slot) {
    if (IsCarrier(slot)) sound.Operators[static_cast<std::size_t>(slot)].TotalLevel = 0;
  }
  return sound;
}

FoundVoices FindVoices(std::span<const std::uint8_t> commands) {
  VoiceReader reader;
  ReadGymCommands(commands, reader);
  return std::move(reader.Found);
}

}  // namespace velmora::convert
