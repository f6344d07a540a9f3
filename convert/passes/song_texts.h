// The song's names as texts for the first track of a split file.
#pragma once

#include <vector>

#include "convert/song_tags.h"
#include "midi/file_layout.h"

namespace velmora::convert {

// Each English name, else the Japanese one: the game, the system, the
// composer, the year, the ripper, the notes, and the publisher as copyright.
std::vector<midi::SongText> SongTexts(const SongTags& tags);

}  // namespace velmora::convert
