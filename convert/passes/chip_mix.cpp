#include "convert/passes/chip_mix.h"

#include <algorithm>
#include <cmath>

#include "convert/analysis/psg_drums.h"
#include "convert/analysis/voice_sound.h"
#include "convert/passes/song.h"
#include "midi/track.h"

namespace velmora::convert {
namespace {

#include "convert/analysis/gm_levels.inc"

constexpr int kDrumChannel = 9;
constexpr double kFramesPerSecond = 60;  // the track's time before the tempo is set

double Power(double db) { return std::pow(10.0, db / 10); }

// A velocity's share of a note's power in a General MIDI synth, which plays
// its square in proportion to amplitude.
double VelocityPower(int velocity) {
  const double share = velocity / 127.0;
  return share * share * share * share;
}

// The chips' level, in libgme's render, of a note at full level on `channel`;
// none for the drum channels, whose hits are counted from the kit.
std::optional<double> ChipLevel(int channel) {
  if (channel <= 8) return kChipFmLevel;  // the FM channels, and channel 3's operators
  if (channel >= 10 && channel <= 13) return kChipPsgLevel;
  return std::nullopt;
}

// The energy the chips give a play of `sample`, in the units of the table.
double SampleEnergy(const KitSample& sample) {
  double sum = 0;
  for (const std::uint8_t level : sample.Bytes) {
    const double swing = (level - 0x80) / 128.0;
    sum += swing * swing;
  }
  return sample.RateHz > 0 ? Power(kChipDacLevel) * sum / sample.RateHz : 0;
}

class ChipMix final : public Pass {
 public:
  bool RunsAt(Phase phase) const override { return phase == Phase::OnTrack; }
  // After every pass that adds notes or programs, before the controllers are settled.
  int Rank() const override { return 35; }
  Needs Wants() const override { return {.WholeTrack = true}; }

