#include "midi/timed_events.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "midi/event_bytes.h"
#include "threads/side_by_side.h"
#include "midi/track.h"

namespace velmora::midi {
namespace {

std::size_t MessageSize(std::uint8_t status) {
  if (status == 0xFF) return 3;  // the end of track: FF 2F 00
  return (status & 0xF0) == kProgramChange ? 2 : 3;
}

// One stretch of the track and the extra events that go into it: those
// from the time of the event before it up to the time of its last event.
struct Stretch {
  std::span<const std::uint8_t> Track;
  std::span<const TimedEvent> Events;
  std::uint64_t Time = 0;  // of the event before the stretch
  bool Closes = false;     // whether it holds the end of the track
  std::vector<std::uint8_t> Out;
  bool Damaged = false;
  bool TooLong = false;
};

void MergeStretch(Stretch& stretch) {
  const std::span<const std::uint8_t> track = stretch.Track;
  const std::span<const TimedEvent> events = stretch.Events;
  std::vector<std::uint8_t>& out = stretch.Out;
  out.reserve(track.size() + events.size() * 5);
  std::uint64_t last = stretch.Time;  // the time of the last event written
  auto appendDelta = [&](std::uint64_t time) {
    const std::uint64_t delta = time - last;
    if (delta > static_cast<std::uint64_t>(kMaxDelta)) stretch.TooLong = true;
    AppendVariableLength(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(delta, kMaxDelta)));
    last = time;
  };
  // The track's events are copied as they stand, a stretch at a time; only
  // an event right after inserted ones gets a new delta time.
  std::size_t next = 0;
  std::size_t copied = 0;  // the track's bytes before this are in the output
  std::size_t pos = 0;
  std::uint64_t time = stretch.Time;
  bool closed = false;
  const std::uint8_t* bytes = track.data();
  const std::size_t size = track.size();
  while (pos < size && !closed) {
    // Up to the next extra event, as fast as the bytes allow: most delta
    // times take one byte, and no channel event closes the track.
    const std::uint64_t until = next < events.size() ? events[next].Time : std::numeric_limits<std::uint64_t>::max();
    while (pos + 5 <= size && bytes[pos] < 0x80) {
      const std::uint8_t status = bytes[pos + 1];
      if (status < 0x80 || status == 0xFF || time + bytes[pos] > until) break;
      time += bytes[pos];
      last = time;
      pos += 1 + ((status & 0xF0) == kProgramChange ? 2 : 3);
    }
    if (pos >= size) break;
    const std::size_t eventStart = pos;
    std::uint32_t delta = 0;
    for (int length = 0;; ++length) {
      if (pos >= size || length == 4) {
        stretch.Damaged = true;
        return;
      }
      const std::uint8_t byte = track[pos++];
      delta = delta << 7 | (byte & 0x7Fu);
      if ((byte & 0x80) == 0) break;
    }
    const std::uint8_t status = pos < size ? track[pos] : 0;
    if (status < 0x80 || pos + MessageSize(status) > size) {
      stretch.Damaged = true;
      return;
    }
    time += delta;
    closed = status == 0xFF;
    const std::size_t messageEnd = pos + MessageSize(status);
    // Every extra event before this one, and all that are left when it
    // closes the track: those after it move the end of the track to them.
    const bool insert = next < events.size() && (events[next].Time < time || closed);
    if (insert) {
      out.insert(out.end(), track.begin() + static_cast<std::ptrdiff_t>(copied),
                 track.begin() + static_cast<std::ptrdiff_t>(eventStart));
      while (next < events.size() && (events[next].Time < time || closed)) {
        const TimedEvent& event = events[next++];
        appendDelta(event.Time);
        out.push_back(event.Status);
        out.push_back(event.Data1);
        if (MessageSize(event.Status) == 3) out.push_back(event.Data2);
      }
      appendDelta(std::max(time, last));
      out.insert(out.end(), track.begin() + static_cast<std::ptrdiff_t>(pos),
                 track.begin() + static_cast<std::ptrdiff_t>(messageEnd));
      copied = messageEnd;
    } else {
      last = time;
    }
    pos = messageEnd;
  }
  // Only the last stretch ends the track, and with its very last bytes; the
  // events of a stretch before it all come before its last event.
  if (closed != stretch.Closes || pos != size || (!closed && next != events.size())) {
    stretch.Damaged = true;
    return;
  }
  out.insert(out.end(), track.begin() + static_cast<std::ptrdiff_t>(copied), track.end());
}

// The stretches between the marks that lie in the track, in order; none
// when a mark is out of place.
std::vector<Stretch> Stretches(std::span<const std::uint8_t> track, std::span<const TimedEvent> events,
                               std::span<const TrackMark> marks) {
  std::vector<Stretch> stretches;
  std::size_t from = 0;
  std::uint64_t time = 0;
  auto eventsFrom = [&](std::uint64_t at) {
    return static_cast<std::size_t>(
        std::lower_bound(events.begin(), events.end(), at, [](const TimedEvent& e, std::uint64_t t) { return e.Time < t; }) -
        events.begin());
  };
  std::size_t firstEvent = 0;
  for (const TrackMark& mark : marks) {
    if (mark.Offset <= from || mark.Offset >= track.size() || mark.Time < time) return {};
    const std::size_t lastEvent = eventsFrom(mark.Time);
    stretches.push_back({track.subspan(from, mark.Offset - from), events.subspan(firstEvent, lastEvent - firstEvent), time,
                         false, {}, false, false});
    from = mark.Offset;
    time = mark.Time;
    firstEvent = lastEvent;
  }
  stretches.push_back({track.subspan(from), events.subspan(firstEvent), time, true, {}, false, false});
  return stretches;
}

}  // namespace

