// What each MIDI channel of a conversion plays, as a sequencer track name.
#pragma once

#include <string>

#include "convert/song_tags.h"
#include "midi/channel_tracks.h"

namespace velmora::convert {

// "FM 1" to "FM 6", "DAC drums", "PSG 1" to "PSG 3", "PSG noise", and
// "channel N" for the channels no chip channel plays on.
midi::ChannelNames ChannelTrackNames();

// The name of a split file's first track: the song title from the file's
// tags, else the input's file name.
std::string SongTrackName(const std::string& inputName, const SongTags& tags);

}  // namespace velmora::convert
