#include "convert/analysis/drum_keys.h"

#include <algorithm>
#include <iterator>
#include <array>
#include <map>
#include <numeric>
#include <set>

#include "midi/track.h"

namespace velmora::convert {
namespace {

constexpr int kDrumChannel = 9;

// Tonal enough to be heard as a pitch rather than as noise.
constexpr double kTonal = 0.5;
// A tone with its overtones crosses zero at most this many times a period.
constexpr double kCrossingsPerPeriod = 6;
// Below this a tone is a bass drum's thump, above it a tom.
constexpr double kKickPitchHz = 110;
// Noise crossing zero less often than this is a thump too.
constexpr double kDullCrossingsHz = 800;
// Noise crossing zero more often than this is bright: hats and cymbals.
constexpr double kBrightCrossingsHz = 3000;
constexpr double kShortestCymbalSeconds = 0.5;
constexpr double kLongestHatSeconds = 0.15;
// Longer than any drum: a voice or a riff.
constexpr double kLongestDrumSeconds = 1.5;

constexpr std::array kKickKeys{36, 35};
constexpr std::array kSnareKeys{38, 40};
constexpr std::array kHatKeys{42, 44, 46};  // closed, pedal, open: shortest first
constexpr std::array kTomKeys{41, 43, 45, 47, 48, 50};  // lowest first
constexpr std::array kCymbalKeys{49, 57, 51};
// The rest of the General MIDI percussion keys, for samples that are none
// of the above or that their group has no key left for.
constexpr std::array kOtherKeys{37, 39, 54, 56, 52, 55, 53, 59, 58, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69,
                                70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 34, 33, 32, 31, 30, 29, 28, 27};

double Pitch(const SampleSound& sound) { return sound.PitchHz > 0 ? sound.PitchHz : sound.CrossingsHz / 2; }

}  // namespace

DrumGroup GroupOf(const SampleSound& sound, bool severalRates) {
  if (sound.Seconds > kLongestDrumSeconds) return DrumGroup::Other;
  if (severalRates) return DrumGroup::Tom;
  // A tone crosses zero about twice per period; noise far more often, whatever its autocorrelation.
  const bool tonal = sound.Periodicity >= kTonal && sound.CrossingsHz <= kCrossingsPerPeriod * sound.PitchHz;
  if (tonal) return sound.PitchHz < kKickPitchHz ? DrumGroup::Kick : DrumGroup::Tom;
  if (sound.CrossingsHz < kDullCrossingsHz) return DrumGroup::Kick;
  if (sound.CrossingsHz < kBrightCrossingsHz) return DrumGroup::Snare;
  if (sound.Seconds < kLongestHatSeconds) return DrumGroup::Hat;
  return sound.Seconds >= kShortestCymbalSeconds ? DrumGroup::Cymbal : DrumGroup::Snare;
}

void AssignDrumKeys(std::vector<KitSample>& kit) {
  std::map<int, int> rates;  // content -> how many kit samples play it
  for (const KitSample& sample : kit) ++rates[sample.Content];
  std::map<DrumGroup, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < kit.size(); ++i) {
    groups[GroupOf(kit[i].Sound, rates[kit[i].Content] > 1)].push_back(i);
  }
  std::set<int> used;
  std::vector<std::size_t> unplaced;
  auto place = [&](std::vector<std::size_t> members, std::span<const int> keys) {
    std::size_t next = 0;
    for (const std::size_t i : members) {
      if (next < keys.size()) {
        kit[i].Key = keys[next++];
        used.insert(kit[i].Key);
      } else {
        unplaced.push_back(i);
      }
    }
  };
  // The most played sample of a group takes its first key; ties go to the first heard.
  auto byHits = [&](std::vector<std::size_t> members) {
    std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) { return kit[a].Hits > kit[b].Hits; });
    return members;
  };
  place(byHits(groups[DrumGroup::Kick]), kKickKeys);
  place(byHits(groups[DrumGroup::Snare]), kSnareKeys);
  place(byHits(groups[DrumGroup::Cymbal]), kCymbalKeys);
  {
    std::vector<std::size_t> hats = groups[DrumGroup::Hat];
    std::stable_sort(hats.begin(), hats.end(),
                     [&](std::size_t a, std::size_t b) { return kit[a].Sound.Seconds < kit[b].Sound.Seconds; });
    place(hats, kHatKeys);
  }
  {
    // The higher the pitch, the higher the tom; a few toms spread over the six keys.
    std::vector<std::size_t> toms = groups[DrumGroup::Tom];
    std::stable_sort(toms.begin(), toms.end(),
                     [&](std::size_t a, std::size_t b) { return Pitch(kit[a].Sound) < Pitch(kit[b].Sound); });
    const std::size_t count = std::min(toms.size(), kTomKeys.size());
    for (std::size_t i = 0; i < toms.size(); ++i) {
      if (i >= count) {
        unplaced.push_back(toms[i]);
        continue;
      }
      const std::size_t key = count == 1 ? 2 : (i * (kTomKeys.size() - 1) + (count - 1) / 2) / (count - 1);
      kit[toms[i]].Key = kTomKeys[key];
      used.insert(kit[toms[i]].Key);
    }
  }
  for (const std::size_t i : groups[DrumGroup::Other]) unplaced.push_back(i);
  std::sort(unplaced.begin(), unplaced.end());
  std::size_t next = 0;
  for (const std::size_t i : unplaced) {
    while (used.count(kOtherKeys[next]) != 0) ++next;
    kit[i].Key = kOtherKeys[next];
    used.insert(kit[i].Key);
  }
}

