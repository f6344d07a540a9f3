#pragma once

#include <string>

namespace velmora::convert {

// What the log says of the song, where its file carries a tag.
struct SongTags {
  std::string Title;
  std::string Game;
};

}  // namespace velmora::convert
