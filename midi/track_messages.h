// A closed single track as a list of its channel messages at their times,
// for the passes that change a few of them and write the track again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "midi/large_buffer_allocator.h"

namespace velmora::midi {

struct TimedMessage {
  std::uint64_t Time = 0;  // ticks from the start of the track
  std::array<std::uint8_t, 3> Message{};
  std::uint8_t Size = 0;
  bool Kept = true;  // written again
};

// Millions of them on a long log: taken in huge pages, as the track's bytes are.
using TimedMessages = std::vector<TimedMessage, LargeBufferAllocator<TimedMessage>>;

struct TrackMessages {
  TimedMessages Messages;
  std::uint64_t End = 0;  // the time of the end of track
  bool Read = false;      // false when the bytes are no closed track
};

TrackMessages ReadTrackMessages(std::span<const std::uint8_t> track);

// A message to go in before the one at `Before` (the track's size: at its end).
struct InsertedMessage {
  std::size_t Before = 0;
  TimedMessage Message;
};

// Puts `inserts`, in order of `Before`, into `messages` in one pass from the
// back: a few among millions move the track once.
void InsertMessages(TimedMessages& messages, std::span<const InsertedMessage> inserts);

// The closed track of the messages kept, in order; `tooLong` is set when a
// pause between two of them is longer than a delta time holds.
std::vector<std::uint8_t> WriteTrackMessages(const TrackMessages& track, bool& tooLong);

}  // namespace velmora::midi
