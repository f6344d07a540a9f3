#include "midi/track_reader.h"

#include <algorithm>

#include "threads/side_by_side.h"

namespace velmora::midi {
namespace {

// How far past a part's first byte its first event is looked for, and how
// many events it must read as a track's events before it is taken as one:
// every event is at most seven bytes, and bytes read out of step with the
// events break the rules within an event or two.
constexpr std::size_t kFirstEventReach = 64;
constexpr int kEventsThatConfirm = 8;

// Whether the event at `pos` is as this program writes them: a delta time
// after the last data byte of an event before it, data bytes below 0x80.
bool LooksLikeAnEvent(std::span<const std::uint8_t> track, std::size_t pos) {
  if (pos == 0 || track[pos - 1] >= 0x80) return false;
  for (int read = 0; read < kEventsThatConfirm; ++read) {
    const TrackEvent event = ReadTrackEvent(track, pos);
    if (event.Is == TrackEvent::Kind::End) return event.Closes;
    if (event.Is == TrackEvent::Kind::Broken) return false;
    for (std::size_t data = event.Message + 1; data < event.Next; ++data) {
      if (track[data] >= 0x80) return false;
    }
    pos = event.Next;
  }
  return true;
}

// The events from `from` up to the first that starts at or after `until`, or
// up to the end of track.
struct ReadPart {
  std::size_t From = 0;
  std::size_t To = 0;          // where the next part's events start
  std::uint64_t Frames = 0;    // the delta times added up
  bool Broken = false;
  bool Ended = false;          // the end of track read, and it closes the track
};

ReadPart ReadEventsUpTo(std::span<const std::uint8_t> track, std::size_t from, std::size_t until) {
  ReadPart part{from, from};
  std::size_t pos = from;
  while (pos < until && pos < track.size()) {
    const TrackEvent event = ReadTrackEvent(track, pos);
    if (event.Is == TrackEvent::Kind::Broken || (event.Is == TrackEvent::Kind::End && !event.Closes)) {
      part.Broken = true;
      return part;
    }
    part.Frames += event.Delta;
    pos = event.Next;
    if (event.Is == TrackEvent::Kind::End) part.Ended = true;
  }
  part.To = pos;
  return part;
}

}  // namespace

std::vector<TrackStretch> CutTrackSideBySide(std::span<const std::uint8_t> track, std::size_t stretchBytes,
                                             std::uint64_t& endTime) {
  stretchBytes = std::max<std::size_t>(stretchBytes, 1);
  const std::size_t count = std::max<std::size_t>(1, track.size() / stretchBytes);
  auto boundary = [&](std::size_t k) { return k == count ? track.size() : k * (track.size() / count); };
  // Each part from the first event found after its first byte; the first
  // part's starts the track.
  std::vector<ReadPart> parts(count);
  threads::RunSideBySide(count, [&](std::size_t k) {
    std::size_t from = boundary(k);
    if (k > 0) {
      const std::size_t reach = std::min(track.size(), from + kFirstEventReach);
      while (from < reach && !LooksLikeAnEvent(track, from)) ++from;
      if (from == reach) {
        parts[k] = {from, from, 0, true};
        return;
      }
    }
    parts[k] = ReadEventsUpTo(track, from, boundary(k + 1));
  });

  // In order: a part is taken where the events before it end at its first
  // event; where they do not, its events are read again from there.
  std::vector<TrackStretch> stretches;
  std::size_t pos = 0;
  std::uint64_t time = 0;
  bool ended = false;
  for (std::size_t k = 0; k < count && !ended; ++k) {
    ReadPart part = parts[k];
    if (part.From != pos || part.Broken) part = ReadEventsUpTo(track, pos, boundary(k + 1));
    if (part.Broken) return {};
    if (part.To > pos) stretches.push_back({track.subspan(pos, part.To - pos), time});
    time += part.Frames;
    pos = part.To;
    ended = part.Ended;
  }
  if (!ended) return {};
  endTime = time;
  return stretches;
}

}  // namespace velmora::midi
