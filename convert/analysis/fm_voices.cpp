#include "convert/analysis/fm_voices.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "convert/chips/frequency_to_note.h"
#include "convert/chips/registers.h"
#include "convert/commands/gym_commands.h"
#include "convert/commands/write_runs.h"
#include "threads/side_by_side.h"

namespace velmora::convert {
namespace {

// A key on as it is kept: a log's frames, a piece's voices and the notes
// fit the narrow fields.
VoiceUse UseOf(std::int64_t frame, std::size_t channel, std::size_t voice, int note) {
  return {static_cast<std::int32_t>(frame), static_cast<std::uint8_t>(channel), static_cast<std::uint16_t>(voice),
          static_cast<std::uint8_t>(note)};
}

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
  TakeRegisters(set, {ym2612::kKeyOnOff, ym2612::kAlgorithmFeedback});
  // The operators' registers, and the channels' frequencies, as spans.
  TakeRegisters(set, ym2612::kDetuneMultiple.First, ym2612::kSsgEnvelope.Last);
  TakeRegisters(set, ym2612::kFrequencyLow.First, ym2612::kFrequencyHigh.Last);
  // Channel 3's mode, and its operators' own frequencies.
  TakeRegisters(set, {ym2612::kTimersAndChannel3});
  TakeRegisters(set, ym2612::kChannel3FrequencyLow.First, ym2612::kChannel3FrequencyLow.Last);
  TakeRegisters(set, ym2612::kChannel3FrequencyHigh.First, ym2612::kChannel3FrequencyHigh.Last);
  return set;
}();

// The chip has one latch for every channel's frequency-high bits, on both
// ports: it is kept in a register of port 0 the chip does not have, and a
// channel's frequency-high register holds what its last low write took.
constexpr std::uint8_t kFrequencyLatch = 0xA7;
constexpr bool IsFrequencyHigh(std::uint8_t reg) {
  return reg >= ym2612::kFrequencyHigh.First && reg <= ym2612::kFrequencyHigh.Last;
}
constexpr bool IsFrequencyLow(std::uint8_t reg) {
  return reg >= ym2612::kFrequencyLow.First && reg <= ym2612::kFrequencyLow.Last;
}

// Channel 3's operator frequencies have a high-bits latch of their own,
// kept as the channel latch is, in a register the chip does not have.
constexpr std::uint8_t kOperatorFrequencyLatch = 0xAF;
constexpr std::uint8_t kChannel3Mode = ym2612::kTimersAndChannel3.First;
constexpr std::uint8_t kChannel3 = 2;
constexpr bool IsOperatorFrequencyHigh(std::uint8_t reg) {
  return reg >= ym2612::kChannel3FrequencyHigh.First && reg <= ym2612::kChannel3FrequencyHigh.Last;
}
constexpr bool IsOperatorFrequencyLow(std::uint8_t reg) {
  return reg >= ym2612::kChannel3FrequencyLow.First && reg <= ym2612::kChannel3FrequencyLow.Last;
}
// Only port 0 has channel 3's mode and operator frequencies.
constexpr bool IsChannel3Register(std::uint8_t reg) {
  return reg == kChannel3Mode || IsOperatorFrequencyHigh(reg) || IsOperatorFrequencyLow(reg);
}
constexpr bool SpecialMode(std::uint8_t mode) { return (mode & ym2612::kTimersAndChannel3.Fields[0].Mask) != 0; }

constexpr std::size_t kCountedBeyond = 100000;
constexpr std::size_t kSilent = static_cast<std::size_t>(-1);

int Distance(const VoiceBytes& x, const VoiceBytes& y) {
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

// A voice's bytes hashed, for the tables a long log looks every key on up in.
struct VoiceBytesHash {
  std::size_t operator()(const VoiceBytes& bytes) const {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
};
template <typename Value>
using VoiceMap = std::unordered_map<VoiceBytes, Value, VoiceBytesHash>;

// The song's voices in the order first heard: a voice heard again, whatever
// its carriers' levels, is the one kept, with the levels of its loudest note.
struct VoiceTable {
  FoundVoices Found;
  VoiceMap<std::size_t> Known;  // a kept voice's sound, and the voice it is
  // The sounds heard beyond the cap, counted, and the kept voice closest to
  // each: the kept voices' sounds no longer change once the cap is reached.
  VoiceMap<std::size_t> Beyond;
  std::vector<VoiceBytes> Sounds;  // each kept voice's sound, which a voice heard again leaves as it is

  // The voice `voice` is, kept or the closest kept; the same again for the
  // same voice, which changes nothing.
  std::size_t Take(const FmVoice& voice) {
    const auto sound = BytesOf(voice.Sound());
    if (auto known = Known.find(sound); known != Known.end()) {
      FmVoice& kept = Found.Voices[known->second];
      if (CarrierAttenuation(voice) < CarrierAttenuation(kept)) kept = voice;
      return known->second;
    }
    if (Found.Voices.size() < kMostVoices) {
      ++Found.Distinct;
      Found.Voices.push_back(voice);
      Sounds.push_back(sound);
      Known.emplace(sound, Found.Voices.size() - 1);
      return Found.Voices.size() - 1;
    }
    // Beyond the cap voices are only counted, and only so many: hostile
    // traffic could hold millions of them.
    if (const auto counted = Beyond.find(sound); counted != Beyond.end()) return counted->second;
    const std::size_t which = ClosestKept(sound);
    if (Beyond.size() < kCountedBeyond) {
      Beyond.emplace(sound, which);
      ++Found.Distinct;
    }
    return which;
  }

  // The first of the kept voices whose sound is nearest `sound`.
  std::size_t ClosestKept(const VoiceBytes& sound) const {
    int closest = std::numeric_limits<int>::max();
    std::size_t which = 0;
    for (std::size_t i = 0; i < Sounds.size(); ++i) {
      const int d = Distance(Sounds[i], sound);
      if (d < closest) {
        closest = d;
        which = i;
      }
    }
    return which;
  }
};

// A piece's voices exactly as heard, in the order first heard there; the
// song's table takes them in that order once the pieces before are taken.
struct ExactVoices {
  std::vector<FmVoice> Voices;
  VoiceMap<std::size_t> Known;
  bool Overflowed = false;  // more than a piece keeps: read the song in one

  std::size_t Take(const FmVoice& voice) {
    // Past the most a piece keeps, its voices go unread: the song is read in one.
    if (Overflowed) return 0;
    const auto [at, added] = Known.emplace(BytesOf(voice), Voices.size());
    if (added) Voices.push_back(voice);
    Overflowed |= Voices.size() > kMostExactVoices;
    return at->second;
  }
  static constexpr std::size_t kMostExactVoices = 4096;
};

// The voice registers of both ports and the DAC's state as a stretch of the
// log leaves them; those the stretch writes are marked.
struct VoiceRegisters {
  std::array<std::array<std::uint8_t, 256>, 2> Values{};
  std::array<std::array<bool, 256>, 2> Written{};
  // By channel: its last low write came before the stretch's first latch
  // write, so it took the latch the stretches before left.
  std::array<bool, 6> HighFromBefore{};
  // The same for channel 3's operator frequencies and their latch.
  std::array<bool, 3> OperatorHighFromBefore{};
  bool DacEnabled = false;
  bool DacWritten = false;

  // These, then what `later` wrote.
  void Then(const VoiceRegisters& later) {
    const std::uint8_t latch = Values[0][kFrequencyLatch];
    for (std::size_t channel = 0; channel < 6; ++channel) {
      if (!later.HighFromBefore[channel]) continue;
      Values[channel / 3][ym2612::kFrequencyHigh.First + channel % 3] = latch;
      Written[channel / 3][ym2612::kFrequencyHigh.First + channel % 3] = true;
    }
    const std::uint8_t operatorLatch = Values[0][kOperatorFrequencyLatch];
    for (std::size_t c = 0; c < 3; ++c) {
      if (!later.OperatorHighFromBefore[c]) continue;
      Values[0][ym2612::kChannel3FrequencyHigh.First + c] = operatorLatch;
      Written[0][ym2612::kChannel3FrequencyHigh.First + c] = true;
    }
    for (std::size_t port = 0; port < 2; ++port) {
      for (std::size_t reg = 0; reg < 256; ++reg) {
        if (!later.Written[port][reg]) continue;
        Values[port][reg] = later.Values[port][reg];
        Written[port][reg] = true;
      }
    }
    if (later.DacWritten) {
      DacEnabled = later.DacEnabled;
      DacWritten = true;
    }
  }
};

// Reads a stretch for the last write of each voice register.
struct RegisterReader {
  VoiceRegisters Last;

  std::int64_t Frames(const std::uint8_t* bytes, std::int64_t position, std::int64_t count) {
    return PassFrameEnds(bytes, position, count);
  }
  std::int64_t Fm(const std::uint8_t* bytes, std::int64_t position, std::int64_t last) {
    const std::uint8_t reg = bytes[position + 1];
    if (reg == kDacEnable || !kVoiceRegisters[reg]) {
      DacEnableWrite enable;
      std::int64_t frames = 0;
      const std::int64_t end = SkipUnhandledFmWrites(bytes, position, last, kVoiceRegisters, enable, frames);
      if (enable.Written) {
        Last.DacEnabled = enable.On;
        Last.DacWritten = true;
      }
      return end;
    }
    const std::size_t port = bytes[position] == kFmPort1 ? 1 : 0;
    if (port == 1 && IsChannel3Register(reg)) return position + 3;
    if (IsFrequencyHigh(reg)) {
      Last.Values[0][kFrequencyLatch] = bytes[position + 2];
      Last.Written[0][kFrequencyLatch] = true;
      return position + 3;
    }
    if (IsOperatorFrequencyHigh(reg)) {
      Last.Values[0][kOperatorFrequencyLatch] = bytes[position + 2];
      Last.Written[0][kOperatorFrequencyLatch] = true;
      return position + 3;
    }
    if (IsOperatorFrequencyLow(reg)) {
      const std::size_t c = reg - ym2612::kChannel3FrequencyLow.First;
      Last.OperatorHighFromBefore[c] = !Last.Written[0][kOperatorFrequencyLatch];
      if (!Last.OperatorHighFromBefore[c]) {
        Last.Values[0][ym2612::kChannel3FrequencyHigh.First + c] = Last.Values[0][kOperatorFrequencyLatch];
        Last.Written[0][ym2612::kChannel3FrequencyHigh.First + c] = true;
      }
    }
    if (IsFrequencyLow(reg)) {
      const std::size_t channel = port * 3 + (reg - ym2612::kFrequencyLow.First);
      const std::size_t high = ym2612::kFrequencyHigh.First + (reg - ym2612::kFrequencyLow.First);
      Last.HighFromBefore[channel] = !Last.Written[0][kFrequencyLatch];
      if (!Last.HighFromBefore[channel]) {
        Last.Values[port][high] = Last.Values[0][kFrequencyLatch];
        Last.Written[port][high] = true;
      }
    }
    Last.Values[port][reg] = bytes[position + 2];
    Last.Written[port][reg] = true;
    return position + 3;
  }
  void Psg(std::uint8_t, std::uint8_t, std::int64_t) {}
};

// Reads a stretch for its key ons, from the registers it starts with, each
// voice heard going to `Table`.
template <typename Table>
struct VoiceReader {
  Table& Voices;
  std::array<std::array<std::uint8_t, 256>, 2> Registers{};
  bool DacEnabled = false;
  std::int64_t Frame = 0;
  std::vector<VoiceUse> Uses;
  // By channel, whether a voice register was written since its last key on, and the voice that was.
  std::array<bool, 6> Changed{true, true, true, true, true, true};
  std::array<std::size_t, 6> Last{};

  VoiceReader(Table& voices, const VoiceRegisters& start)
      : Voices(voices), Registers(start.Values), DacEnabled(start.DacEnabled) {}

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
      return SkipUnhandledFmWrites(bytes, position, last, kVoiceRegisters, DacEnabled, Frame);
    }
    const int port = bytes[position] == kFmPort1 ? 1 : 0;
    auto& registers = Registers[static_cast<std::size_t>(port)];
    if (IsChannel3Register(reg)) {
      if (port == 0) Channel3(reg, data);
      return position + 3;
    }
    if (IsFrequencyHigh(reg)) {
      Registers[0][kFrequencyLatch] = data;
      return position + 3;
    }
    if (IsFrequencyLow(reg)) registers[ym2612::kFrequencyHigh.First + (reg - ym2612::kFrequencyLow.First)] = Registers[0][kFrequencyLatch];
    registers[reg] = data;
    if (reg == kKeyOnOff) {
      KeyOn(data);
    } else if ((reg >= ym2612::kDetuneMultiple.First && reg <= ym2612::kSsgEnvelope.Last) ||
               (reg >= ym2612::kAlgorithmFeedback.First && reg <= ym2612::kAlgorithmFeedback.Last)) {
      if ((reg & 3) != 3) Changed[static_cast<std::size_t>(port * 3 + (reg & 3))] = true;
    }
    return position + 3;
  }

  void Psg(std::uint8_t, std::uint8_t, std::int64_t) {}

  // Channel 3's mode and operator frequencies: its voice changes with its
  // mode, and in the special mode with each operator frequency written.
  void Channel3(std::uint8_t reg, std::uint8_t data) {
    auto& registers = Registers[0];
    if (IsOperatorFrequencyHigh(reg)) {
      registers[kOperatorFrequencyLatch] = data;
      return;
    }
    if (reg == kChannel3Mode) {
      if (SpecialMode(registers[reg]) != SpecialMode(data)) Changed[kChannel3] = true;
    } else {
      registers[ym2612::kChannel3FrequencyHigh.First + (reg - ym2612::kChannel3FrequencyLow.First)] =
          registers[kOperatorFrequencyLatch];
      if (SpecialMode(registers[kChannel3Mode])) Changed[kChannel3] = true;
    }
    registers[reg] = data;
  }

  void KeyOn(std::uint8_t data) {
    const int code = ym2612::kKeyOnOff.Fields[1].Of(data);
    if (code == 3 || code == 7 || ym2612::kKeyOnOff.Fields[0].Of(data) == 0) return;  // no channel, or a key off
    const std::size_t channel = code > 3 ? static_cast<std::size_t>(code - 1) : static_cast<std::size_t>(code);
    if (channel == kDacChannel && DacEnabled) return;
    const auto& regs = Registers[channel / 3];
    const std::size_t index = channel % 3;
    const int high = regs[kFrequencyHigh + index], low = regs[kFrequencyLow + index];
    const auto& [block, highBits, unused1, unused2] = ym2612::kFrequencyHigh.Fields;
    const std::int32_t frequency = (highBits.Of(static_cast<std::uint8_t>(high)) * 256 + low)
                                   << block.Of(static_cast<std::uint8_t>(high));
    const int note = FrequencyToNote(frequency, 0);
    // The voice of the key on before, its registers as they were.
    if (!Changed[channel] && Last[channel] != kSilent) {
      Uses.push_back(UseOf(Frame, channel, Last[channel], note));
      return;
    }
    if (!Changed[channel]) return;
    Changed[channel] = false;
    Last[channel] = kSilent;
    FmVoice voice;
    voice.AlgorithmFeedback = regs[kAlgorithm + index] & ym2612::Bits(ym2612::kAlgorithmFeedback);
    for (std::size_t slot = 0; slot < 4; ++slot) {
      // The operator's register of `group`, the bits no field holds left out.
      auto at = [&](const RegisterGroup& group) {
        return static_cast<std::uint8_t>(regs[group.First + slot * 4 + index] & ym2612::Bits(group));
      };
      voice.Operators[slot] = {at(ym2612::kDetuneMultiple), at(ym2612::kTotalLevel),     at(ym2612::kRateScalingAttack),
                               at(ym2612::kAmDecay),        at(ym2612::kSustainRate),    at(ym2612::kSustainLevelRelease),
                               at(ym2612::kSsgEnvelope)};
    }
    if (channel == kChannel3 && SpecialMode(regs[kChannel3Mode])) {
      voice.OwnFrequencies = true;
      for (std::size_t slot = 0; slot < 3; ++slot) {
        const std::uint8_t low = kOwnFrequencyLow[slot];
        const int high = regs[low + 4] & ym2612::Bits(ym2612::kChannel3FrequencyHigh);
        voice.Frequencies[slot] = static_cast<std::uint16_t>(high << 8 | regs[low]);
      }
    }
    if (voice.Silent()) return;
    Last[channel] = Voices.Take(voice);
    Uses.push_back(UseOf(Frame, channel, Last[channel], note));
  }
};

// One piece of the log read for its voices, from the registers the pieces
// before it leave.
struct PieceOfVoices {
  std::span<const std::uint8_t> Commands;
  VoiceRegisters Written;  // by the piece itself
  ExactVoices Voices;
  std::vector<VoiceUse> Uses;
  std::int64_t Frames = 0;
  bool Whole = false;  // read to its last byte: the next piece starts in step with the commands
};

}  // namespace

