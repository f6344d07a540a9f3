// Walking a finished single track event by event, with absolute times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "midi/track.h"

namespace velmora::midi {

// Calls `onEvent(time, channel, message)` for every channel event of the
// closed track and sets `endTime` to the time of its end of track. Returns
// false when the bytes are not such a track.
template <typename OnEvent>
bool ReadSingleTrack(std::span<const std::uint8_t> track, std::uint64_t& endTime, OnEvent onEvent) {
  std::size_t pos = 0;
  std::uint64_t time = 0;
  while (pos < track.size()) {
    std::uint32_t delta = 0;
    for (int size = 0;; ++size) {
      if (pos >= track.size() || size == 4) return false;
      const std::uint8_t byte = track[pos++];
      delta = delta << 7 | (byte & 0x7Fu);
      if ((byte & 0x80) == 0) break;
    }
    time += delta;
    if (pos >= track.size()) return false;
    const std::uint8_t status = track[pos];
    if (status == 0xFF) {
      const bool closes = pos + 3 == track.size() && track[pos + 1] == kEndOfTrackMeta && track[pos + 2] == 0;
      endTime = time;
      return closes;
    }
    const int kind = status & 0xF0;
    if (kind != kNoteOff && kind != kNoteOn && kind != kControlChange && kind != kProgramChange && kind != kPitchBend) {
      return false;
    }
    const std::size_t size = kind == kProgramChange ? 2 : 3;
    if (pos + size > track.size()) return false;
    onEvent(time, status & 0x0F, track.subspan(pos, size));
    pos += size;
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

// The track cut after events about `stretchBytes` apart, the last stretch
// ending with the end of track; `endTime` set to its time. Empty when the
// bytes are no closed track.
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

}  // namespace velmora::midi
