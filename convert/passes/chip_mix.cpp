#include "convert/passes/chip_mix.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <vector>

#include "convert/analysis/psg_drums.h"
#include "convert/analysis/voice_sound.h"
#include "convert/chips/dynamics.h"
#include "convert/passes/fm_drums.h"
#include "convert/passes/song.h"
#include "midi/track.h"

namespace velmora::convert {
namespace {

#include "convert/analysis/gm_levels.inc"

constexpr int kDrumChannel = 9;
constexpr double kFramesPerSecond = 60;  // the track's time before the tempo is set

double Power(double db) { return std::pow(10.0, db / 10); }

// The chip sends a channel to a speaker or not: one speaker gets half the
// power that both do. A synth pans at one power, so a note the chip sends to
// one side only counts half as much against it.
constexpr int kCentrePan = 63;
double SpeakersShare(int pan) { return pan == kCentrePan ? 1.0 : 0.5; }

// The chips' level, in libgme's render, of a note at full level on `channel`;
// none for the DAC's drums, whose hits are counted from the kit.
std::optional<double> ChipLevel(int channel) {
  // The FM channels, channel 3's operators, and the FM voices that strike like drums.
  if (channel <= 8 || channel == kFmDrumTrackChannel) return kChipFmLevel;
  // The PSG's tones, its noise, and its noise as drums.
  if ((channel >= 10 && channel <= 13) || channel == kPsgDrumTrackChannel) return kChipPsgLevel;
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
  // The voices tell how the carriers of each FM channel add up.
  Needs Wants() const override { return {.WholeTrack = true, .Voices = true}; }

  std::optional<Error> Run(Phase, Song& song, FilePlan&) override {
    midi::TrackMessages* messages = song.Track.Messages();
    if (messages == nullptr) return song.Damaged("its channels' volumes cannot be set");
    song.DrumVelocityScales =
        SetChannelVolumes(*messages, ChipMixVolumes(*messages, song.Kit, song.Voices.Found, song.PsgDrumsHeard,
                                                    song.FmDrumVoices, &song.Scan.PsgLevelFrames(), song.Asked.Sounds));
    return std::nullopt;
  }
};

}  // namespace

double GmProgramLevel(int program, int note, double seconds) {
  // The levels were measured at every C from the bottom of the keyboard to
  // three octaves above its middle, over notes of 0.125, 0.25, 0.5 and 1 s:
  // between them, by the note and by the doubling of the length.
  const auto& levels = kGmProgramLevels[std::clamp(program, 0, 127)];
  constexpr std::size_t kLevelNotes = std::size(kGmLevelNotes);
  // A program silent at a note measured (a bass at the top of the keyboard)
  // is taken as it sounds at the nearest note it plays: no volume makes it sound.
  constexpr double kSilentDb = -100;
  const auto sounding = [&](std::size_t n) {
    for (std::size_t d = 0; d < kLevelNotes; ++d) {
      if (n >= d && levels[n - d][3] > kSilentDb) return n - d;
      if (n + d < kLevelNotes && levels[n + d][3] > kSilentDb) return n + d;
    }
    return n;
  };
  const auto between = [](double at, std::size_t count, auto place) {
    if (at <= place(0)) return std::pair<std::size_t, double>{0, 0.0};
    if (at >= place(count - 1)) return std::pair<std::size_t, double>{count - 2, 1.0};
    std::size_t low = 0;
    while (at > place(low + 1)) ++low;
    return std::pair<std::size_t, double>{low, (at - place(low)) / (place(low + 1) - place(low))};
  };
  const std::pair<std::size_t, double> byNote =
      between(note, kLevelNotes, [](std::size_t i) { return static_cast<double>(kGmLevelNotes[i]); });
  const std::pair<std::size_t, double> byLength =
      between(std::log2(std::max(seconds, 1e-3)), 4, [](std::size_t i) { return static_cast<double>(i) - 3.0; });
  // Past the longest note measured, a program that dies away goes on
  // falling as it fell over the last doubling of the length: a note held
  // twice as long has no more of its sound to give, so at most 3 dB less.
  const double doublingsPast = std::max(0.0, std::log2(std::max(seconds, 1e-3)));
  const auto atNote = [&](std::size_t n) {
    const auto& row = levels[sounding(n)];
    const double falls = std::clamp(row[3] - row[2], -10 * std::log10(2.0), 0.0);
    return row[byLength.first] + byLength.second * (row[byLength.first + 1] - row[byLength.first]) + doublingsPast * falls;
  };
  return atNote(byNote.first) + byNote.second * (atNote(byNote.first + 1) - atNote(byNote.first));
}

std::array<HeldLengthPowers, 16> CarrierPowers(const FoundVoices& voices, const std::vector<bool>& drums,
                                               VoiceSounds* sounds) {
  std::array<double, kHeldLengths> lengths;
  for (std::size_t k = 0; k < kHeldLengths; ++k) lengths[k] = std::ldexp(1.0, static_cast<int>(k) - 6);
  std::array<HeldLengthPowers, 16> sum{};
  std::array<double, 16> uses{};
  // A voice is the same sum every time, on any channel: measured once each.
  std::vector<HeldLengthPowers> measured(voices.Voices.size());
  std::vector<bool> known(voices.Voices.size(), false);
  for (const VoiceUse& use : voices.Uses) {
    if (use.Voice >= voices.Voices.size() || use.Channel >= 16) continue;
    const bool drum = use.Voice < drums.size() && drums[use.Voice];
    const auto channel = static_cast<std::size_t>(drum ? kFmDrumTrackChannel : use.Channel);
    HeldLengthPowers& powers = measured[use.Voice];
    if (!known[use.Voice]) {
      known[use.Voice] = true;
      // The amplitude the velocity was made from, as the dynamics read it off the channel.
      const FmVoice& voice = voices.Voices[use.Voice];
      FmChannelState heard;
      heard.Algorithm = static_cast<std::uint8_t>(voice.Algorithm());
      for (std::size_t slot = 0; slot < 4; ++slot) heard.TotalLevel[slot] = voice.Operators[slot].TotalLevel;
      const double mean = CarrierAmplitude(heard);
      if (mean > 0) {
        const std::vector<double> held = sounds != nullptr ? sounds->HeldPowersOf(voice, lengths) : HeldPowers(voice, lengths);
        for (std::size_t k = 0; k < kHeldLengths; ++k) powers[k] = held[k] / (mean * mean);
      }
    }
    if (powers.back() <= 0 && powers.front() <= 0) continue;
    for (std::size_t k = 0; k < kHeldLengths; ++k) sum[channel][k] += powers[k];
    ++uses[channel];
  }
  std::array<HeldLengthPowers, 16> factor;
  for (std::size_t channel = 0; channel < 16; ++channel) {
    for (std::size_t k = 0; k < kHeldLengths; ++k) factor[channel][k] = uses[channel] > 0 ? sum[channel][k] / uses[channel] : 1;
  }
  return factor;
}

double CarrierPowerFor(const HeldLengthPowers& powers, double seconds) {
  // Between the lengths, by the doubling of the length.
  const double at = std::clamp(std::log2(std::max(seconds, 1e-6)) + 6, 0.0, static_cast<double>(kHeldLengths - 1));
  const auto low = std::min(static_cast<std::size_t>(at), kHeldLengths - 2);
  const double share = at - static_cast<double>(low);
  return powers[low] + share * (powers[low + 1] - powers[low]);
}

namespace {

// Values the notes repeat, kept as they are first worked out: a long log
// has millions of notes, and few lengths, keys and programs among them.
class Kept {
 public:
  template <typename Work>
  double Of(std::uint64_t key, Work work) {
    Entry& entry = entries_[(key * 0x9E3779B97F4A7C15u) >> (64 - kBits)];
    if (entry.Key != key) entry = {key, work()};
    return entry.Value;
  }