VoiceBytes BytesOf(const FmVoice& voice) {
  VoiceBytes bytes{voice.AlgorithmFeedback};
  std::size_t i = 1;
  for (const FmOperator& op : voice.Operators) {
    for (const std::uint8_t value : {op.DetuneMultiple, op.TotalLevel, op.ScaleAttack, op.AmDecay, op.SustainRate,
                                     op.SustainRelease, op.SsgEg}) {
      bytes[i++] = value;
    }
  }
  bytes[i++] = voice.OwnFrequencies ? 1 : 0;
  for (const std::uint16_t frequency : voice.Frequencies) {
    bytes[i++] = static_cast<std::uint8_t>(frequency >> 8);
    bytes[i++] = static_cast<std::uint8_t>(frequency & 0xFF);
  }
  return bytes;
}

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
  VoiceTable table;
  VoiceReader<VoiceTable> reader(table, {});
  ReadGymCommands(commands, reader);
  table.Found.Uses = std::move(reader.Uses);
  return std::move(table.Found);
}

namespace {

// Reads `commands` into `reader` as one read would, and returns where it
// stops. With `split.Read`, a stretch at a time, so that a piece's memory
// goes as it is read, not once it all is.
template <typename Reader>
std::size_t ReadInStretches(std::span<const std::uint8_t> commands, Reader& reader, const VoiceSplit& split) {
  if (!split.Read) return static_cast<std::size_t>(ReadGymCommands(commands, reader).Position);
  return ReadGymCommandsInSteps(commands, reader, split.ReadStep, split.Read);
}

}  // namespace

