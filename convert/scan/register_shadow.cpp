#include "convert/scan/register_shadow.h"

#include <algorithm>
#include <cstring>

#include "convert/chips/registers.h"
#include "convert/commands/gym_commands.h"
#include "convert/commands/write_runs.h"

namespace velmora::convert {
namespace {

constexpr std::uint8_t kDacChannelStereo = kStereo + 2;  // through port 1

// The registers whose writes set some state of a conversion, besides the DAC enable.
constexpr FmRegisterSet kShadowed = [] {
  FmRegisterSet shadowed{};
  TakeRegisters(shadowed, {ym2612::kKeyOnOff});
  TakeRegisters(shadowed, kTotalLevelFirst, kTotalLevelLast);
  TakeRegisters(shadowed, ym2612::kFrequencyLow.First, ym2612::kFrequencyHigh.Last);
  TakeRegisters(shadowed, ym2612::kAlgorithmFeedback.First, ym2612::kStereoModulation.Last);
  return shadowed;
}();

}  // namespace

void RegisterShadow::NoteDacEnable(bool on, std::int64_t at) {
  fm_[kDacEnable] = {at, on ? kDacOn : std::uint8_t{0}, 0};
  dac_ = on;
  dacKnown_ = true;
}

void RegisterShadow::NoteFm(bool secondPort, std::uint8_t reg, std::uint8_t data, std::int64_t at) {
  if (reg == kDacEnable) {
    NoteDacEnable((data & kDacOn) != 0, at);
  } else if (reg == kKeyOnOff) {
    keys_[data & 7] = {at, data, 0};
  } else if (reg >= ym2612::kFrequencyHigh.First && reg <= ym2612::kFrequencyHigh.Last) {
    latch_ = {at, data, 0};
    latchRegister_ = reg;
    latchSecondPort_ = secondPort;
    latchKnown_ = true;
  } else if (reg >= ym2612::kFrequencyLow.First && reg <= ym2612::kFrequencyLow.Last) {
    const std::size_t channel = (secondPort ? 3u : 0u) + (reg - ym2612::kFrequencyLow.First);
    frequencies_[channel] = {at, data, latchKnown_ ? latch_.Data : std::uint8_t{0}, latchKnown_};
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
    const std::size_t channel = sn76489::ChannelOf(data);
    const bool sets = sn76489::TonePeriod(data, toneData) != 0;
    if (channel == 2 && !noiseKnown_) {
      undecidedTone_ = latch;
      if (sets) undecidedPeriod_ = latch;
    } else {
      const std::size_t target = channel == 2 && sn76489::kNoiseRate.Of(noise_) == 3 ? sn76489::kNoiseChannel : channel;
      tones_[target] = latch;
      if (channel == 2) tones_[target].Noise = noise_;
      if (sets) periods_[target] = tones_[target];
    }
    return;
  }
  if (sn76489::IsNoiseControl(data)) {
    noise_ = data;
    noiseKnown_ = true;
  }
  // Each latch by its channel and kind.
  if (sn76489::IsLatch(data)) psg_[(data >> 4) & 7] = {at, data, 0};
}

// Notes each write of a stretch as it is read.
struct RegisterShadow::Reader {
  RegisterShadow& Shadow;
  std::int64_t Offset;

