#include "convert/passes/tempo_choice.h"

#include <algorithm>
#include <array>

#include "convert/analysis/tempo_finder.h"
#include "midi/track_reader.h"

namespace velmora::convert {

std::vector<std::int64_t> NoteOnsets(std::span<const std::uint8_t> track) {
  constexpr int kDrumChannel = 9;
  constexpr std::uint64_t kClosest = 2;
  std::vector<std::int64_t> onsets;
  std::array<std::uint64_t, 16> last{};
  std::array<bool, 16> seen{};
  std::uint64_t end = 0;
  midi::ReadSingleTrack(track, end, [&](std::uint64_t frame, int channel, auto message) {
    if ((message[0] & 0xF0) != midi::kNoteOn || message[2] == 0 || channel == kDrumChannel) return;
    const auto c = static_cast<std::size_t>(channel);
    if (!seen[c] || frame >= last[c] + kClosest) onsets.push_back(static_cast<std::int64_t>(frame));
    seen[c] = true;
    last[c] = frame;
  });
  // A track's events come in time order; the sort is for any that do not.
  if (!std::is_sorted(onsets.begin(), onsets.end())) std::sort(onsets.begin(), onsets.end());
  return onsets;
}

ChosenTempo ChooseTempo(const TempoChoice& choice, std::span<const std::uint8_t> track) {
  ChosenTempo chosen;
  switch (choice.Source) {
    case TempoSource::Frames:
      return chosen;
    case TempoSource::Fixed:
      chosen.Map = FixedTempoMap(choice.Bpm);
      chosen.Bpm = choice.Bpm;
      chosen.StepFrames = 900 / choice.Bpm;  // a 16th
      return chosen;
    case TempoSource::Auto:
      break;
  }
  const FoundTempo found = FindTempo(NoteOnsets(track));
  if (!found.Found) {
    chosen.NoneFound = true;
    return chosen;
  }
  chosen.StepFrames = found.Segments.front().Step;
  chosen.Bpm = BeatsPerMinute(found.Segments.front().Quarter);
  TempoLayout layout = TempoMapFor(found);
  chosen.Changes = layout.Changes;
  chosen.Pickup = layout.Pickup;
  if (found.Finest == Subdivision::ThirtySeconds) chosen.Finest = "32nds";
  if (found.Finest == Subdivision::Triplets) chosen.Finest = "triplets";
  chosen.Map = std::move(layout.Map);
  return chosen;
}

}  // namespace velmora::convert
