#pragma once

#include <string>

namespace velmora::convert {

// What the log says of the song, where its file carries a tag: a VGM's GD3
// tag (English names, and Japanese ones beside them) or the extended GYM
// header. Each is empty where the file says nothing.
struct SongTags {
  std::string Title;
  std::string Game;
  std::string System;
  std::string Composer;
  std::string Date;       // as the tag gives it: "1992", "1992-03-27"
  std::string Ripper;     // who made the log
  std::string Notes;
  std::string Publisher;  // the GYM header's: the copyright holder
  std::string TitleJapanese, GameJapanese, SystemJapanese, ComposerJapanese;
};

}  // namespace velmora::convert
