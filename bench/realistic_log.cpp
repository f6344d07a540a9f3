#include "bench/realistic_log.h"

#include <array>
#include <optional>

#include "convert/commands/gym_commands.h"
#include "convert/commands/write_runs.h"
#include "tools/gym_log_writer.h"

namespace velmora::bench {
namespace {

// The log with a small deterministic generator, so every run measures the same log.
class Writer : public GymLogWriter {
 public:
  int Next(int range) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((state_ >> 33) % static_cast<std::uint64_t>(range));
  }

 private:
  std::uint64_t state_ = 0x5EED;
};

void FmTraffic(Writer& w) {
  const int channel = w.Next(6);
  const int port = channel / 3;
  const int local = channel % 3;
  const int fNumber = 600 + w.Next(700);
  w.Fm(port, 0xA4 + local, (w.Next(6) << 3) | (fNumber >> 8));
  w.Fm(port, 0xA0 + local, fNumber & 0xFF);
  w.Fm(port, 0x4C + local, w.Next(128));
  w.Fm(0, 0x28, (w.Next(2) != 0 ? 0xF0 : 0x00) | (port * 4 + local));
  if (w.Next(8) == 0) w.Fm(port, 0xB0 + local, w.Next(8));
  if (w.Next(8) == 0) w.Fm(port, 0xB4 + local, 0x40 << w.Next(3));
}

void PsgTraffic(Writer& w) {
  const int channel = w.Next(3);
  const int period = w.Next(1024);
  w.Psg(0x80 | (channel << 5) | (period & 0x0F));
  w.Psg(period >> 4);
  w.Psg(0x90 | (channel << 5) | w.Next(16));
  if (w.Next(16) == 0) w.Psg(0xE0 | w.Next(8));
}

void DacTraffic(Writer& w, int samples) {
  if (w.Next(64) == 0) {
    w.Fm(0, 0x2B, 0x80);
    w.Fm(1, 0xB6, 0xC0);
  }
  for (int i = 0; i < samples; ++i) w.Fm(0, 0x2A, w.Next(256));
}

// A song as a game's driver plays it: once a frame it walks its channels in
// the same order. Each FM channel plays notes of its own lengths, now and
// then with a voice loaded; two of them rewrite their frequency every frame,
// a delayed vibrato moving it; a carrier level moves; the PSG channels write
// their envelopes every frame, the third with a vibrato; and the drums are
// samples played as runs of DAC writes.
class Song {
 public:
  explicit Song(Writer& w) : w_(w) {
    for (std::size_t s = 0; s < kit_.size(); ++s) {
      // A decaying burst, the same bytes each time it plays, as a driver's samples are.
      const int length = 250 + 180 * static_cast<int>(s);
      for (int i = 0; i < length; ++i) {
        const int level = 127 * (length - i) / length;
        kit_[s].push_back(static_cast<std::uint8_t>(0x80 + (w_.Next(2 * level + 1) - level)));
      }
    }
    for (int& f : fNumber_) f = 600 + w_.Next(500);
    w_.Fm(0, 0x2B, 0x80);
  }

  void Frame() {
    ++frame_;
    for (int c = 0; c < 6; ++c) {
      int& left = noteLeft_[static_cast<std::size_t>(c)];
      if (--left <= 0) {
        Note(c);
        left = kLengths[static_cast<std::size_t>((c + notes_[static_cast<std::size_t>(c)]) % kLengths.size())];
      } else if (c == 1 || (c == 4 && frame_ % 4 != 0)) {
        Slide(c);
      }
    }
    const int tremolo = frame_ % 6;
    w_.Fm(tremolo / 3, 0x4C + tremolo % 3, 8 + w_.Next(24));
    Psg();
    Drums();
    w_.Frame();
  }

 private:
  // Note lengths in frames, from 16ths to dotted 8ths at about 150 BPM.
  static constexpr std::array<int, 6> kLengths = {6, 12, 9, 18, 6, 12};

  void Slide(int channel) {
    int& f = fNumber_[static_cast<std::size_t>(channel)];
    if (noteLeft_[static_cast<std::size_t>(channel)] < 5) f += (frame_ % 4 < 2 ? 2 : -2);
    w_.Fm(channel / 3, 0xA4 + channel % 3, (4 << 3) | (f >> 8));
    w_.Fm(channel / 3, 0xA0 + channel % 3, f & 0xFF);
  }

  void Note(int channel) {
    const int port = channel / 3, local = channel % 3;
    const int n = ++notes_[static_cast<std::size_t>(channel)];
    w_.Fm(0, 0x28, port * 4 + local);
    if (n % 9 < 4) {
      // A voice: detune and multiple, rates and levels of two operators.
      for (int reg = 0x30; reg < 0xA0; reg += 0x10) {
        for (int op = 0; op < 4; op += 2) w_.Fm(port, reg + op * 4 + local, w_.Next(256));
      }
      if (n % 9 == 0) w_.Fm(port, 0xB0 + local, w_.Next(64));
    }
    if (n % 7 == 0) w_.Fm(port, 0xB4 + local, 0x40 << (n % 3));
    w_.Fm(port, 0x4C + local, w_.Next(32));
    int& f = fNumber_[static_cast<std::size_t>(channel)];
    f = 600 + w_.Next(500);
    w_.Fm(port, 0xA4 + local, (3 + n % 3) << 3 | (f >> 8));
    w_.Fm(port, 0xA0 + local, f & 0xFF);
    w_.Fm(0, 0x28, 0xF0 | (port * 4 + local));
  }

