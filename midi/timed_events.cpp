#include "midi/timed_events.h"

#include "midi/event_bytes.h"
#include "midi/track.h"
#include "midi/track_reader.h"

namespace velmora::midi {
namespace {

constexpr std::uint8_t kEndOfTrack[] = {0xFF, kEndOfTrackMeta, 0x00};

std::size_t MessageSize(std::uint8_t status) { return (status & 0xF0) == kProgramChange ? 2 : 3; }

}  // namespace

MergedTrack MergeTimedEvents(std::span<const std::uint8_t> track, std::span<const TimedEvent> events) {
  MergedTrack merged;
  merged.Bytes.reserve(track.size() + events.size() * 5);
  std::uint64_t last = 0;
  bool tooLong = false;
  auto append = [&](std::uint64_t time, std::span<const std::uint8_t> message) {
    const std::uint64_t delta = time - last;
    if (delta > static_cast<std::uint64_t>(kMaxDelta)) tooLong = true;
    AppendVariableLength(merged.Bytes, static_cast<std::uint32_t>(delta > static_cast<std::uint64_t>(kMaxDelta)
                                                                      ? kMaxDelta
                                                                      : delta));
    merged.Bytes.insert(merged.Bytes.end(), message.begin(), message.end());
    last = time;
  };
  std::size_t next = 0;
  auto appendExtraUpTo = [&](std::uint64_t time, bool inclusive) {
    while (next < events.size() && (events[next].Time < time || (inclusive && events[next].Time == time))) {
      const TimedEvent& event = events[next++];
      const std::uint8_t bytes[3] = {event.Status, event.Data1, event.Data2};
      append(event.Time, std::span<const std::uint8_t>(bytes, MessageSize(event.Status)));
    }
  };
  std::uint64_t endTime = 0;
  const bool read = ReadSingleTrack(track, endTime, [&](std::uint64_t time, int, auto message) {
    appendExtraUpTo(time, false);
    append(time, message);
  });
  if (!read) {
    merged.Fault = "the converted track is damaged and cannot take the drum hits";
    merged.Bytes.clear();
    return merged;
  }
  appendExtraUpTo(endTime, true);
  appendExtraUpTo(UINT64_MAX, true);
  append(std::max(endTime, last), kEndOfTrack);
  if (tooLong) {
    merged.Fault = "a pause of 2^28 frames (over 51 days) or more, which a MIDI delta time cannot hold";
    merged.Bytes.clear();
  }
  return merged;
}

}  // namespace velmora::midi