  std::int64_t Frames(const std::uint8_t* bytes, std::int64_t position, std::int64_t count) {
    return PassFrameEnds(bytes, position, count);
  }
  std::int64_t Fm(const std::uint8_t* bytes, std::int64_t position, std::int64_t last) {
    const std::uint8_t reg = bytes[position + 1];
    if (reg == kDacEnable || !kShadowed[reg]) {
      // DAC samples and the like change no state; the DAC enables among them only the last counts.
      DacEnableWrite enable;
      std::int64_t frames = 0;
      const std::int64_t end = SkipUnhandledFmWrites(bytes, position, last, kShadowed, enable, frames);
      if (enable.Written) Shadow.NoteDacEnable(enable.On, Offset + end - 3);
      return end;
    }
    Shadow.NoteFm(bytes[position] == kFmPort1, reg, bytes[position + 2], Offset + position);
    return position + 3;
  }
  void Psg(std::uint8_t data, std::uint8_t toneData, std::int64_t position) {
    Shadow.NotePsg(data, toneData, Offset + position);
  }
};

RegisterShadow RegisterShadow::Of(std::span<const std::uint8_t> commands, std::int64_t offset) {
  RegisterShadow shadow(offset == 0);
  Reader reader{shadow, offset};
  ReadGymCommands(commands, reader);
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
      drumStruck_ |= (enable.Data & kDacOn) != 0;
    } else {
      drumUndecided_ = true;
    }
  }
  drumStruck_ |= later.drumStruck_;
  take(fm_, later.fm_);
  // A low write before the later stretch's first latch write took this stretch's last latch.
  for (std::size_t c = 0; c < frequencies_.size(); ++c) {
    const Frequency& theirs = later.frequencies_[c];
    if (theirs.At < 0) continue;
    frequencies_[c] = theirs;
    if (!theirs.Decided && latchKnown_) frequencies_[c] = {theirs.At, theirs.Low, latch_.Data, true};
  }
  if (later.latchKnown_ && later.latch_.At >= 0) {
    latch_ = later.latch_;
    latchRegister_ = later.latchRegister_;
    latchSecondPort_ = later.latchSecondPort_;
    latchKnown_ = true;
  }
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
    const std::uint8_t port = i < 256 ? kFmPort0 : kFmPort1;
    writes.push_back({fm_[i].At, {port, static_cast<std::uint8_t>(i & 0xFF), fm_[i].Data, 0}, 3, 0});
  }
  // Each channel's frequency as the latch it took and its low write, where
  // that was; then the latch as it was last written, where that was. A
  // latch never written before a low write is the power-on 0.
  for (std::size_t c = 0; c < frequencies_.size(); ++c) {
    const Frequency& frequency = frequencies_[c];
    if (frequency.At < 0) continue;
    const std::uint8_t port = c < 3 ? kFmPort0 : kFmPort1;
    const auto index = static_cast<std::uint8_t>(c % 3);
    writes.push_back({frequency.At, {port, static_cast<std::uint8_t>(ym2612::kFrequencyHigh.First + index), frequency.High, 0}, 3, 0});
    writes.push_back({frequency.At, {port, static_cast<std::uint8_t>(ym2612::kFrequencyLow.First + index), frequency.Low, 0}, 3, 0});
  }
  if (latch_.At >= 0) {
    writes.push_back({latch_.At, {latchSecondPort_ ? kFmPort1 : kFmPort0, latchRegister_, latch_.Data, 0}, 3, 0});
  }
  // Latches still undecided came before any noise control since the start
  // of the log, when the noise does not follow tone channel 2.
  std::array<Write, 4> tones = tones_, periods = periods_;
  if (undecidedTone_.At > tones[2].At) tones[2] = undecidedTone_;
  if (undecidedPeriod_.At > periods[2].At) periods[2] = undecidedPeriod_;
  // A tone latch takes the next command's byte as the high bits of its period.
  auto tone = [&](const Write& latch) {
    writes.push_back({latch.At, {kPsgWrite, latch.Data, kPsgWrite, latch.ToneData}, 4, latch.Noise});
  };
  for (std::size_t i = 0; i < tones.size(); ++i) {
    if (tones[i].At < 0) continue;
    tone(tones[i]);
    if (periods[i].At >= 0 && periods[i].At != tones[i].At) tone(periods[i]);
  }
  for (const Write& latch : psg_) {
    if (latch.At >= 0) writes.push_back({latch.At, {kPsgWrite, latch.Data, 0, 0}, 2, 0});
  }
  std::stable_sort(writes.begin(), writes.end(), [](const Command& a, const Command& b) { return a.At < b.At; });

  std::vector<std::uint8_t> commands;
  GymCommandWriter out(commands);
  // The drum first: the DAC enable and stereo written after it set both as they were last.
  if (drumStruck_) {
    out.Fm(false, kDacEnable, kDacOn);
    out.Fm(true, kDacChannelStereo, ym2612::kStereoModulation.Fields[0].Mask | ym2612::kStereoModulation.Fields[1].Mask);
  }
  // A latch to tone channel 2 meets the noise control it met in the log,
  // which tells whether the noise channel takes it.
  std::uint8_t noise = 0;
  for (const Command& write : writes) {
    if (write.Noise != 0 && write.Noise != noise) out.Psg(write.Noise);
    if (write.Bytes[0] == kPsgWrite && sn76489::IsNoiseControl(write.Bytes[1])) noise = write.Bytes[1];
    if (write.Noise != 0) noise = write.Noise;
    for (std::size_t i = 0; i < write.Size; ++i) commands.push_back(write.Bytes[i]);
  }
  // The keys last, in their order: a note struck before the last frequency
  // writes of a slide or vibrato is then struck at about its pitch.
  std::array<Write, 8> keys = keys_;
  std::stable_sort(keys.begin(), keys.end(), [](const Write& a, const Write& b) { return a.At < b.At; });
  for (const Write& key : keys) {
    if (key.At >= 0) out.Fm(false, kKeyOnOff, key.Data);
  }
  return commands;
}

}  // namespace velmora::convert
