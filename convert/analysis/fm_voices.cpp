#include "convert/analysis/fm_voices.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>

#include "convert/chips/frequency_to_note.h"
#include "convert/commands/gym_commands.h"
#include "convert/commands/write_runs.h"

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

// The registers a voice or its note is read from; the DAC's samples and the
// like are passed over in runs.
constexpr FmRegisterSet kVoiceRegisters = [] {
  FmRegisterSet set{};
  TakeRegisters(set, kKeyOnOff, kKeyOnOff);
  TakeRegisters(set, 0x30, 0x9F);
  TakeRegisters(set, kFrequencyLow, kFrequencyHigh + 2);
  TakeRegisters(set, kAlgorithm, kAlgorithm + 2);
  return set;
}();

// The DAC enable writes a run of writes passes over set the DAC's state.
struct DacEnableWrite {
  bool& On;
  DacEnableWrite& operator=(bool on) {
    On = on;
    return *this;
  }
};
constexpr std::size_t kCountedBeyond = 100000;
constexpr std::size_t kSilent = static_cast<std::size_t>(-1);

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
  // By channel, whether a voice register was written since its last key on, and the voice that was.
  std::array<bool, 6> Changed{true, true, true, true, true, true};
  std::array<std::size_t, 6> Last{};

  std::int64_t Frames(const std::uint8_t* bytes, std::int64_t position, std::int64_t count) {
    std::int64_t frames = 0;
    const std::int64_t end = SkipFrameEnds(bytes, position, count, frames);
    Frame += frames;
    return end;
  }

  // As the conversion reads them: key and DAC enable writes through either port.
  std::int64_t Fm(const std::uint8_t* bytes, std::int64_t position, std::int64_t last) {
    const std::uint8_t reg = bytes[position + 1], data = bytes[position + 2];
    if (reg == kDacEnable || !kVoiceRegisters[reg]) {
      DacEnableWrite enable{DacEnabled};
      return SkipUnhandledFmWrites(bytes, position, last, kVoiceRegisters, enable, Frame);
    }
    const int port = bytes[position] == kFmPort1 ? 1 : 0;
    Registers[static_cast<std::size_t>(port)][reg] = data;
    if (reg == kKeyOnOff) {
      KeyOn(data);
    } else if ((reg >= 0x30 && reg <= 0x9F) || (reg >= kAlgorithm && reg <= kAlgorithm + 2)) {
      if ((reg & 3) != 3) Changed[static_cast<std::size_t>(port * 3 + (reg & 3))] = true;
    }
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
    const int high = regs[kFrequencyHigh + index], low = regs[kFrequencyLow + index];
    const std::int32_t frequency = ((high & 7) * 256 + low) << ((high & 0x38) / 8);
    const int note = FrequencyToNote(frequency, 0);
    // The voice of the key on before, its registers as they were.
    if (!Changed[channel] && Last[channel] != kSilent) {
      Found.Uses.push_back({Frame, static_cast<int>(channel), Last[channel], note});
      return;
    }
    if (!Changed[channel]) return;
    Changed[channel] = false;
    Last[channel] = kSilent;
    FmVoice voice;
    voice.AlgorithmFeedback = regs[kAlgorithm + index] & 0x3F;
    for (std::size_t slot = 0; slot < 4; ++slot) {
      auto at = [&](int base) { return regs[static_cast<std::size_t>(base) + slot * 4 + index]; };
      voice.Operators[slot] = {static_cast<std::uint8_t>(at(0x30) & 0x7F), static_cast<std::uint8_t>(at(0x40) & 0x7F),
                               static_cast<std::uint8_t>(at(0x50) & 0xDF), static_cast<std::uint8_t>(at(0x60) & 0x9F),
                               static_cast<std::uint8_t>(at(0x70) & 0x1F), at(0x80), static_cast<std::uint8_t>(at(0x90) & 0x0F)};
    }
    if (voice.Silent()) return;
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
    Last[channel] = which;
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