  void Psg() {
    // Envelopes: the first channel every frame, the second every fourth.
    w_.Psg(0x90 | (frame_ / 3 % 16));
    if (frame_ % 4 == 0) w_.Psg(0x90 | 1 << 5 | (frame_ / 4 % 16));
    // The third: a vibrato, and a new note every 20 frames.
    if (frame_ % 20 == 0) psgPeriod_ = 100 + w_.Next(400);
    const int period = psgPeriod_ + (frame_ % 6 < 3 ? 1 : -1);
    w_.Psg(0x80 | 2 << 5 | (period & 0x0F));
    w_.Psg(period >> 4);
    // The first's new notes.
    if (frame_ % 5 == 0) {
      const int first = 100 + w_.Next(400);
      w_.Psg(0x80 | (first & 0x0F));
      w_.Psg(first >> 4);
    }
  }

  void Drums() {
    if (playing_ == nullptr && frame_ % 16 == 0) {
      playing_ = &kit_[static_cast<std::size_t>(frame_ / 16 % 4 == 2 ? 1 : frame_ / 16 % 2 == 0 ? 0 : 2)];
      at_ = 0;
    }
    if (playing_ == nullptr) return;
    for (int i = 0; i < 138 && at_ < playing_->size(); ++i) w_.Fm(0, 0x2A, (*playing_)[at_++]);
    if (at_ == playing_->size()) playing_ = nullptr;
  }

  Writer& w_;
  std::array<std::vector<std::uint8_t>, 3> kit_;
  std::array<int, 6> fNumber_{};
  std::array<int, 6> noteLeft_{1, 2, 3, 4, 5, 6};
  std::array<int, 6> notes_{};
  const std::vector<std::uint8_t>* playing_ = nullptr;
  std::size_t at_ = 0;
  int frame_ = 0;
  int psgPeriod_ = 200;
};

}  // namespace

std::vector<std::uint8_t> MakeLog(Traffic traffic, std::size_t bytes) {
  Writer w;
  w.Reserve(bytes + 4096);
  std::optional<Song> song;
  if (traffic == Traffic::Mixed) song.emplace(w);
  while (w.size() < bytes) {
    switch (traffic) {
      case Traffic::Mixed:
        song->Frame();
        break;
      case Traffic::FmNotes:
        FmTraffic(w);
        if (w.Next(4) == 0) w.Frame();
        break;
      case Traffic::Psg:
        PsgTraffic(w);
        if (w.Next(4) == 0) w.Frame();
        break;
      case Traffic::Dac:
        DacTraffic(w, 30);
        w.Frame();
        break;
      case Traffic::FramesOnly:
        w.Frame();
        break;
    }
  }
  return w.Take();
}

}  // namespace velmora::bench

namespace velmora::bench {

namespace {

// Counts each command by kind as the log is read.
struct MixCounter {
  CommandMix& Mix;

  void Count(std::size_t CommandMix::*kind, std::size_t commands = 1) {
    Mix.*kind += commands;
    Mix.Commands += commands;
  }
  std::int64_t Frames(const std::uint8_t* bytes, std::int64_t position, std::int64_t count) {
    std::int64_t frames = 0;
    position = convert::SkipFrameEnds(bytes, position, count, frames);
    Count(&CommandMix::FrameEnds, static_cast<std::size_t>(frames));
    return position;
  }
  std::int64_t Fm(const std::uint8_t* bytes, std::int64_t position, std::int64_t) {
    const bool port0 = bytes[position] == convert::kFmPort0;
    const int reg = bytes[position + 1];
    if (port0 && reg == convert::kDacSample) Count(&CommandMix::Dac);
    else if (reg >= convert::kFrequencyLow && reg <= convert::kFrequencyHigh + 2) Count(&CommandMix::Frequencies);
    else if (reg >= convert::kTotalLevelFirst && reg <= 0x4F) Count(&CommandMix::TotalLevels);
    else if (port0 && reg == convert::kKeyOnOff) Count(&CommandMix::Keys);
    else if (reg >= convert::kStereo && reg <= convert::kStereo + 2) Count(&CommandMix::Stereo);
    else if (reg >= convert::kAlgorithm && reg <= convert::kAlgorithm + 2) Count(&CommandMix::Algorithms);
    else Count(&CommandMix::OtherFm);
    return position + 3;
  }
  void Psg(std::uint8_t data, std::uint8_t toneData, std::int64_t) {
    PsgByte(data);
    // A tone latch's second command is a PSG byte of its own.
    if (convert::IsToneLatch(data)) PsgByte(toneData);
  }
  void PsgByte(std::uint8_t data) {
    if ((data & 0x80) == 0) Count(&CommandMix::PsgData);
    else if ((data & 0x10) != 0) Count(&CommandMix::PsgAttenuations);
    else Count(&CommandMix::PsgTones);
  }
};

}  // namespace

CommandMix MixOf(std::span<const std::uint8_t> log) {
  CommandMix mix;
  MixCounter counter{mix};
  convert::ReadGymCommands(log, counter);
  return mix;
}

}  // namespace velmora::bench
