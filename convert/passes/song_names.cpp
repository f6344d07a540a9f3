#include "convert/passes/song_names.h"

#include "convert/passes/channel_names.h"
#include "convert/passes/song.h"
#include "convert/passes/song_texts.h"

namespace velmora::convert {
namespace {

class SongNames final : public Pass {
 public:
  bool RunsAt(Phase phase) const override { return phase == Phase::AtLayout; }

  std::optional<Error> Run(Phase, Song& song, FilePlan& plan) override {
    // With the song's names, a title given only in Japanese names it too.
    SongTags named = song.Made.Tags;
    if (named.Title.empty()) named.Title = named.TitleJapanese;
    plan.File.Title = SongTrackName(song.InputName, named);
    plan.File.Texts = SongTexts(named);
    return std::nullopt;
  }
};

}  // namespace

PassPointer SongNamesPass(const Request& request) {
  if (!request.Options.SongNames) return nullptr;
  return std::make_unique<SongNames>();
}

}  // namespace velmora::convert
