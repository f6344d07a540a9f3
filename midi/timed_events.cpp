#include "midi/timed_events.h"

#include <algorithm>
#include <limits>

#include "midi/event_bytes.h"
#include "midi/track.h"

namespace velmora::midi {
namespace {

std::size_t MessageSize(std::uint8_t status) {
  if (status == 0xFF) return 3;  // the end of track: FF 2F 00
  return (status & 0xF0) == kProgramChange ? 2 : 3;
}

}  // namespace

MergedTrack MergeTimedEvents(std::span<const std::uint8_t> track, std::span<const TimedEvent> events) {
  MergedTrack merged;
  auto damaged = [&] {
    merged.Fault = "the converted track is damaged and cannot take the drum hits";
    merged.Bytes.clear();
    return merged;
  };
  merged.Bytes.reserve(track.size() + events.size() * 5);
  std::vector<std::uint8_t>& out = merged.Bytes;
  std::uint64_t last = 0;  // the time of the last event written
  bool tooLong = false;
  auto appendDelta = [&](std::uint64_t time) {
    const std::uint64_t delta = time - last;
    if (delta > static_cast<std::uint64_t>(kMaxDelta)) tooLong = true;
    AppendVariableLength(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(delta, kMaxDelta)));
    last = time;
  };
  // The track's events are copied as they stand, a stretch at a time; only
  // an event right after inserted ones gets a new delta time.
  std::size_t next = 0;
  std::size_t copied = 0;  // the track's bytes before this are in the output
  std::size_t pos = 0;
  std::uint64_t time = 0;
  bool closed = false;
  const std::uint8_t* bytes = track.data();
  const std::size_t size = track.size();
  while (pos < size && !closed) {
    // The stretch up to the next extra event, as fast as the bytes allow:
    // most delta times take one byte, and no channel event closes the track.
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
    for (int size = 0;; ++size) {
      if (pos >= track.size() || size == 4) return damaged();
      const std::uint8_t byte = track[pos++];
      delta = delta << 7 | (byte & 0x7Fu);
      if ((byte & 0x80) == 0) break;
    }
    if (pos >= track.size()) return damaged();
    time += delta;
    const std::uint8_t status = track[pos];
    closed = status == 0xFF;
    if (status < 0x80 || pos + MessageSize(status) > track.size()) return damaged();
    const std::size_t messageEnd = pos + MessageSize(status);
    // Every extra event before this one, and at its time too when it closes the track.
    const bool insert = next < events.size() && (events[next].Time < time || (closed && events[next].Time <= time));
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
  if (!closed || pos != track.size()) return damaged();
  out.insert(out.end(), track.begin() + static_cast<std::ptrdiff_t>(copied), track.end());
  if (tooLong) {
    merged.Fault = "a pause of 2^28 frames (over 51 days) or more, which a MIDI delta time cannot hold";
    merged.Bytes.clear();
  }
  return merged;
}

}  // namespace velmora::midi
