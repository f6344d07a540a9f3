#include "convert/passes/gm_programs.h"

#include <algorithm>
#include <new>

#include "convert/analysis/program_choice.h"
#include "convert/analysis/voice_sound.h"
#include "convert/passes/song.h"
#include "threads/side_by_side.h"
#include "midi/track.h"
#include "midi/track_messages.h"

namespace velmora::convert {
namespace {

constexpr int kFmChannels = 6;
constexpr std::uint8_t kBankSelect = 0;  // its high byte

}  // namespace

GmVoices ChooseGmPrograms(FoundVoices found, VoiceSounds* sounds, unsigned threads) {
  GmVoices chosen;
  const std::size_t count = found.Voices.size();
  const std::vector<VoicePart> parts = PartsOf(found);
  std::vector<std::array<std::size_t, kFmChannels>> heard(count);
  for (const VoiceUse& use : found.Uses) ++heard[use.Voice][static_cast<std::size_t>(use.Channel)];
  // The voices are played and measured side by side, their notes shared
  // with the conversions beside this one; a voice whose thread ran out of
  // memory is measured again here.
  constexpr int kUnmeasured = -1;
  chosen.Programs.assign(count, kUnmeasured);
  std::vector<VoiceSounds::Sounds> heardAll;
  if (sounds != nullptr && count > 0) {
    const std::size_t workers = std::min<std::size_t>(threads != 0 ? threads : threads::UsableProcessors(), count * kMeasuredNotes.size());
    std::vector<std::vector<VoiceSounds::Sounds>> each(workers);
    threads::RunSideBySide(workers, [&](std::size_t k) {
      try {
        each[k] = sounds->Of(found.Voices);
      } catch (const std::bad_alloc&) {
      }
    }, threads);
    // Each worker that was not short of memory has them all.
    for (auto& sounded : each) {
      if (sounded.size() == count) {
        heardAll = std::move(sounded);
        break;
      }
    }
  }
  // Written by the voices' threads, each its own: bytes, not the bits of a vector<bool>.
  std::vector<std::uint8_t> drums(count, 0);
  auto measure = [&](std::size_t v) {
    const FmVoice& voice = found.Voices[v];
    const VoiceSounds::Sounds sound = v < heardAll.size() ? heardAll[v] : sounds != nullptr ? sounds->Of(voice) : Heard(voice);
    chosen.Programs[v] = ChooseProgram(sound, ShapeOf(voice), parts[v]);
    drums[v] = StrikesLikeADrum(voice, sound, parts[v]) ? 1 : 0;
  };
  threads::RunSideBySide(count, [&](std::size_t v) {
    try {
      measure(v);
    } catch (const std::bad_alloc&) {
    }
  }, threads);
  for (std::size_t v = 0; v < count; ++v) {
    if (chosen.Programs[v] == kUnmeasured) measure(v);
  }
  chosen.Drums.assign(drums.begin(), drums.end());
  chosen.Channels.assign(count, 0);
  for (std::size_t v = 0; v < count; ++v) {
    chosen.Channels[v] = static_cast<int>(std::max_element(heard[v].begin(), heard[v].end()) - heard[v].begin());
  }
  chosen.Found = std::move(found);
  NameChannelsByTheirVoices(chosen);
  return chosen;
}

void NameChannelsByTheirVoices(GmVoices& voices, const std::vector<bool>& leftOut) {
  const std::size_t count = voices.Found.Voices.size();
  std::vector<std::array<std::size_t, kFmChannels>> heard(count);
  for (const VoiceUse& use : voices.Found.Uses) {
    if (use.Voice < count && !(use.Voice < leftOut.size() && leftOut[use.Voice])) ++heard[use.Voice][use.Channel];
  }
  for (std::size_t c = 0; c < static_cast<std::size_t>(kFmChannels); ++c) {
    std::size_t most = 0;
    voices.MostHeard[c] = -1;
    for (std::size_t v = 0; v < count; ++v) {
      if (heard[v][c] > most) {
        most = heard[v][c];
        voices.MostHeard[c] = voices.Programs[v];
      }
    }
  }
}

void WithGmPrograms(midi::TrackMessages& messages, const GmVoices& voices, std::vector<ProgramSent>& programs) {
  // Each channel's key ons in order, read along with its notes.
  std::array<std::vector<const VoiceUse*>, kFmChannels> uses;
  for (const VoiceUse& use : voices.Found.Uses) uses[static_cast<std::size_t>(use.Channel)].push_back(&use);
  std::array<std::size_t, kFmChannels> next{};
  std::array<int, kFmChannels> sent{-1, -1, -1, -1, -1, -1};
  // A channel starts on bank 0: a bank select goes only where another is needed.
  std::array<int, kFmChannels> bankSent{};
  auto bankOf = [&](std::size_t voice) { return voice < voices.Banks.size() ? voices.Banks[voice] : 0; };
  // The program changes go in before the notes they are for, few among
  // millions of messages: noted first, then put in place together.
  std::vector<midi::InsertedMessage> changes;
  midi::TimedMessages& track = messages.Messages;
  for (std::size_t i = 0; i < track.size(); ++i) {
    midi::TimedMessage& message = track[i];
    const int kind = message.Message[0] & 0xF0;
    const int channel = message.Message[0] & 0x0F;
    if (!message.Kept || channel >= kFmChannels) continue;
    if (kind == midi::kProgramChange) {
      message.Kept = false;  // the voices' programs replace the conversion's own
      continue;
    }
    if (kind != midi::kNoteOn || message.Message[2] == 0) continue;
    const auto c = static_cast<std::size_t>(channel);
    while (next[c] < uses[c].size() && uses[c][next[c]]->Frame <= static_cast<std::int64_t>(message.Time)) ++next[c];
    // A note struck again at a new pitch, with no key on, keeps the voice it had.
    if (next[c] == 0) continue;
    const std::size_t voice = uses[c][next[c] - 1]->Voice;
    const int program = voices.Programs[voice];
    const int bank = bankOf(voice);
    if (program == sent[c] && bank == bankSent[c]) continue;
    if (bank != bankSent[c]) {
      midi::TimedMessage select;
      select.Time = message.Time;
      select.Message = {static_cast<std::uint8_t>(midi::kControlChange | channel), kBankSelect,
                        static_cast<std::uint8_t>(bank)};
      select.Size = 3;
      changes.push_back({i, select});
      bankSent[c] = bank;
    }
    midi::TimedMessage change;
    change.Time = message.Time;
    change.Message = {static_cast<std::uint8_t>(midi::kProgramChange | channel), static_cast<std::uint8_t>(program), 0};
    change.Size = 2;
    changes.push_back({i, change});
    sent[c] = program;
    programs.push_back({message.Time, channel, program});
  }
  midi::InsertMessages(track, changes);
}

namespace {

class GmPrograms final : public Pass {
 public:
  bool RunsAt(Phase phase) const override { return phase == Phase::OnTrack || phase == Phase::AtLayout; }
  // The programs go before the first notes that are left once the notes are settled.
  int Rank() const override { return 30; }
  Needs Wants() const override { return {.WholeTrack = true, .Voices = true}; }

