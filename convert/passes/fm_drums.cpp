#include "convert/passes/fm_drums.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

#include "convert/analysis/drum_keys.h"
#include "convert/analysis/sample_sound.h"
#include "convert/analysis/voice_sound.h"
#include "convert/passes/song.h"
#include "midi/track.h"

namespace velmora::convert {
namespace {

constexpr int kFmChannels = 6;
constexpr int kDrumChannel = 9;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// A periodic sound within a semitone of the note's pitch class: the note is
// heard as written. (A bright FM tone crosses zero too often to count as a
// tone by its crossings, as a sample would.)
bool SoundsItsNote(const SampleSound& sound, int note) {
  constexpr double kPeriodic = 0.5;
  if (sound.Periodicity < kPeriodic || sound.PitchHz <= 0) return false;
  const double semitones = 12 * std::log2(sound.PitchHz / NoteHz(note));
  const double off = std::abs(semitones - 12 * std::round(semitones / 12));
  return off <= 1;
}

// An FM hiss crosses zero far more often than a snare's rattle: short of a
// cymbal's ring, it is a hat, held open the longer its key is held.
DrumGroup FmDrumGroup(const SampleSound& sound) {
  constexpr double kHissCrossingsHz = 6000, kShortestCymbalSeconds = 0.5;
  if (!Tonal(sound) && sound.CrossingsHz >= kHissCrossingsHz && sound.Seconds < kShortestCymbalSeconds) {
    return DrumGroup::Hat;
  }
  return GroupOf(sound);
}

}  // namespace

SampleSound DrumSoundOf(const FmVoice& voice, int note, double seconds) {
  // Only as long as it can be heard: a drum's hits are short.
  const std::vector<float> samples = PlayVoiceFor(voice, note, std::max(seconds, 0.01));
  // As long as it sounds: up to the last 10 ms within 40 dB of the loudest, while its key is on.
  constexpr std::size_t kFrame = kSoundRate / 100;
  constexpr double kHeardDb = 40;
  std::vector<double> levels;
  float peak = 0;
  for (std::size_t at = 0; at + kFrame <= samples.size(); at += kFrame) {
    double sum = 0;
    for (std::size_t i = at; i < at + kFrame; ++i) {
      sum += static_cast<double>(samples[i]) * samples[i];
      peak = std::max(peak, std::abs(samples[i]));
    }
    levels.push_back(std::sqrt(sum / kFrame));
  }
  const double loudest = levels.empty() ? 0 : *std::max_element(levels.begin(), levels.end());
  if (loudest <= 0 || peak <= 0) return {};
  std::size_t frames = std::min(levels.size(), std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(seconds * 100))));
  while (frames > 1 && levels[frames - 1] < loudest * std::pow(10.0, -kHeardDb / 20)) --frames;
  // 8-bit unsigned about 0x80, the loudest sample at full swing, as a DAC plays it.
  std::vector<std::uint8_t> bytes(frames * kFrame);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(std::clamp(std::lround(128 + 127 * samples[i] / peak), 0L, 255L));
  }
  return MeasureSampleSound(bytes, kSoundRate, true);
}

