// Channel events placed by their absolute time rather than by a delta, for
// the passes that find events after the track is finished (the drum hits of
// the DAC samples), and their merge into a finished track.
#pragma once

#include "midi/fault.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "midi/destination.h"

namespace velmora::midi {

struct TimedEvent {
  std::uint64_t Time = 0;  // ticks from the start of the track
  std::uint8_t Status = 0;
  std::uint8_t Data1 = 0;
  std::uint8_t Data2 = 0;
};

struct MergedTrack {
  std::span<const std::uint8_t> Bytes;  // closed with the end-of-track event
  midi::Fault Fault;                    // why it cannot be written
  // Where the bytes are held: filled a stretch at a time side by side, and
  // never cleared first.
  std::unique_ptr<std::uint8_t[]> Storage;
};

// The merged track as the stretches it was merged in, each in a buffer of
// its own: what a file is written from without joining them first.
struct MergedStretches {
  std::vector<std::vector<std::uint8_t>> Stretches;  // in order, the last closed with the end-of-track event
  midi::Fault Fault;                                 // why it cannot be written
  std::size_t Size() const;
  ByteBlocks Blocks() const;
};

// A place in a track where an event starts, and the time of the event before it.
struct TrackMark {
  std::size_t Offset = 0;
  std::uint64_t Time = 0;
};

// Merges `events`, sorted by time, into the closed track: every event of
// either keeps its absolute time, the track's own events come first at equal
// times, and the track ends where the later of the two ends. The stretches
// between `marks` (in order) are merged side by side.
// At most `threads` work at once (0: one for each usable processor).
MergedTrack MergeTimedEvents(std::span<const std::uint8_t> track, std::span<const TimedEvent> events,
                             std::span<const TrackMark> marks = {}, unsigned threads = 0);
// The same merge, left in its stretches.
MergedStretches MergeTimedEventsInStretches(std::span<const std::uint8_t> track, std::span<const TimedEvent> events,
                                           std::span<const TrackMark> marks = {}, unsigned threads = 0);

}  // namespace velmora::midi
