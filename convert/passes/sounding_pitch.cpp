#include "convert/passes/sounding_pitch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

#include "convert/passes/song.h"
#include "midi/track.h"

namespace velmora::convert {
namespace {

// The operators by number (1 to 4) at their register slots: 1, 3, 2, 4.
constexpr int SlotOfOperator(int number) { return number == 1 ? 0 : number == 2 ? 2 : number == 3 ? 1 : 3; }

// Which operators (by number) modulate which in each algorithm, as the
// chip's diagrams draw them.
struct Link {
  int From, To;
};
constexpr std::array<std::array<Link, 3>, 8> kLinks = {{
    {{{1, 2}, {2, 3}, {3, 4}}},
    {{{1, 3}, {2, 3}, {3, 4}}},
    {{{1, 4}, {2, 3}, {3, 4}}},
    {{{1, 2}, {2, 4}, {3, 4}}},
    {{{1, 2}, {3, 4}, {0, 0}}},
    {{{1, 2}, {1, 3}, {1, 4}}},
    {{{1, 2}, {0, 0}, {0, 0}}},
    {{{0, 0}, {0, 0}, {0, 0}}},
}};

// A modulator this far down (0.75 dB a step) moves its carrier's phase too
// little for its sidebands to be heard.
constexpr int kQuietestModulator = 48;
constexpr int kSilent = 127;
// Each modulator's sidebands counted this many orders out: beyond, they are weak.
constexpr int kSidebandOrders = 2;

// An operator's frequency in halves of the channel's: multiple 0 runs at half of it.
int HalvesOf(const FmOperator& op) {
  const int multiple = op.DetuneMultiple & 0x0F;
  return multiple == 0 ? 1 : 2 * multiple;
}

// Whether a modulator still moves its carrier's phase enough to be heard
// once the note has begun: its total level, and the sustain level its
// envelope falls to within the first tenth of a second. A modulator that
// dies away at once colours only the attack; the note's pitch is what holds.
bool HeldLoudEnough(const FmOperator& op) {
  constexpr double kStepDb = 0.75, kSettleSeconds = 0.1;
  const double quietest = kQuietestModulator * kStepDb;
  double down = (op.TotalLevel & 0x7F) * kStepDb;
  const int decay = op.AmDecay & 0x1F, sustain = op.SustainRelease >> 4;
  const double sustainDb = sustain == 15 ? 93 : 3.0 * sustain;
  // The envelope's first decay runs its 96 dB in 39 * 2^(-rate / 2) seconds.
  if (decay > 0 && sustainDb > 0 && sustainDb / 96 * 39 * std::pow(2.0, -decay / 2.0) <= kSettleSeconds) down += sustainDb;
  return down <= quietest;
}

bool IsPowerOfTwo(int value) { return value > 0 && (value & (value - 1)) == 0; }

}  // namespace

int SoundingOctaves(const FmVoice& voice) {
  // Operators at frequencies of their own follow no note: the register's is kept.
  if (voice.OwnFrequencies) return 0;
  const int algorithm = voice.Algorithm();
  auto op = [&](int number) -> const FmOperator& {
    return voice.Operators[static_cast<std::size_t>(SlotOfOperator(number))];
  };
  // The operators that move a carrier's phase enough to be heard, through one another.
  auto modulatorsOf = [&](int number) {
    std::vector<int> found;
    std::vector<int> reach{number};
    while (!reach.empty()) {
      const int to = reach.back();
      reach.pop_back();
      for (const Link& link : kLinks[static_cast<std::size_t>(algorithm)]) {
        if (link.To != to || link.From == 0) continue;
        if (!HeldLoudEnough(op(link.From))) continue;
        if (std::find(found.begin(), found.end(), link.From) != found.end()) continue;
        found.push_back(link.From);
        reach.push_back(link.From);
      }
    }
    return found;
  };
  // The partials, in halves of the channel's frequency: each heard carrier's,
  // and its modulators' sidebands around it.
  std::vector<int> partials;
  int fundamental = 0;
  for (int number = 1; number <= 4; ++number) {
    const int slot = SlotOfOperator(number);
    if (!voice.IsCarrier(slot) || (op(number).TotalLevel & 0x7F) >= kSilent) continue;
    const std::vector<int> modulators = modulatorsOf(number);
    std::vector<int> around{HalvesOf(op(number))};
    // Feedback on the first operator gives it the harmonics of its own frequency.
    if (number == 1 && voice.Feedback() > 0) around.push_back(2 * HalvesOf(op(1)));
    for (const int modulator : modulators) {
      const int step = HalvesOf(op(modulator));
      std::vector<int> next;
      for (const int partial : around) {
        for (int k = -kSidebandOrders; k <= kSidebandOrders; ++k) next.push_back(std::abs(partial + k * step));
      }
      around = std::move(next);
    }
    for (const int partial : around) {
      if (partial == 0) continue;
      partials.push_back(partial);
      fundamental = std::gcd(fundamental, partial);
    }
  }
  if (fundamental == 0) return 0;
  // A clear pitch: the fundamental itself, or its second and third harmonics, sound.
  auto sounds = [&](int harmonic) {
    return std::find(partials.begin(), partials.end(), harmonic * fundamental) != partials.end();
  };
  if (!sounds(1) && !(sounds(2) && sounds(3))) return 0;
  // In halves: 1 is an octave below the channel's frequency, 2 the frequency, 4 an octave above.
  if (!IsPowerOfTwo(fundamental) || fundamental > 8) return 0;
  return fundamental == 1 ? -1 : fundamental == 2 ? 0 : fundamental == 4 ? 1 : 2;
}

void ShiftToSoundingPitch(midi::TrackMessages& track, const FoundVoices& found, std::span<const int> octaves) {
  constexpr int kFmChannels = 6;
  // Each FM channel's key ons, in order, with the shift of their voice.
  std::array<std::vector<std::pair<std::int64_t, int>>, kFmChannels> keyOns;
  for (const VoiceUse& use : found.Uses) {
    if (use.Channel >= kFmChannels || use.Voice >= octaves.size()) continue;
    keyOns[static_cast<std::size_t>(use.Channel)].push_back({use.Frame, octaves[use.Voice]});
  }
  std::array<std::size_t, kFmChannels> next{};
  std::array<int, kFmChannels> shift{};
  // The semitones each sounding note was moved by, to move its note off alike.
  std::array<std::array<int, 128>, kFmChannels> moved{};
  for (midi::TimedMessage& message : track.Messages) {
    const int kind = message.Message[0] & 0xF0;
    const int channel = message.Message[0] & 0x0F;
    if (channel >= kFmChannels || (kind != midi::kNoteOn && kind != midi::kNoteOff)) continue;
    const auto c = static_cast<std::size_t>(channel);
    const int note = message.Message[1] & 0x7F;
    while (next[c] < keyOns[c].size() && keyOns[c][next[c]].first <= static_cast<std::int64_t>(message.Time)) {
      shift[c] = keyOns[c][next[c]].second;
      ++next[c];
    }
    const bool strike = kind == midi::kNoteOn && message.Message[2] != 0;
    if (strike) {
      const int semitones = 12 * shift[c];
      moved[c][static_cast<std::size_t>(note)] = note + semitones >= 0 && note + semitones <= 127 ? semitones : 0;
    }
    message.Message[1] = static_cast<std::uint8_t>(note + moved[c][static_cast<std::size_t>(note)]);
  }
}

namespace {

class SoundingPitch final : public Pass {
 public:
  bool RunsAt(Phase phase) const override { return phase == Phase::OnTrack; }
  // After the notes are settled and the programs given: it moves notes, not events.
  int Rank() const override { return 35; }
  Needs Wants() const override { return {.WholeTrack = true, .Voices = true}; }

  std::optional<Error> Run(Phase, Song& song, FilePlan&) override {
    midi::TrackMessages* messages = song.Track.Messages();
    if (messages == nullptr) return song.Damaged("its notes cannot be moved to the pitch they sound at");
    std::vector<int> octaves;
    for (const FmVoice& voice : song.Voices.Found.Voices) octaves.push_back(SoundingOctaves(voice));
    ShiftToSoundingPitch(*messages, song.Voices.Found, octaves);
    return std::nullopt;
  }
};

}  // namespace

PassPointer SoundingPitchPass(const Request& request) {
  if (!request.Options.SoundingPitch) return nullptr;
  return std::make_unique<SoundingPitch>();
}

}  // namespace velmora::convert