std::vector<FmDrum> FmVoicesAsDrums(midi::TrackMessages& track, const FoundVoices& found,
                                    const std::vector<bool>& drums, const std::set<int>& taken, int channel,
                                    VoiceSounds* sounds) {
  // Most songs have no voice that strikes like a drum: their tracks are not read.
  if (std::find(drums.begin(), drums.end(), true) == drums.end()) return {};
  // Each FM channel's key ons in order, with their voices.
  std::array<std::vector<std::pair<std::int64_t, std::size_t>>, kFmChannels> keyOns;
  for (const VoiceUse& use : found.Uses) {
    if (use.Channel < kFmChannels && use.Voice < drums.size()) keyOns[use.Channel].push_back({use.Frame, use.Voice});
  }
  // The hits: each drum voice's note on, and its note off.
  struct Hit {
    std::size_t On = kNone, Off = kNone;
    std::size_t Drum = 0;
  };
  std::vector<Hit> hits;
  std::vector<FmDrum> kit;
  std::map<std::pair<std::size_t, int>, std::size_t> drumOf;  // by voice and note
  midi::TimedMessages& messages = track.Messages;
  {
    std::array<std::size_t, kFmChannels> next{}, voice;
    voice.fill(kNone);
    std::array<std::array<std::size_t, 128>, kFmChannels> open;  // by channel and note, the hit sounding
    for (auto& notes : open) notes.fill(kNone);
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const midi::TimedMessage& message = messages[i];
      const int kind = message.Message[0] & 0xF0;
      const int c = message.Message[0] & 0x0F;
      if (!message.Kept || c >= kFmChannels || (kind != midi::kNoteOn && kind != midi::kNoteOff)) continue;
      const auto at = static_cast<std::size_t>(c);
      while (next[at] < keyOns[at].size() && keyOns[at][next[at]].first <= static_cast<std::int64_t>(message.Time)) {
        voice[at] = keyOns[at][next[at]++].second;
      }
      const int note = message.Message[1] & 0x7F;
      std::size_t& sounding = open[at][static_cast<std::size_t>(note)];
      if (kind == midi::kNoteOff || message.Message[2] == 0) {
        if (sounding != kNone) hits[sounding].Off = i;
        sounding = kNone;
        continue;
      }
      // A note struck again at a new pitch, with no key on, keeps the voice it had.
      sounding = kNone;
      if (voice[at] == kNone || !drums[voice[at]]) continue;
      const auto [entry, fresh] = drumOf.try_emplace({voice[at], note}, kit.size());
      if (fresh) kit.push_back({voice[at], note, 0, {}, 0});
      ++kit[entry->second].Hits;
      sounding = hits.size();
      hits.push_back({i, kNone, entry->second});
    }
  }
  if (hits.empty()) return kit;
  // How long each drum's key is held, the middle of its hits'; a hit still
  // sounding at the track's end is held to it.
  std::vector<std::vector<std::uint64_t>> held(kit.size());
  for (const Hit& hit : hits) {
    const std::uint64_t end = hit.Off != kNone ? messages[hit.Off].Time : track.End;
    held[hit.Drum].push_back(end - messages[hit.On].Time);
  }
  constexpr double kFramesPerSecond = 60;  // the track's time before the tempo is set
  std::map<std::size_t, std::size_t> mainOf;  // by voice, its most struck pitch (the first of equals)
  for (std::size_t d = 0; d < kit.size(); ++d) {
    std::vector<std::uint64_t>& lengths = held[d];
    std::nth_element(lengths.begin(), lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2), lengths.end());
    const auto frames = static_cast<std::int64_t>(std::max<std::uint64_t>(lengths[lengths.size() / 2], 1));
    const FmVoice& voice = found.Voices[kit[d].Voice];
    const int note = kit[d].Note;
    const auto hear = [&] { return DrumSoundOf(voice, note, static_cast<double>(frames) / kFramesPerSecond); };
    kit[d].Sound = sounds != nullptr ? sounds->StruckAsADrum(voice, note, frames, hear) : hear();
    const auto [main, fresh] = mainOf.try_emplace(kit[d].Voice, d);
    if (!fresh && kit[d].Hits > kit[main->second].Hits) main->second = d;
  }
  // A voice whose most struck pitch sounds as the note written plays a tune
  // on a plucked or struck voice, a bass or a bell: it keeps its notes.
  std::vector<std::size_t> renumbered(kit.size(), kNone);
  std::vector<FmDrum> drumsKept;
  for (std::size_t d = 0; d < kit.size(); ++d) {
    const FmDrum& main = kit[mainOf[kit[d].Voice]];
    if (SoundsItsNote(main.Sound, main.Note)) continue;
    renumbered[d] = drumsKept.size();
    drumsKept.push_back(kit[d]);
  }
  std::vector<Hit> hitsKept;
  for (Hit hit : hits) {
    if (renumbered[hit.Drum] == kNone) continue;
    hit.Drum = renumbered[hit.Drum];
    hitsKept.push_back(hit);
  }
  kit = std::move(drumsKept);
  hits = std::move(hitsKept);
  // Each pitch of a voice is a sample of the kit: its voice is its content,
  // its pitches are its rates, so a tonal drum spreads over the tom keys.
  std::vector<KitSample> samples(kit.size());
  for (std::size_t d = 0; d < kit.size(); ++d) {
    samples[d].RateHz = NoteHz(kit[d].Note);
    samples[d].Content = static_cast<int>(kit[d].Voice);
    samples[d].Sound = kit[d].Sound;
    samples[d].Hits = kit[d].Hits;
  }
  AssignDrumKeys(samples, taken, FmDrumGroup);
  for (std::size_t d = 0; d < kit.size(); ++d) kit[d].Key = samples[d].Key;
  // The hits in place. Two channels may strike one key: two strikes of it
  // at one time are one hit, and a hit still sounding when its key is
  // struck again ends there.
  std::vector<midi::InsertedMessage> ends;
  std::array<std::size_t, 128> last;  // by key, its latest hit
  last.fill(kNone);
  const auto noteOff = static_cast<std::uint8_t>(midi::kNoteOff | channel);
  for (std::size_t h = 0; h < hits.size(); ++h) {
    Hit& hit = hits[h];
    const auto key = static_cast<std::uint8_t>(kit[hit.Drum].Key);
    if (const std::size_t before = last[key]; before != kNone) {
      Hit& earlier = hits[before];
      if (messages[earlier.On].Time == messages[hit.On].Time) {
        messages[hit.On].Kept = false;
        if (hit.Off != kNone) messages[hit.Off].Kept = false;
        continue;
      }
      if (earlier.Off == kNone || earlier.Off > hit.On) {
        if (earlier.Off != kNone) messages[earlier.Off].Kept = false;
        midi::TimedMessage end;
        end.Time = messages[hit.On].Time;
        end.Message = {noteOff, key, 0};
        end.Size = 3;
        ends.push_back({hit.On, end});
        earlier.Off = kNone;
      }
    }
    last[key] = h;
    midi::TimedMessage& on = messages[hit.On];
    on.Message = {static_cast<std::uint8_t>(midi::kNoteOn | channel), key, on.Message[2]};
    if (hit.Off != kNone) {
      messages[hit.Off].Message = {noteOff, key, 0};
      messages[hit.Off].Size = 3;
    }
  }
  midi::InsertMessages(messages, ends);
  return kit;
}

