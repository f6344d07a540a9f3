/*
 * Turns the note-ons of a track into a list of onset frames and, from that list, a tempo map. The
 * list can be gathered in one read or in stretches read side by side. In the second way each
 * stretch is read as if nothing came before it, a serial pass in song order then settles the notes
 * at the joins, and the kept frames are copied out side by side. Choosing a tempo reads the track
 * only when the tempo is to be found from the notes.
 */
#include "convert/passes/tempo_choice.h"

#include <algorithm>
#include <array>

#include "convert/analysis/tempo_finder.h"
#include "threads/side_by_side.h"
#include "midi/track_reader.h"

namespace velmora::convert {
namespace {

constexpr int kDrumChannel = 9;
// The least gap in frames from a channel's previous note that makes a new onset: after a note at
// 10, one at 11 is none and one at 12 is.
constexpr std::uint64_t kClosest = 2;

bool StartsANote(int channel, std::span<const std::uint8_t> message) {
  // A note-on with velocity 0 is a note-off in MIDI, so it starts nothing.
  return (message[0] & 0xF0) == midi::kNoteOn && message[2] != 0 && channel != kDrumChannel;
}

// A stretch's onsets; whether each channel's first note in it is an onset
// depends on the channel's last note before the stretch, so it is kept
// until the stretches before it are known.
struct StretchOnsets {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::int64_t> Frames;
  std::array<std::size_t, 16> FirstAt;  // where in Frames, or kNone
  // Each channel's latest note, onset or not; meaningful only where FirstAt is not kNone.
  std::array<std::uint64_t, 16> Last{};

  void Read(const midi::TrackStretch& stretch) {
    FirstAt.fill(kNone);
    std::uint64_t ignored = 0;
    midi::ReadSingleTrack(stretch.Events, ignored, [&](std::uint64_t time, int channel, auto message) {
      if (!StartsANote(channel, message)) return;
      // Event times count from the stretch's start; adding it gives frames of the whole track.
      const std::uint64_t frame = stretch.Start + time;
      const auto c = static_cast<std::size_t>(channel);
      if (FirstAt[c] == kNone) {
        FirstAt[c] = Frames.size();
        Frames.push_back(static_cast<std::int64_t>(frame));
      } else if (frame >= Last[c] + kClosest) {
        Frames.push_back(static_cast<std::int64_t>(frame));
      }
      // Set for a dropped note too, so a run at 10, 11, 12, 13 gives the single onset 10.
      Last[c] = frame;
    });
  }
};

void SortIfNeeded(std::vector<std::int64_t>& onsets) {
  // A track's events come in time order; the sort is for any that do not.
  if (!std::is_sorted(onsets.begin(), onsets.end())) std::sort(onsets.begin(), onsets.end());
}

}  // namespace

std::vector<std::int64_t> NoteOnsets(std::span<const std::uint8_t> track) {
  std::vector<std::int64_t> onsets;
  std::array<std::uint64_t, 16> last{};
  std::array<bool, 16> seen{};
  std::uint64_t end = 0;
  midi::ReadSingleTrack(track, end, [&](std::uint64_t frame, int channel, auto message) {
    if (!StartsANote(channel, message)) return;
    const auto c = static_cast<std::size_t>(channel);
    // Without `seen`, a first note at frame 0 or 1 would be measured against the initial 0 and
    // lost.
    if (!seen[c] || frame >= last[c] + kClosest) onsets.push_back(static_cast<std::int64_t>(frame));
    seen[c] = true;
    last[c] = frame;
  });
  SortIfNeeded(onsets);
  return onsets;
}

std::vector<std::int64_t> NoteOnsetsSideBySide(std::span<const std::uint8_t> track, std::size_t stretchBytes,
                                               unsigned threads) {
  std::uint64_t end = 0;
  std::vector<midi::TrackStretch> cut = midi::CutTrackSideBySide(track, stretchBytes, end);
  // Bytes that are no closed track: their onsets as far as they read.
  if (cut.empty()) return NoteOnsets(track);
  std::vector<StretchOnsets> stretches(cut.size());
  // Each task fills only its own element, so the reads need no lock.
  threads::RunSideBySide(cut.size(), [&](std::size_t s) { stretches[s].Read(cut[s]); }, threads);
  // In order: each channel's first note in a stretch against its last before.
  std::array<bool, 16> seen{};
  std::array<std::uint64_t, 16> last{};
  // Where each stretch's kept onsets begin in the result; the last entry is the total.
  std::vector<std::size_t> offsets(stretches.size() + 1, 0);
  for (std::size_t s = 0; s < stretches.size(); ++s) {
    StretchOnsets& stretch = stretches[s];
    std::size_t dropped = 0;
    for (std::size_t c = 0; c < 16; ++c) {
      const std::size_t at = stretch.FirstAt[c];
      if (at == StretchOnsets::kNone) continue;
      // With the channel's last note at 99, a first note at 100 is dropped and one at 101 stays.
      // Later notes were already measured against this one, dropped or not, so they need no second
      // look.
      if (seen[c] && static_cast<std::uint64_t>(stretch.Frames[at]) < last[c] + kClosest) {
        // Marked rather than erased, as erasing would shift the places FirstAt holds for other
        // channels.
        stretch.Frames[at] = -1;  // no onset, taken out below
        ++dropped;
      }
      seen[c] = true;
      last[c] = stretch.Last[c];
    }
    offsets[s + 1] = offsets[s] + stretch.Frames.size() - dropped;
  }
  std::vector<std::int64_t> onsets(offsets.back());
  // The offsets give each stretch a range of its own, so the copies never overlap.
  threads::RunSideBySide(stretches.size(), [&](std::size_t s) {
    std::copy_if(stretches[s].Frames.begin(), stretches[s].Frames.end(), onsets.begin() + static_cast<std::ptrdiff_t>(offsets[s]),
                 [](std::int64_t frame) { return frame >= 0; });
  }, threads);
  SortIfNeeded(onsets);
  return onsets;
}

ChosenTempo ChooseTempo(const TempoChoice& choice, std::span<const std::uint8_t> track, unsigned threads) {
  ChosenTempo chosen;
  switch (choice.Source) {
    case TempoSource::Frames:
      return chosen;
    case TempoSource::Fixed:
      chosen.Map = FixedTempoMap(choice.Bpm);
      chosen.Bpm = choice.Bpm;
      // 3600 frames a minute over four 16ths a beat: 150 BPM gives 6 frames.
      chosen.StepFrames = 900 / choice.Bpm;  // a 16th
      return chosen;
    case TempoSource::Auto:
      break;
  }
  const FoundTempo found = FindTempo(NoteOnsetsSideBySide(track, std::size_t{256} << 10, threads), threads);
  if (!found.Found) {
    chosen.NoneFound = true;
    return chosen;
  }
  // Step and tempo are those of the first segment; front() relies on a found tempo having at least
  // one.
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