FoundVoices FindVoicesSideBySide(std::span<const std::uint8_t> commands, const VoiceSplit& split) {
  const std::size_t smallest = std::max<std::size_t>(split.SmallestPiece, 1);
  const std::size_t count =
      commands.size() / smallest < 2 ? 1
      : std::min<std::size_t>(split.Pieces != 0    ? split.Pieces
                              : split.Threads != 0 ? split.Threads
                                                   : threads::UsableProcessors(),
                              commands.size() / smallest);
  // The song read in one, its memory let go as it is read.
  const auto inOne = [&] {
    VoiceTable table;
    VoiceReader<VoiceTable> reader(table, {});
    ReadInStretches(commands, reader, split);
    table.Found.Uses = std::move(reader.Uses);
    return std::move(table.Found);
  };
  if (count < 2) return inOne();
  // Pieces start after frame ends, as the scan's do.
  std::vector<PieceOfVoices> pieces(count);
  std::size_t from = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t to =
        k + 1 == count ? commands.size() : std::max(from, NextFrameStart(commands, (k + 1) * commands.size() / count));
    pieces[k].Commands = commands.subspan(from, to - from);
    from = to;
  }
  // The registers each piece leaves, side by side; then each piece read for
  // its voices from those the pieces before it left.
  threads::RunSideBySide(count - 1, [&](std::size_t k) {
    RegisterReader reader;
    ReadInStretches(pieces[k].Commands, reader, split);
    pieces[k].Written = reader.Last;
  }, split.Threads);
  std::vector<VoiceRegisters> starts(count);
  for (std::size_t k = 1; k < count; ++k) {
    starts[k] = starts[k - 1];
    starts[k].Then(pieces[k - 1].Written);
  }
  threads::RunSideBySide(count, [&](std::size_t k) {
    PieceOfVoices& piece = pieces[k];
    VoiceReader<ExactVoices> reader(piece.Voices, starts[k]);
    const std::size_t reached = ReadInStretches(piece.Commands, reader, split);
    piece.Uses = std::move(reader.Uses);
    piece.Frames = reader.Frame;
    piece.Whole = reached == piece.Commands.size();
  }, split.Threads);
  // A piece that started out of step with the commands, or heard more
  // voices than a piece keeps: the song is read in one.
  for (std::size_t k = 0; k < count; ++k) {
    if ((k + 1 < count && !pieces[k].Whole) || pieces[k].Voices.Overflowed) return inOne();
  }
  // The song's table takes each piece's voices in the order first heard;
  // then each piece's key ons go to their place, side by side.
  VoiceTable table;
  std::vector<std::vector<std::size_t>> song(count);
  std::vector<std::int64_t> frames(count + 1, 0);
  std::vector<std::size_t> firstUse(count + 1, 0);
  for (std::size_t k = 0; k < count; ++k) {
    for (const FmVoice& voice : pieces[k].Voices.Voices) song[k].push_back(table.Take(voice));
    frames[k + 1] = frames[k] + pieces[k].Frames;
    firstUse[k + 1] = firstUse[k] + pieces[k].Uses.size();
  }
  std::vector<VoiceUse>& uses = table.Found.Uses;
  uses.resize(firstUse[count]);
  threads::RunSideBySide(count, [&](std::size_t k) {
    VoiceUse* out = uses.data() + firstUse[k];
    for (const VoiceUse& use : pieces[k].Uses) *out++ = UseOf(frames[k] + use.Frame, use.Channel, song[k][use.Voice], use.Note);
    pieces[k] = {};
  }, split.Threads);
  return std::move(table.Found);
}

}  // namespace velmora::convert
