/*
 * Turns a song's tags into labelled text entries in a fixed order, skipping the empty ones.
 */
#include "convert/passes/song_texts.h"

namespace velmora::convert {

std::vector<midi::SongText> SongTexts(const SongTags& tags) {
  std::vector<midi::SongText> texts;
  // The label is added only after the empty test, so a missing tag never leaves a bare "Year: "
  // behind.
  auto add = [&](const char* what, const std::string& english, const std::string& japanese) {
    const std::string& text = english.empty() ? japanese : english;
    if (!text.empty()) texts.push_back({0x01, what + text});
  };
  add("Game: ", tags.Game, tags.GameJapanese);
  add("System: ", tags.System, tags.SystemJapanese);
  add("Composer: ", tags.Composer, tags.ComposerJapanese);
  add("Year: ", tags.Date, {});
  add("Ripped by: ", tags.Ripper, {});
  add("Notes: ", tags.Notes, {});
  if (!tags.Publisher.empty()) texts.push_back({0x02, tags.Publisher});
  return texts;
}

}  // namespace velmora::convert
