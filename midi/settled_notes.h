// Notes as a listener hears them: a channel is heard as it stands once a
// frame's writes are done, not as each write leaves it on the way. A PSG
// period is written in two bytes, and a driver may end a note and strike it
// again within a frame: in a track of a tick a frame, such notes last no
// tick at all, or split one note in two.
#pragma once

#include "midi/fault.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora::midi {

struct SettledTrack {
  std::vector<std::uint8_t> Bytes;  // closed with the end-of-track event
  midi::Fault Fault;                // why it cannot be written
};

// The closed track with every note that starts and ends at one tick left
// out, so that a key struck, ended and struck again at one tick is one note;
// every other event as it stands, at its time. A note ended and struck
// again at one tick, having sounded before it, is two notes: a repeat.
SettledTrack SettleNotes(std::span<const std::uint8_t> track);

}  // namespace velmora::midi
