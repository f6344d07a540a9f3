#include "convert/passes/sound_bank.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "convert/analysis/psg_drums.h"
#include "convert/bank/song_bank.h"
#include "convert/passes/song.h"
#include "convert/passes/sounding_pitch.h"
#include "midi/track.h"
#include "midi/track_messages.h"

namespace velmora::convert {
namespace {

constexpr int kPsgToneProgram = 80;
constexpr int kDrumChannel = 9;
constexpr std::uint8_t kExpression = 11;
constexpr std::array<int, 2> kNoisePrograms{125, 126};

// The drum keys the noise is given, and the noise each sounds most like.
struct KeyNoise {
  int Key, Rate;
  bool White;
};
constexpr std::array<KeyNoise, 6> kNoiseDrums{{
    {36, 1, false}, {38, 1, true}, {42, 0, true}, {45, 2, true}, {46, 0, true}, {49, 0, true}}};

std::vector<NoiseDrum> PlainNoiseDrums() {
  std::vector<NoiseDrum> drums;
  for (const KeyNoise& noise : kNoiseDrums) drums.push_back({noise.Key, noise.Rate, noise.White, {}, 0.5});
  return drums;
}

class SoundBank final : public Pass {
 public:
  bool RunsAt(Phase phase) const override { return phase == Phase::OnTrack || phase == Phase::AtStaging; }
  // Before the programs are given: they send the banks it chooses.
  int Rank() const override { return 29; }
  Needs Wants() const override { return {.WholeTrack = true, .Voices = true}; }

  std::optional<Error> Run(Phase phase, Song& song, FilePlan& plan) override {
    if (phase == Phase::OnTrack) {
      ChooseBanks(song.Voices);
      if (const midi::TrackMessages* messages = song.Track.Messages()) noiseDrums_ = NoiseDrumsOf(*messages);
      return std::nullopt;
    }
    const FileExport& to = *song.Asked.SoundBank;
    if (!song.Asked.Player) {
      return Error{ErrorKind::Unwritable, "'" + to.Path + "' cannot be made: nothing here plays the chips' sounds"};
    }
    const SongSounds sounds = SoundsOf(song);
    const std::optional<soundfont::Bank> bank = MakeSongBank(sounds, song.Asked.Player);
    if (!bank) return Error{ErrorKind::Unwritable, "'" + to.Path + "' cannot be made: the chip model played nothing"};
    song.Made.Bank = BankSummary{bank->Presets.size(), bank->Samples.size(), {}};
    const std::filesystem::path path(to.Path);
    const FolderExport folder{path.has_parent_path() ? path.parent_path().string() : std::string("."), {}, to.Policy,
                              to.Watch};
    StagedFiles& staged = plan.Staged.emplace_back();
    staged.Written = &song.Made.Bank->Files;
    return StageFiles(folder, {path.filename().string()}, {soundfont::EncodeSoundFont(*bank)}, song.Asked.Out,
                      staged);
  }

 private:
  // Each voice its program's bank 0, or the first bank above it that no
  // voice before it and no PSG sound has taken.
  static void ChooseBanks(GmVoices& voices) {
    std::set<std::pair<int, int>> taken{{0, kPsgToneProgram}, {0, kNoisePrograms[0]}, {0, kNoisePrograms[1]}};
    voices.Banks.assign(voices.Programs.size(), 0);
    for (std::size_t v = 0; v < voices.Programs.size(); ++v) {
      int bank = 0;
      while (taken.count({bank, voices.Programs[v]}) != 0) ++bank;
      taken.insert({bank, voices.Programs[v]});
      voices.Banks[v] = bank;
    }
  }