  std::optional<Error> Run(Phase phase, Song& song, FilePlan& plan) override {
    if (phase == Phase::OnTrack) {
      midi::TrackMessages* messages = song.Track.Messages();
      if (messages == nullptr) return song.Damaged("it cannot be given programs");
      WithGmPrograms(*messages, song.Voices, song.ProgramsSent);
      return std::nullopt;
    }
    // A track of an FM channel says the instrument most heard on it.
    const GmVoices& voices = song.Voices;
    for (std::size_t c = 0; c < voices.MostHeard.size(); ++c) {
      if (voices.MostHeard[c] >= 0) plan.File.Names[c] += ": " + std::string(ProgramName(voices.MostHeard[c]));
    }
    // In a split file, the track of a channel whose voice changes names the instrument at each change.
    std::array<int, midi::kMidiChannels> changes{};
    for (const ProgramSent& sent : song.ProgramsSent) ++changes[static_cast<std::size_t>(sent.Channel)];
    for (const ProgramSent& sent : song.ProgramsSent) {
      if (changes[static_cast<std::size_t>(sent.Channel)] < 2) continue;
      plan.File.Markers.push_back(
          {sent.Frame, std::string(ProgramName(sent.Program)), midi::kInstrumentNameMeta, sent.Channel});
    }
    return std::nullopt;
  }
};

}  // namespace

PassPointer GmProgramsPass(const Request& request) {
  if (!request.Options.GmPrograms) return nullptr;
  return std::make_unique<GmPrograms>();
}

}  // namespace velmora::convert
