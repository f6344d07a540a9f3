// Notes as a listener hears them: a channel is heard as it stands once a
// frame's writes are done, not as each write leaves it on the way. A PSG
// period is written in two bytes, and a driver may end a note and strike it
// again within a frame: in a track of a tick a frame, such notes last no
// tick at all, or split one note in two.
#pragma once

#include "midi/track_messages.h"

namespace velmora::midi {

// Leaves out of the track every note that starts and ends at one tick, so
// that a key struck, ended and struck again at one tick is one note; every
// other event stands, at its time. A note ended and struck again at one
// tick, having sounded before it, is two notes: a repeat.
void SettleNotes(TrackMessages& track);

}  // namespace velmora::midi
