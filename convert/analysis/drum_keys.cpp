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

// A tone crosses zero about twice per period; noise far more often, whatever its autocorrelation.
bool Tonal(const SampleSound& sound) {
  return sound.Periodicity >= kTonal && sound.CrossingsHz <= kCrossingsPerPeriod * sound.PitchHz;
}

DrumGroup GroupOf(const SampleSound& sound) {
  if (sound.Seconds > kLongestDrumSeconds) return DrumGroup::Other;
  // A kick's pitch falls as it dies: its zero crossings, which count the
  // quiet tail as much as the loud start, give a lower pitch than the
  // autocorrelation, which weighs the start; either low is a kick.
  if (Tonal(sound)) return std::min(sound.PitchHz, sound.CrossingsHz / 2) < kKickPitchHz ? DrumGroup::Kick : DrumGroup::Tom;
  if (sound.CrossingsHz < kDullCrossingsHz) return DrumGroup::Kick;
  if (sound.CrossingsHz < kBrightCrossingsHz) return DrumGroup::Snare;
  if (sound.Seconds < kLongestHatSeconds) return DrumGroup::Hat;
  return sound.Seconds >= kShortestCymbalSeconds ? DrumGroup::Cymbal : DrumGroup::Snare;
}

void AssignDrumKeys(std::vector<KitSample>& kit, const std::set<int>& taken,
                    DrumGroup (*groupOf)(const SampleSound&)) {
  // The kit samples of each distinct sample, one for each rate it is played at.
  std::map<int, std::vector<std::size_t>> rates;
  for (std::size_t i = 0; i < kit.size(); ++i) rates[kit[i].Content].push_back(i);
  // A sample is grouped by how it sounds at its main rate, the one most of
  // its plays take (the first heard of equals); all its rates go with it.
  std::map<DrumGroup, std::vector<std::size_t>> groups;
  std::vector<std::size_t> mainOf(kit.size());
  for (const auto& [content, samples] : rates) {
    const std::size_t main = *std::max_element(samples.begin(), samples.end(), [&](std::size_t a, std::size_t b) {
      return kit[a].Hits < kit[b].Hits || (kit[a].Hits == kit[b].Hits && a > b);
    });
    const DrumGroup group = groupOf(kit[main].Sound);
    for (const std::size_t i : samples) {
      groups[group].push_back(i);
      mainOf[i] = main;
    }
  }
  std::set<int> used = taken;
  std::vector<std::size_t> unplaced;
  // A group's keys that no other part has taken.
  const auto free = [&](std::span<const int> keys) {
    std::vector<int> left;
    for (const int key : keys) {
      if (taken.count(key) == 0) left.push_back(key);
    }
    return left;
  };
  // The keys of a group go first to the main rate of each of its samples,
  // in the order `before` gives, then to their other rates while keys are
  // left; each sample's keys go to its rates from the lowest pitch up.
  auto place = [&](std::vector<std::size_t> members, std::span<const int> groupKeys, auto before) {
    const std::vector<int> keys = free(groupKeys);
    std::vector<std::size_t> mains;
    for (const std::size_t i : members) {
      if (mainOf[i] == i) mains.push_back(i);
    }
    std::stable_sort(mains.begin(), mains.end(), before);
    std::set<std::size_t> keyed(mains.begin(), mains.begin() + static_cast<std::ptrdiff_t>(std::min(mains.size(), keys.size())));
    for (const std::size_t main : mains) {
      for (const std::size_t i : members) {
        if (mainOf[i] == main && i != main && keyed.size() < keys.size()) keyed.insert(i);
      }
    }
    std::size_t next = 0;
    for (const std::size_t main : mains) {
      std::vector<std::size_t> own;
      for (const std::size_t i : members) {
        if (mainOf[i] != main) continue;
        if (keyed.count(i) != 0) {
          own.push_back(i);
        } else {
          unplaced.push_back(i);
        }
      }
      std::stable_sort(own.begin(), own.end(), [&](std::size_t a, std::size_t b) { return kit[a].RateHz < kit[b].RateHz; });
      for (const std::size_t i : own) {
        kit[i].Key = keys[next++];
        used.insert(kit[i].Key);
      }
    }
  };
  // The most played sample of a group takes its first key; ties go to the first heard.
  auto byPlays = [&](std::size_t a, std::size_t b) { return kit[a].Hits > kit[b].Hits; };
  place(groups[DrumGroup::Kick], kKickKeys, byPlays);
  place(groups[DrumGroup::Snare], kSnareKeys, byPlays);
  place(groups[DrumGroup::Cymbal], kCymbalKeys, byPlays);
  // Closed, pedal, open: the shortest hat first.
  place(groups[DrumGroup::Hat], kHatKeys,
        [&](std::size_t a, std::size_t b) { return kit[a].Sound.Seconds < kit[b].Sound.Seconds; });
  {
    // The higher the pitch, the higher the tom, across the rates of each; a
    // few toms spread over the six keys.
    std::vector<std::size_t> toms = groups[DrumGroup::Tom];
    std::stable_sort(toms.begin(), toms.end(),
                     [&](std::size_t a, std::size_t b) { return Pitch(kit[a].Sound) < Pitch(kit[b].Sound); });
    const std::vector<int> tomKeys = free(kTomKeys);
    const std::size_t count = std::min(toms.size(), tomKeys.size());
    for (std::size_t i = 0; i < toms.size(); ++i) {
      if (i >= count) {
        unplaced.push_back(toms[i]);
        continue;
      }
      const std::size_t key = count == 1 ? std::min<std::size_t>(2, tomKeys.size() - 1)
                                         : (i * (tomKeys.size() - 1) + (count - 1) / 2) / (count - 1);
      kit[toms[i]].Key = tomKeys[key];
      used.insert(kit[toms[i]].Key);
    }
  }
  for (const std::size_t i : groups[DrumGroup::Other]) unplaced.push_back(i);
  std::sort(unplaced.begin(), unplaced.end());
  std::size_t next = 0;
  for (const std::size_t i : unplaced) {
    while (next < kOtherKeys.size() && used.count(kOtherKeys[next]) != 0) ++next;
    // More sounds than keys: the last ones share the last key.
    kit[i].Key = next < kOtherKeys.size() ? kOtherKeys[next] : kOtherKeys.back();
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