namespace {

class FmDrums final : public Pass {
 public:
  bool RunsAt(Phase phase) const override { return phase == Phase::OnTrack || phase == Phase::AtLayout; }
  // After the DAC's kit and the PSG's drums have their keys, before the notes
  // are settled and the programs given: those are for the voices that play tunes.
  int Rank() const override { return 12; }
  Needs Wants() const override { return {.WholeTrack = true, .Voices = true}; }

  std::optional<Error> Run(Phase phase, Song& song, FilePlan& plan) override {
    if (phase == Phase::AtLayout) {
      if (!struck_) return std::nullopt;
      plan.File.Names[kFmDrumTrackChannel] = "FM drums";
      plan.File.OnDrums |= 1u << kFmDrumTrackChannel;
      return std::nullopt;
    }
    midi::TrackMessages* messages = song.Track.Messages();
    if (messages == nullptr) return song.Damaged("its FM drums cannot be moved to the drum channel");
    GmVoices& voices = song.Voices;
    std::set<int> taken;
    for (const KitSample& sample : song.Kit.Samples) taken.insert(sample.Key);
    // A file of one track plays them on the drum channel itself.
    const int channel = song.Asked.FileLayout == midi::Layout::SingleTrack ? kDrumChannel : kFmDrumTrackChannel;
    const std::vector<FmDrum> kit =
        FmVoicesAsDrums(*messages, voices.Found, voices.Drums, taken, channel, song.Asked.Sounds);
    struck_ = !kit.empty();
    if (!struck_) return std::nullopt;
    std::vector<bool>& moved = song.FmDrumVoices;
    moved.assign(voices.Found.Voices.size(), false);
    for (const FmDrum& drum : kit) moved[drum.Voice] = true;
    // An FM track is named after the voices that play tunes on it.
    NameChannelsByTheirVoices(voices, moved);
    return std::nullopt;
  }

 private:
  bool struck_ = false;
};

}  // namespace

PassPointer FmDrumsPass(const Request& request) {
  // A song's own sound bank plays the drum voices as they are, on their channels.
  if (!request.Options.FmDrums || request.SoundBank.has_value()) return nullptr;
  return std::make_unique<FmDrums>();
}

}  // namespace velmora::convert