  // The noise's drum keys and how their hits fade: the noise's expression
  // under each hit, frame by frame, the median of the hits of a key, for as
  // long as most of them last; only the keys struck. Where the track has no
  // hits apart from the DAC's (a file of one track), every key the noise may
  // get sounds at its strike's level.
  static std::vector<NoiseDrum> NoiseDrumsOf(const midi::TrackMessages& track) {
    struct Hit {
      std::uint64_t On = 0, Off = 0;
      int Key = 0;
      float Level = 1;  // the expression's amplitude at the strike
    };
    std::vector<Hit> hits;
    std::array<std::size_t, 128> open;
    open.fill(SIZE_MAX);
    // The noise's expression changes, in order: when, and its amplitude.
    std::vector<std::pair<std::uint64_t, float>> expression{{0, 1.0f}};
    for (const midi::TimedMessage& message : track.Messages) {
      if (!message.Kept) continue;
      const int kind = message.Message[0] & 0xF0, channel = message.Message[0] & 0x0F;
      if (channel == kPsgNoiseChannel && kind == midi::kControlChange && message.Message[1] == kExpression) {
        const float value = message.Message[2] / 127.0f;
        expression.push_back({message.Time, value * value});
      }
      if (channel != kPsgDrumTrackChannel || (kind != midi::kNoteOn && kind != midi::kNoteOff)) continue;
      const int key = message.Message[1] & 0x7F;
      if (kind == midi::kNoteOn && message.Message[2] != 0) {
        open[static_cast<std::size_t>(key)] = hits.size();
        hits.push_back({message.Time, message.Time, key, 1.0f});
      } else if (open[static_cast<std::size_t>(key)] != SIZE_MAX) {
        hits[open[static_cast<std::size_t>(key)]].Off = message.Time;
        open[static_cast<std::size_t>(key)] = SIZE_MAX;
      }
    }
    // The expression at `time`: the last change at it or before.
    auto levelAt = [&](std::uint64_t time) {
      const auto after = std::upper_bound(expression.begin(), expression.end(), time,
                                          [](std::uint64_t t, const auto& change) { return t < change.first; });
      return std::prev(after)->second;
    };
    if (hits.empty()) return PlainNoiseDrums();
    std::vector<NoiseDrum> drums;
    for (NoiseDrum drum : PlainNoiseDrums()) {
      std::vector<const Hit*> ofKey;
      for (const Hit& hit : hits) {
        if (hit.Key == drum.Key && hit.Off > hit.On) ofKey.push_back(&hit);
      }
      if (ofKey.empty()) continue;  // a key the song never strikes
      std::vector<std::uint64_t> lengths;
      for (const Hit* hit : ofKey) lengths.push_back(hit->Off - hit->On);
      std::sort(lengths.begin(), lengths.end());
      constexpr std::uint64_t kLongest = 120;  // two seconds
      const std::uint64_t frames = std::min(kLongest, lengths[lengths.size() * 9 / 10]);
      drum.Seconds = static_cast<double>(frames) / 60.0;
      for (std::uint64_t f = 0; f < frames; ++f) {
        std::vector<float> levels;
        for (const Hit* hit : ofKey) {
          const float strike = std::max(levelAt(hit->On), 1e-4f);
          if (hit->On + f < hit->Off) levels.push_back(levelAt(hit->On + f) / strike);
        }
        if (levels.empty()) break;
        std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2), levels.end());
        drum.Envelope.push_back(std::min(levels[levels.size() / 2], 1.0f));
      }
      drums.push_back(std::move(drum));
    }
    return drums;
  }

  SongSounds SoundsOf(const Song& song) const {
    const Options& options = song.Asked.Options;
    const GmVoices& voices = song.Voices;
    SongSounds sounds;
    sounds.Name = song.Made.Tags.Title.empty() ? song.InputName : song.Made.Tags.Title;
    std::vector<std::pair<int, int>> range(voices.Found.Voices.size(), {127, 0});
    for (const VoiceUse& use : voices.Found.Uses) {
      if (use.Voice >= range.size()) continue;
      const int note = use.Note;
      range[use.Voice] = {std::min(range[use.Voice].first, note), std::max(range[use.Voice].second, note)};
    }
    for (std::size_t v = 0; v < voices.Found.Voices.size(); ++v) {
      BankVoice voice;
      voice.Voice = voices.Found.Voices[v];
      voice.Shift = options.SoundingPitch ? 12 * SoundingOctaves(voice.Voice) : 0;
      const auto [low, high] = range[v].first <= range[v].second ? range[v] : std::pair<int, int>{60, 60};
      voice.LowNote = std::clamp(low + voice.Shift, 0, 127);
      voice.HighNote = std::clamp(high + voice.Shift, 0, 127);
      voice.Program = static_cast<std::uint8_t>(voices.Programs[v]);
      voice.Bank = static_cast<std::uint16_t>(v < voices.Banks.size() ? voices.Banks[v] : 0);
      voice.Name = "FM " + std::to_string(voices.Channels[v] + 1) + " " + std::string(ProgramName(voices.Programs[v]));
      sounds.Voices.push_back(std::move(voice));
    }
    sounds.PsgProgram = kPsgToneProgram;
    sounds.NoisePrograms = kNoisePrograms;
    if (options.PsgDrums) sounds.NoiseDrums = noiseDrums_;
    // The file turned the quieter drum part's velocities down to share the
    // drum channel's volume, which the bank leaves out: it turns that part up
    // as much. The noise's velocities play their square, the kit's their own level.
    const double dac = song.DrumVelocityScales[kDrumChannel], noise = song.DrumVelocityScales[kPsgDrumTrackChannel];
    sounds.DacGain = 1 / dac;
    sounds.NoiseDrumGain = 1 / (noise * noise);
    if (!song.Kit.Samples.empty()) sounds.Kit = &song.Kit;
    sounds.OwnLevels = options.ChipMix;
    sounds.Threads = song.Asked.Threads;
    return sounds;
  }

  std::vector<NoiseDrum> noiseDrums_ = PlainNoiseDrums();
};

}  // namespace

PassPointer SoundBankPass(const Request& request) {
  if (!request.SoundBank || !request.Options.GmPrograms) return nullptr;
  return std::make_unique<SoundBank>();
}

}  // namespace velmora::convert