 private:
  static constexpr int kBits = 12;
  struct Entry {
    std::uint64_t Key = ~std::uint64_t{0};  // no note's
    double Value = 0;
  };
  std::vector<Entry> entries_ = std::vector<Entry>(std::size_t{1} << kBits);
};

// The energies; with `kKept`, each value a note shares with one before it
// is kept from that one, each note is counted as it ends, and a fade of the
// noise counts only the drums sounding, not every key.
template <bool kKept>
ChannelEnergies Energies(const midi::TrackMessages& track, const DrumKit& kit, const FoundVoices& voices,
                         double psgDrumsHeard, const std::vector<bool>& fmDrums, const PsgLevels* psgLevels,
                         VoiceSounds* sounds) {
  // The notes of the channels the chips play tones on: when, how long, how
  // hard, on which program.
  struct Note {
    int Channel = 0, Key = 0, Velocity = 0, Program = 0;
    std::uint64_t Frames = 1;
    double Seconds = 0;
    double Speakers = 1;  // its share of the chip's power, by the speakers it goes to
    double Faded = 0;  // the seconds it sounds at full, the noise's fades counted, for a PSG drum
  };
  const std::array<HeldLengthPowers, 16> carrierPowers = CarrierPowers(voices, fmDrums, sounds);
  // By channel, the energy of its notes on the chips and in the synth, each
  // note weighed by its velocity as the synth plays it and by its length.
  std::array<double, 16> chip{}, synth{};
  // The chips' level of each channel and each drum key's energy, once: a long log has millions of notes.
  std::array<double, 16> chipPower{};
  for (std::size_t channel = 0; channel < 16; ++channel) {
    if (const auto level = ChipLevel(static_cast<int>(channel))) chipPower[channel] = Power(*level);
  }
  std::array<double, 128> drumPower{};
  for (std::size_t key = 0; key < 128; ++key) drumPower[key] = Power(kGmDrumEnergies[key]);
  Kept carrier, level;
  const auto count = [&](const Note& note) {
    const auto channel = static_cast<std::size_t>(note.Channel);
    const double weight = VelocityPower(note.Velocity) * note.Seconds;
    const double heard = note.Channel == kPsgDrumTrackChannel ? VelocityPower(note.Velocity) * note.Faded * psgDrumsHeard : weight;
    const auto carrierPower = [&] { return CarrierPowerFor(carrierPowers[channel], note.Seconds); };
    chip[channel] += heard * note.Speakers * chipPower[channel] *
                     (kKept ? carrier.Of(note.Frames << 4 | channel, carrierPower) : carrierPower());
    // A drum sounds as long as it sounds, however long its key is held.
    const auto programPower = [&] { return Power(GmProgramLevel(note.Program, note.Key, note.Seconds)); };
    synth[channel] += note.Channel == kPsgDrumTrackChannel || note.Channel == kFmDrumTrackChannel
                          ? VelocityPower(note.Velocity) * drumPower[static_cast<std::size_t>(note.Key)]
                          : weight * (kKept ? level.Of(note.Frames << 14 | static_cast<std::uint64_t>(note.Program) << 7 |
                                                           static_cast<std::uint64_t>(note.Key),
                                                       programPower)
                                            : programPower());
  };
  // Kept, each note is counted as it ends, as a long log's notes are too
  // many to hold; note by note, they are held and counted after.
  std::vector<Note> notes;
  // The drum channel's pans, by time, for the DAC's hits.
  std::vector<std::pair<std::uint64_t, double>> drumSpeakers;
  {
    std::array<int, 16> program{};
    std::array<int, 16> pan;
    pan.fill(kCentrePan);
    struct Struck {
      std::uint64_t Time = 0;
      int Velocity = 0;  // 0: none sounding
      int Program = 0;
      double Speakers = 1;
      double Faded = 0;
      std::uint64_t Since = 0;  // the time the noise's expression was last counted to
    };
    std::vector<Struck> struck(16 * 128);
    // The PSG drum keys sounding, a bit a key.
    std::array<std::uint64_t, 2> drumsSounding{};
    // The noise's expression, which its fades are written as, stays on its
    // channel when its notes become drums: the chips' drums fade with it.
    double noiseShare = 1;
    const auto fade = [&](Struck& note, std::uint64_t time) {
      note.Faded += static_cast<double>(time - note.Since) / kFramesPerSecond * noiseShare;
      note.Since = time;
    };
    const auto end = [&](int channel, int key, std::uint64_t time) {
      Struck& note = struck[static_cast<std::size_t>(channel * 128 + key)];
      if (note.Velocity == 0) return;
      fade(note, time);
      const std::uint64_t frames = std::max<std::uint64_t>(time - note.Time, 1);
      const double seconds = static_cast<double>(frames) / kFramesPerSecond;
      const Note ended{channel, key, note.Velocity, note.Program, frames, seconds, note.Speakers, note.Faded};
      if constexpr (kKept) {
        count(ended);
      } else {
        notes.push_back(ended);
      }
      note.Velocity = 0;
      if (channel == kPsgDrumTrackChannel) drumsSounding[static_cast<std::size_t>(key) / 64] &= ~(std::uint64_t{1} << (key % 64));
    };
    for (const midi::TimedMessage& message : track.Messages) {
      if (!message.Kept || message.Size < 2) continue;
      const int kind = message.Message[0] & 0xF0, channel = message.Message[0] & 0x0F;
      if (kind == midi::kProgramChange) program[static_cast<std::size_t>(channel)] = message.Message[1] & 0x7F;
      if (kind == midi::kControlChange && message.Size == 3 && message.Message[1] == midi::kPanController) {
        pan[static_cast<std::size_t>(channel)] = message.Message[2];
        if (channel == kDrumChannel) drumSpeakers.push_back({message.Time, SpeakersShare(message.Message[2])});
      }
      if (kind == midi::kControlChange && channel == kPsgNoiseChannel && message.Size == 3 &&
          message.Message[1] == midi::kExpressionController) {
        if constexpr (kKept) {
          for (std::size_t word = 0; word < drumsSounding.size(); ++word) {
            for (std::uint64_t bits = drumsSounding[word]; bits != 0; bits &= bits - 1) {
              const auto key = static_cast<int>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
              fade(struck[static_cast<std::size_t>(kPsgDrumTrackChannel * 128 + key)], message.Time);
            }
          }
        } else {
          for (int key = 0; key < 128; ++key) {
            Struck& note = struck[static_cast<std::size_t>(kPsgDrumTrackChannel * 128 + key)];
            if (note.Velocity != 0) fade(note, message.Time);
          }
        }
        noiseShare = VelocityPower(message.Message[2]);
      }
      if ((kind != midi::kNoteOn && kind != midi::kNoteOff) || message.Size < 3 || !ChipLevel(channel)) continue;
      const int key = message.Message[1] & 0x7F;
      end(channel, key, message.Time);
      if (kind == midi::kNoteOn && message.Message[2] != 0) {
        struck[static_cast<std::size_t>(channel * 128 + key)] = {
            message.Time, message.Message[2], program[static_cast<std::size_t>(channel)],
            SpeakersShare(pan[static_cast<std::size_t>(channel)]), 0, message.Time};
        if (channel == kPsgDrumTrackChannel) drumsSounding[static_cast<std::size_t>(key) / 64] |= std::uint64_t{1} << (key % 64);
      }
    }
    for (int channel = 0; channel < 16; ++channel) {
      if (!ChipLevel(channel)) continue;
      for (int key = 0; key < 128; ++key) end(channel, key, track.End);
    }
  }
  if constexpr (!kKept) {
    for (const Note& note : notes) count(note);
  }
  // The PSG's tones as the chip played them, where their levels were counted.
  if (psgLevels != nullptr) {
    for (std::size_t c = 0; c < psgLevels->Frames.size(); ++c) {
      double energy = 0;
      std::int64_t frames = 0;
      for (std::size_t a = 0; a < psgLevels->Frames[c].size(); ++a) {
        const double amplitude = PsgAmplitude(static_cast<int>(a));
        energy += static_cast<double>(psgLevels->Frames[c][a]) / kFramesPerSecond * amplitude * amplitude;
        frames += psgLevels->Frames[c][a];
      }
      const std::size_t channel = kFirstPsgMidiChannel + c;
          if (frames > 0 && chip[channel] > 0) chip[channel] = energy * chipPower[channel];
    }
  }
  // The DAC's hits: the energy of each play against that of its key, struck
  // at the velocity its peak gives it.
  // A sample's energy once each: a kit strikes a few samples thousands of times.
  std::vector<double> energies(kit.Samples.size());
  for (std::size_t s = 0; s < kit.Samples.size(); ++s) energies[s] = SampleEnergy(kit.Samples[s]);
  std::size_t nextPan = 0;
  double speakers = 1;
  for (const DrumHit& hit : kit.Hits) {
    while (nextPan < drumSpeakers.size() && drumSpeakers[nextPan].first <= static_cast<std::uint64_t>(std::max<std::int64_t>(hit.Frame, 0))) {
      speakers = drumSpeakers[nextPan++].second;
    }
    const KitSample& sample = kit.Samples[static_cast<std::size_t>(hit.Sample)];
    const int velocity = std::clamp((hit.Peak * 127 + 64) / 128, 1, 127);
    const double played = sample.Sound.Peak > 0 ? static_cast<double>(hit.Peak) / sample.Sound.Peak : 1.0;
    chip[kDrumChannel] += speakers * energies[static_cast<std::size_t>(hit.Sample)] * played * played;
    synth[kDrumChannel] += VelocityPower(velocity) * Power(kGmDrumEnergies[std::clamp(sample.Key, 0, 127)]);
  }
  return {chip, synth};
}

}  // namespace

ChannelEnergies ChipMixEnergies(const midi::TrackMessages& track, const DrumKit& kit, const FoundVoices& voices,
                                double psgDrumsHeard, const std::vector<bool>& fmDrums, const PsgLevels* psgLevels,
                                VoiceSounds* sounds) {
  return Energies<true>(track, kit, voices, psgDrumsHeard, fmDrums, psgLevels, sounds);
}

ChannelEnergies ChipMixEnergiesNoteByNote(const midi::TrackMessages& track, const DrumKit& kit,
                                          const FoundVoices& voices, double psgDrumsHeard,
                                          const std::vector<bool>& fmDrums, const PsgLevels* psgLevels,
                                          VoiceSounds* sounds) {
  return Energies<false>(track, kit, voices, psgDrumsHeard, fmDrums, psgLevels, sounds);
}

std::array<int, 16> ChipMixVolumes(const midi::TrackMessages& track, const DrumKit& kit, const FoundVoices& voices,
                                   double psgDrumsHeard, const std::vector<bool>& fmDrums, const PsgLevels* psgLevels,
                                   VoiceSounds* sounds) {
  const auto [chip, synth] = ChipMixEnergies(track, kit, voices, psgDrumsHeard, fmDrums, psgLevels, sounds);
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
  return volumes;
}

std::array<double, 16> SetChannelVolumes(midi::TrackMessages& track, const std::array<int, 16>& volumes) {
  std::array<double, 16> scales;
  scales.fill(1.0);
  midi::TimedMessages& messages = track.Messages;
  // The DAC's drums, the PSG's and the FM's play on one drum channel in the
  // file, at one volume: the loudest of theirs, the others' velocities
  // scaled down to sound as their own volumes would have it. The first of
  // them that plays carries the volume.
  std::array<int, 16> written = volumes;
  const int dac = volumes[kDrumChannel], psg = volumes[kPsgDrumTrackChannel], fm = volumes[kFmDrumTrackChannel];
  const int drums = std::max({dac, psg, fm});
  written[kDrumChannel] = dac != 0 ? drums : 0;
  written[kPsgDrumTrackChannel] = dac == 0 && psg != 0 ? drums : 0;
  written[kFmDrumTrackChannel] = dac == 0 && psg == 0 ? drums : 0;
  for (const auto& [channel, own] : {std::pair{kDrumChannel, dac}, std::pair{kPsgDrumTrackChannel, psg},
                                     std::pair{kFmDrumTrackChannel, fm}}) {
    if (own == 0 || own == drums) continue;
    const double scale = static_cast<double>(own) / drums;
    scales[static_cast<std::size_t>(channel)] = scale;
    for (midi::TimedMessage& message : messages) {
      if (message.Message[0] != (midi::kNoteOn | channel) || message.Message[2] == 0) continue;
      message.Message[2] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(message.Message[2] * scale)), 1, 127));
    }
  }
  // The set-up's volumes are the first events of the track, at its start;
  // a volume it lacks goes before the first note, or after the start's events.
  std::array<bool, 16> set{};
  std::size_t firstNote = messages.size(), i = 0;
  for (; i < messages.size() && messages[i].Time == 0; ++i) {
    midi::TimedMessage& message = messages[i];
    const int kind = message.Message[0] & 0xF0;
    const auto channel = static_cast<std::size_t>(message.Message[0] & 0x0F);
    if (kind == midi::kNoteOn || kind == midi::kNoteOff) {
      firstNote = std::min(firstNote, i);
      continue;
    }
    if (!message.Kept || kind != midi::kControlChange || message.Message[1] != midi::kVolumeController) continue;
    if (written[channel] == 0 || set[channel]) continue;
    message.Message[2] = static_cast<std::uint8_t>(written[channel]);
    set[channel] = true;
  }
  firstNote = std::min(firstNote, i);
  std::vector<midi::TimedMessage> added;
  for (std::size_t channel = 0; channel < 16; ++channel) {
    if (written[channel] == 0 || set[channel]) continue;
    added.push_back({0, {static_cast<std::uint8_t>(midi::kControlChange | channel), midi::kVolumeController,
                         static_cast<std::uint8_t>(written[channel])}, 3, true});
  }
  messages.insert(messages.begin() + static_cast<std::ptrdiff_t>(firstNote), added.begin(), added.end());
  return scales;
}

PassPointer ChipMixPass(const Request& request) {
  if (!request.Options.ChipMix) return nullptr;
  return std::make_unique<ChipMix>();
}

}  // namespace velmora::convert