  std::optional<Error> Run(Phase, Song& song, FilePlan&) override {
    midi::TrackMessages* messages = song.Track.Messages();
    if (messages == nullptr) return song.Damaged("its channels' volumes cannot be set");
    SetChannelVolumes(*messages, ChipMixVolumes(*messages, song.Kit));
    return std::nullopt;
  }
};

}  // namespace

double GmProgramLevel(int program, int note, double seconds) {
  // The levels were measured at the notes the programs' sounds were, over
  // notes of 0.125, 0.25, 0.5 and 1 s: between them, by the octave and by the
  // doubling of the length.
  const auto& levels = kGmProgramLevels[std::clamp(program, 0, 127)];
  const auto between = [](double at, std::size_t count, auto place) {
    if (at <= place(0)) return std::pair<std::size_t, double>{0, 0.0};
    if (at >= place(count - 1)) return std::pair<std::size_t, double>{count - 2, 1.0};
    std::size_t low = 0;
    while (at > place(low + 1)) ++low;
    return std::pair<std::size_t, double>{low, (at - place(low)) / (place(low + 1) - place(low))};
  };
  const auto [n, byNote] = between(note, kMeasuredNotes.size(), [](std::size_t i) { return double(kMeasuredNotes[i]); });
  const auto [l, byLength] = between(std::log2(std::max(seconds, 1e-3)), 4, [](std::size_t i) { return double(i) - 3.0; });
  const auto at = [&](std::size_t nn, std::size_t ll) { return levels[nn][ll] + byLength * (levels[nn][ll + 1] - levels[nn][ll]); };
  return at(n, l) + byNote * (at(n + 1, l) - at(n, l));
}

std::array<int, 16> ChipMixVolumes(const midi::TrackMessages& track, const DrumKit& kit) {
  // By channel, the energy of its notes on the chips and in the synth, each
  // note weighed by its velocity as the synth plays it and by its length.
  std::array<double, 16> chip{}, synth{};
  std::array<int, 16> program{};
  struct Struck {
    std::uint64_t Time = 0;
    int Velocity = 0;  // 0: none sounding
    int Program = 0;
  };
  std::vector<Struck> struck(16 * 128);
  const auto end = [&](int channel, int key, std::uint64_t time) {
    Struck& note = struck[static_cast<std::size_t>(channel * 128 + key)];
    if (note.Velocity == 0) return;
    const double seconds = static_cast<double>(std::max<std::uint64_t>(time - note.Time, 1)) / kFramesPerSecond;
    const double weight = VelocityPower(note.Velocity) * seconds;
    chip[static_cast<std::size_t>(channel)] += weight * Power(*ChipLevel(channel));
    synth[static_cast<std::size_t>(channel)] += weight * Power(GmProgramLevel(note.Program, key, seconds));
    note.Velocity = 0;
  };
  for (const midi::TimedMessage& message : track.Messages) {
    if (!message.Kept || message.Size < 2) continue;
    const int kind = message.Message[0] & 0xF0, channel = message.Message[0] & 0x0F;
    if (kind == midi::kProgramChange) program[static_cast<std::size_t>(channel)] = message.Message[1] & 0x7F;
    if ((kind != midi::kNoteOn && kind != midi::kNoteOff) || message.Size < 3 || !ChipLevel(channel)) continue;
    const int key = message.Message[1] & 0x7F;
    end(channel, key, message.Time);
    if (kind == midi::kNoteOn && message.Message[2] != 0) {
      struck[static_cast<std::size_t>(channel * 128 + key)] = {message.Time, message.Message[2],
                                                               program[static_cast<std::size_t>(channel)]};
    }
  }
  for (int channel = 0; channel < 16; ++channel) {
    if (!ChipLevel(channel)) continue;
    for (int key = 0; key < 128; ++key) end(channel, key, track.End);
  }
  // The DAC's hits: the energy of each play against that of its key, struck
  // at the velocity its peak gives it.
  for (const DrumHit& hit : kit.Hits) {
    const KitSample& sample = kit.Samples[static_cast<std::size_t>(hit.Sample)];
    const int velocity = std::clamp((hit.Peak * 127 + 64) / 128, 1, 127);
    const double played = sample.Sound.Peak > 0 ? static_cast<double>(hit.Peak) / sample.Sound.Peak : 1.0;
    chip[kDrumChannel] += SampleEnergy(sample) * played * played;
    synth[kDrumChannel] += VelocityPower(velocity) * Power(kGmDrumEnergies[std::clamp(sample.Key, 0, 127)]);
  }
  // Each channel's amplitude against the synth's; the loudest part at 127,
  // the volume's square in proportion to amplitude.
  std::array<double, 16> gain{};
  double loudest = 0;
  for (std::size_t channel = 0; channel < 16; ++channel) {
    if (chip[channel] <= 0 || synth[channel] <= 0) continue;
    gain[channel] = std::sqrt(chip[channel] / synth[channel]);
    loudest = std::max(loudest, gain[channel]);
  }
  std::array<int, 16> volumes{};
  for (std::size_t channel = 0; channel < 16; ++channel) {
    if (gain[channel] <= 0) continue;
    volumes[channel] = std::clamp(static_cast<int>(std::lround(127 * std::sqrt(gain[channel] / loudest))), 1, 127);
  }
  volumes[kPsgDrumTrackChannel] = 0;
  return volumes;
}

void SetChannelVolumes(midi::TrackMessages& track, const std::array<int, 16>& volumes) {
  midi::TimedMessages& messages = track.Messages;
  // The set-up's volumes are the first events of the track, at its start.
  std::array<bool, 16> set{};
  std::size_t firstNote = messages.size();
  for (std::size_t i = 0; i < messages.size() && messages[i].Time == 0; ++i) {
    midi::TimedMessage& message = messages[i];
    const int kind = message.Message[0] & 0xF0;
    const auto channel = static_cast<std::size_t>(message.Message[0] & 0x0F);
    if (kind == midi::kNoteOn || kind == midi::kNoteOff) {
      firstNote = std::min(firstNote, i);
      continue;
    }
    if (!message.Kept || kind != midi::kControlChange || message.Message[1] != midi::kVolumeController) continue;
    if (volumes[channel] == 0 || set[channel]) continue;
    message.Message[2] = static_cast<std::uint8_t>(volumes[channel]);
    set[channel] = true;
  }
  if (firstNote == messages.size()) {
    firstNote = static_cast<std::size_t>(
        std::find_if(messages.begin(), messages.end(), [](const midi::TimedMessage& m) { return m.Time > 0; }) -
        messages.begin());
  }
  // A channel the set-up gives no volume (the drums) takes one before the first note.
  std::vector<midi::TimedMessage> added;
  for (std::size_t channel = 0; channel < 16; ++channel) {
    if (volumes[channel] == 0 || set[channel]) continue;
    added.push_back({0, {static_cast<std::uint8_t>(midi::kControlChange | channel), midi::kVolumeController,
                         static_cast<std::uint8_t>(volumes[channel])}, 3, true});
  }
  messages.insert(messages.begin() + static_cast<std::ptrdiff_t>(firstNote), added.begin(), added.end());
}

PassPointer ChipMixPass(const Request& request) {
  if (!request.Options.ChipMix) return nullptr;
  return std::make_unique<ChipMix>();
}

}  // namespace velmora::convert