std::vector<midi::TimedEvent> DrumHitEvents(const DrumKit& kit) {
  // Each hit's note on and note off at the same place in the two lists.
  std::vector<midi::TimedEvent> ons, offs;
  ons.reserve(kit.Hits.size());
  offs.reserve(kit.Hits.size());
  constexpr auto kDrumNoteOn = static_cast<std::uint8_t>(midi::kNoteOn | kDrumChannel);
  constexpr auto kDrumNoteOff = static_cast<std::uint8_t>(midi::kNoteOff | kDrumChannel);
  constexpr std::ptrdiff_t kNone = -1;
  std::array<std::ptrdiff_t, 256> last;  // by key, the place of its last hit
  last.fill(kNone);
  for (const DrumHit& hit : kit.Hits) {
    const auto key = static_cast<std::uint8_t>(kit.Samples[static_cast<std::size_t>(hit.Sample)].Key);
    if (const std::ptrdiff_t at = last[key]; at != kNone) {
      const auto frame = static_cast<std::uint64_t>(hit.Frame);
      // Two starts of one key in one frame are one hit.
      if (ons[static_cast<std::size_t>(at)].Time == frame) continue;
      std::uint64_t& off = offs[static_cast<std::size_t>(at)].Time;
      off = std::min(off, frame);
    }
    const auto velocity = static_cast<std::uint8_t>(std::clamp((hit.Peak * 127 + 64) / 128, 1, 127));
    ons.push_back({static_cast<std::uint64_t>(hit.Frame), kDrumNoteOn, key, velocity});
    offs.push_back({static_cast<std::uint64_t>(hit.EndFrame), kDrumNoteOff, key, 0});
    last[key] = static_cast<std::ptrdiff_t>(ons.size()) - 1;
  }
  // By time, and at one time the note offs first, so a key struck again
  // sounds again. The note ons come in order already, with the hits.
  auto earlier = [](const midi::TimedEvent& a, const midi::TimedEvent& b) { return a.Time < b.Time; };
  if (!std::is_sorted(ons.begin(), ons.end(), earlier)) std::stable_sort(ons.begin(), ons.end(), earlier);
  if (!std::is_sorted(offs.begin(), offs.end(), earlier)) std::stable_sort(offs.begin(), offs.end(), earlier);
  std::vector<midi::TimedEvent> events;
  events.reserve(ons.size() + offs.size());
  std::merge(offs.begin(), offs.end(), ons.begin(), ons.end(), std::back_inserter(events), earlier);
  return events;
}

}  // namespace velmora::convert
