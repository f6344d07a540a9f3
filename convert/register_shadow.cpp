#include "convert/register_shadow.h"

#include <algorithm>
#include <cstring>

#include "convert/conversion.h"
#include "convert/fm_write_runs.h"

namespace velmora::convert {
namespace {

constexpr std::uint8_t kKeyOnOff = 0x28;
constexpr std::uint8_t kDacEnable = 0x2B;
constexpr std::uint8_t kDacChannelStereo = 0xB6;  // through port 1

// The registers whose writes set some state of a conversion, besides the DAC enable.
constexpr FmRegisterSet kShadowed = [] {
  FmRegisterSet shadowed{};
  auto take = [&](int first, int last) {
    for (int r = first; r <= last; ++r) shadowed[static_cast<std::size_t>(r)] = true;
  };
  take(kKeyOnOff, kKeyOnOff);
  take(0x40, 0x4E);
  take(0xA0, 0xA6);
  take(0xB0, 0xB6);
  return shadowed;
}();

// Takes the DAC enable writes the run skipped over.
struct DacEnableWrite {
  bool Written = false;
  bool On = false;
  DacEnableWrite& operator=(bool on) {
    Written = true;
    On = on;
    return *this;
  }
};

}  // namespace

void RegisterShadow::NoteDacEnable(bool on, std::int64_t at) {
  fm_[kDacEnable] = {at, on ? std::uint8_t{0x80} : std::uint8_t{0}, 0};
  dac_ = on;
  dacKnown_ = true;
}

void RegisterShadow::NoteFm(bool secondPort, std::uint8_t reg, std::uint8_t data, std::int64_t at) {
  if (reg == kDacEnable) {
    NoteDacEnable((data & 0x80) != 0, at);
  } else if (reg == kKeyOnOff) {
    keys_[data & 7] = {at, data, 0};
  } else {
    if (secondPort && reg == kDacChannelStereo) {
      drumStruck_ |= dacKnown_ && dac_;
      drumUndecided_ |= !dacKnown_;
    }
    fm_[(secondPort ? 256u : 0u) + reg] = {at, data, 0};
  }
}

void RegisterShadow::NotePsg(std::uint8_t data, std::uint8_t toneData, std::int64_t at) {
  if (IsToneLatch(data)) {
    const Write latch{at, data, toneData};
    const std::size_t channel = (data >> 5) & 3;
    const bool sets = (data & 0x0F) != 0 || (toneData & 0x3F) != 0;
    if (channel == 2 && !noiseKnown_) {
      undecidedTone_ = latch;
      if (sets) undecidedPeriod_ = latch;
    } else {
      const std::size_t target = channel == 2 && (noise_ & 3) == 3 ? 3 : channel;
      tones_[target] = latch;
      if (channel == 2) tones_[target].Noise = noise_;
      if (sets) periods_[target] = tones_[target];
    }
    return;
  }
  if ((data & 0xF0) == 0xE0) {
    noise_ = data;
    noiseKnown_ = true;
  }
  if ((data & 0x80) != 0) psg_[(data >> 4) & 7] = {at, data, 0};
}

RegisterShadow RegisterShadow::Of(std::span<const std::uint8_t> commands, std::int64_t offset) {
  RegisterShadow shadow(offset == 0);
  const std::uint8_t* bytes = commands.data();
  const std::size_t count = commands.size();
  const auto last = static_cast<std::int64_t>(count) - 1;
  std::size_t position = 0;
  while (position < count) {
    const std::uint8_t command = bytes[position];
    if (command == 0x01 || command == 0x02) {
      if (position + 3 > count) break;
      const std::uint8_t reg = bytes[position + 1];
      if (reg == kDacEnable || !kShadowed[reg]) {
        // DAC samples and the like change no state; the DAC enables among them only the last counts.
        DacEnableWrite enable;
        std::int64_t frames = 0;
        const auto end = static_cast<std::size_t>(
            SkipUnhandledFmWrites(bytes, static_cast<std::int64_t>(position), last, kShadowed, enable, frames));
        if (enable.Written) shadow.NoteDacEnable(enable.On, offset + static_cast<std::int64_t>(end) - 3);
        position = end;
        continue;
      }
      shadow.NoteFm(command == 0x02, reg, bytes[position + 2], offset + static_cast<std::int64_t>(position));
      position += 3;
    } else if (command == 0x03) {
      if (position + 2 > count) break;
      const std::uint8_t data = bytes[position + 1];
      const bool latch = IsToneLatch(data);
      if (latch && position + 4 > count) break;
      shadow.NotePsg(data, latch ? bytes[position + 3] : 0, offset + static_cast<std::int64_t>(position));
      position += latch ? 4 : 2;
    } else {
      ++position;
    }
  }
  return shadow;
}

void RegisterShadow::Add(const RegisterShadow& later) {
  auto take = [](auto& mine, const auto& theirs) {
    for (std::size_t i = 0; i < mine.size(); ++i)
      if (theirs[i].At >= 0) mine[i] = theirs[i];
  };
  if (later.drumUndecided_) {
    const Write& enable = fm_[kDacEnable];
    if (enable.At >= 0) {
      drumStruck_ |= (enable.Data & 0x80) != 0;
    } else {
      drumUndecided_ = true;
    }
  }
  drumStruck_ |= later.drumStruck_;
  take(fm_, later.fm_);
  take(keys_, later.keys_);
  const Write& noise = psg_[6];
  if (noise.At >= 0) {
    const std::size_t target = (noise.Data & 3) == 3 ? 3 : 2;
    if (later.undecidedTone_.At >= 0) tones_[target] = {later.undecidedTone_.At, later.undecidedTone_.Data, later.undecidedTone_.ToneData, noise.Data};
    if (later.undecidedPeriod_.At >= 0) periods_[target] = {later.undecidedPeriod_.At, later.undecidedPeriod_.Data, later.undecidedPeriod_.ToneData, noise.Data};
  } else {
    if (later.undecidedTone_.At >= 0) undecidedTone_ = later.undecidedTone_;
    if (later.undecidedPeriod_.At >= 0) undecidedPeriod_ = later.undecidedPeriod_;
  }
  take(tones_, later.tones_);
  take(periods_, later.periods_);
  take(psg_, later.psg_);
}

std::vector<std::uint8_t> RegisterShadow::Commands() const {
  struct Command {
    std::int64_t At;
    std::array<std::uint8_t, 4> Bytes;
    std::size_t Size;
    std::uint8_t Noise;  // the noise control a tone latch to channel 2 needs before it, or 0
  };
  std::vector<Command> writes;
  for (std::size_t i = 0; i < fm_.size(); ++i) {
    if (fm_[i].At < 0) continue;
    const auto port = static_cast<std::uint8_t>(i < 256 ? 0x01 : 0x02);
    writes.push_back({fm_[i].At, {port, static_cast<std::uint8_t>(i & 0xFF), fm_[i].Data, 0}, 3, 0});
  }
  // Latches still undecided came before any noise control since the start
  // of the log, when the noise does not follow tone channel 2.
  std::array<Write, 4> tones = tones_, periods = periods_;
  if (undecidedTone_.At > tones[2].At) tones[2] = undecidedTone_;
  if (undecidedPeriod_.At > periods[2].At) periods[2] = undecidedPeriod_;
  // A tone latch takes the next command's byte as the high bits of its period.
  auto tone = [&](const Write& latch) {
    writes.push_back({latch.At, {0x03, latch.Data, 0x03, latch.ToneData}, 4, latch.Noise});
  };
  for (std::size_t i = 0; i < tones.size(); ++i) {
    if (tones[i].At < 0) continue;
    tone(tones[i]);
    if (periods[i].At >= 0 && periods[i].At != tones[i].At) tone(periods[i]);
  }
  for (const Write& latch : psg_) {
    if (latch.At >= 0) writes.push_back({latch.At, {0x03, latch.Data, 0, 0}, 2, 0});
  }
  std::stable_sort(writes.begin(), writes.end(), [](const Command& a, const Command& b) { return a.At < b.At; });

  std::vector<std::uint8_t> commands;
  auto emit = [&](std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) commands.push_back(byte);
  };
  // The drum first: the DAC enable and stereo written after it set both as they were last.
  if (drumStruck_) {
    emit({0x01, kDacEnable, 0x80});
    emit({0x02, kDacChannelStereo, 0xC0});
  }
  // A latch to tone channel 2 meets the noise control it met in the log,
  // which tells whether the noise channel takes it.
  std::uint8_t noise = 0;
  for (const Command& write : writes) {
    if (write.Noise != 0 && write.Noise != noise) emit({0x03, write.Noise});
    if (write.Bytes[0] == 0x03 && (write.Bytes[1] & 0xF0) == 0xE0) noise = write.Bytes[1];
    if (write.Noise != 0) noise = write.Noise;
    for (std::size_t i = 0; i < write.Size; ++i) commands.push_back(write.Bytes[i]);
  }
  // The keys last, in their order: a note struck before the last frequency
  // writes of a slide or vibrato is then struck at about its pitch.
  std::array<Write, 8> keys = keys_;
  std::stable_sort(keys.begin(), keys.end(), [](const Write& a, const Write& b) { return a.At < b.At; });
  for (const Write& key : keys) {
    if (key.At >= 0) emit({0x01, kKeyOnOff, key.Data});
  }
  return commands;
}

}  // namespace velmora::convert
