// Walking a finished single track event by event, with absolute times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "midi/track.h"

namespace velmora::midi {

// One event of a single track as the readers below take it: its delta
// time, where its message starts and where the next event starts.
struct TrackEvent {
  enum class Kind { Channel, End, Broken } Is = Kind::Broken;
  std::uint32_t Delta = 0;
  std::size_t Message = 0;
  std::size_t Next = 0;
  bool Closes = false;  // an end of track that ends the bytes, as a closed track's does
};

// The event at `pos`: a channel message (note off or on, control or program
// change, pitch bend), the end of track, or bytes that are no such event.
[[gnu::always_inline]] inline TrackEvent ReadTrackEvent(std::span<const std::uint8_t> track, std::size_t pos) {
  TrackEvent event;
  for (int size = 0;; ++size) {
    if (pos >= track.size() || size == 4) return event;
    const std::uint8_t byte = track[pos++];
    event.Delta = event.Delta << 7 | (byte & 0x7Fu);
    if ((byte & 0x80) == 0) break;
  }
  if (pos >= track.size()) return event;
  event.Message = pos;
  const std::uint8_t status = track[pos];
  if (status == 0xFF) {
    event.Is = TrackEvent::Kind::End;
    event.Closes = pos + 3 == track.size() && track[pos + 1] == kEndOfTrackMeta && track[pos + 2] == 0;
    event.Next = track.size();
    return event;
  }
  const int kind = status & 0xF0;
  if (kind != kNoteOff && kind != kNoteOn && kind != kControlChange && kind != kProgramChange && kind != kPitchBend) {
    return event;
  }
  event.Next = pos + (kind == kProgramChange ? 2 : 3);
  if (event.Next > track.size()) return event;
  event.Is = TrackEvent::Kind::Channel;
  return event;
}

// Calls `onEvent(time, channel, message)` for every channel event of the
// closed track and sets `endTime` to the time of its end of track. Returns
// false when the bytes are not such a track.
template <typename OnEvent>
bool ReadSingleTrack(std::span<const std::uint8_t> track, std::uint64_t& endTime, OnEvent onEvent) {
  std::size_t pos = 0;
  std::uint64_t time = 0;
  while (pos < track.size()) {
    const TrackEvent event = ReadTrackEvent(track, pos);
    if (event.Is == TrackEvent::Kind::Broken) return false;
    time += event.Delta;
    if (event.Is == TrackEvent::Kind::End) {
      endTime = time;
      return event.Closes;
    }
    onEvent(time, track[event.Message] & 0x0F, track.subspan(event.Message, event.Next - event.Message));
    pos = event.Next;
  }
  return false;
}

// A stretch of a closed single track's whole events, for passes that go
// over the stretches side by side: its bytes and the time of the event
// before it.
struct TrackStretch {
  std::span<const std::uint8_t> Events;
  std::uint64_t Start = 0;
};

// The track cut after events about `stretchBytes` apart in one read, the
// last stretch ending with the end of track; `endTime` set to its time.
// Empty when the bytes are no closed track. The cut side by side below is
// held against it.
inline std::vector<TrackStretch> CutTrack(std::span<const std::uint8_t> track, std::size_t stretchBytes,
                                          std::uint64_t& endTime) {
  std::vector<TrackStretch> stretches(1);
  std::size_t from = 0;
  const bool read = ReadSingleTrack(track, endTime, [&](std::uint64_t time, int, auto message) {
    const auto end = static_cast<std::size_t>(message.data() + message.size() - track.data());
    if (end - from < stretchBytes) return;
    stretches.back().Events = track.subspan(from, end - from);
    stretches.push_back({{}, time});
    from = end;
  });
  if (!read) return {};
  stretches.back().Events = track.subspan(from);
  return stretches;
}

// The track cut into stretches of about `stretchBytes` as CutTrack cuts it,
// though not at the same events: each stretch's first event found and its
// events read side by side, then their times added up in order. The same
// stretches' bytes, times and end of track as CutTrack's at any cut; empty
// when the bytes are no closed track.
std::vector<TrackStretch> CutTrackSideBySide(std::span<const std::uint8_t> track, std::size_t stretchBytes,
                                             std::uint64_t& endTime);

}  // namespace velmora::midi
