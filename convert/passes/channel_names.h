// What each MIDI channel of a conversion plays, as a sequencer track name.
#pragma once

#include "midi/channel_tracks.h"

namespace velmora::convert {

// "FM 1" to "FM 6", "DAC drums", "PSG 1" to "PSG 3", "PSG noise", and
// "channel N" for the channels no chip channel plays on.
midi::ChannelNames ChannelTrackNames();

}  // namespace velmora::convert