std::size_t MergedStretches::Size() const {
  std::size_t size = 0;
  for (const auto& stretch : Stretches) size += stretch.size();
  return size;
}

ByteBlocks MergedStretches::Blocks() const {
  ByteBlocks blocks;
  for (const auto& stretch : Stretches) {
    if (!stretch.empty()) blocks.emplace_back(stretch);
  }
  return blocks;
}

MergedStretches MergeTimedEventsInStretches(std::span<const std::uint8_t> track, std::span<const TimedEvent> events,
                                           std::span<const TrackMark> marks, unsigned threads) {
  std::vector<Stretch> stretches = Stretches(track, events, marks);
  if (stretches.empty()) return MergeTimedEventsInStretches(track, events);
  threads::RunSideBySide(stretches.size(), [&](std::size_t i) { MergeStretch(stretches[i]); }, threads);
  MergedStretches merged;
  for (const Stretch& stretch : stretches) {
    // A mark inside an event spoils its stretches, not the track.
    if (stretch.Damaged && stretches.size() > 1) return MergeTimedEventsInStretches(track, events);
    if (stretch.Damaged) {
      merged.Fault = {FaultKind::NotATrack, "the converted track is damaged and cannot take the drum hits"};
      return merged;
    }
    if (stretch.TooLong) {
      merged.Fault = {FaultKind::PauseTooLong, "a pause of 2^28 frames (over 51 days) or more, which a MIDI delta time cannot hold"};
      return merged;
    }
  }
  merged.Stretches.reserve(stretches.size());
  for (Stretch& stretch : stretches) merged.Stretches.push_back(std::move(stretch.Out));
  // A track's length is a 32-bit count.
  if (merged.Size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    merged.Stretches.clear();
    merged.Fault = {FaultKind::TrackTooLong, "with the drum hits, the track holds more than 2 GiB of MIDI events, more than one track can hold"};
  }
  return merged;
}

MergedTrack MergeTimedEvents(std::span<const std::uint8_t> track, std::span<const TimedEvent> events,
                             std::span<const TrackMark> marks, unsigned threads) {
  const MergedStretches stretches = MergeTimedEventsInStretches(track, events, marks, threads);
  MergedTrack merged;
  if (stretches.Fault) {
    merged.Fault = stretches.Fault;
    return merged;
  }
  std::vector<std::size_t> offsets;
  std::size_t size = 0;
  for (const auto& stretch : stretches.Stretches) {
    offsets.push_back(size);
    size += stretch.size();
  }
  merged.Storage = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(size, 1));
  std::uint8_t* out = merged.Storage.get();
  threads::RunSideBySide(stretches.Stretches.size(), [&](std::size_t i) {
    const auto& stretch = stretches.Stretches[i];
    if (!stretch.empty()) std::memcpy(out + offsets[i], stretch.data(), stretch.size());
  }, threads);
  merged.Bytes = {out, size};
  return merged;
}

}  // namespace velmora::midi
