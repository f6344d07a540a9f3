/*
 * Encodes each voice found in the song, names it by its channel and program, and stages the
 * results in one batch through StageFiles, whose error, if any, becomes the pass's own.
 */
#include "convert/passes/export_instruments.h"

#include "convert/analysis/instrument_files.h"
#include "convert/analysis/voice_sound.h"
#include "convert/passes/song.h"

namespace velmora::convert {
namespace {

class ExportInstruments final : public Pass {
 public:
  bool RunsAt(Phase phase) const override { return phase == Phase::AtStaging; }
  Needs Wants() const override { return {.Voices = true}; }

  std::optional<Error> Run(Phase, Song& song, FilePlan& plan) override {
    const FolderExport& to = *song.Asked.ExportInstruments;
    const GmVoices& voices = song.Voices;
    std::vector<std::string> names;
    std::vector<std::vector<std::uint8_t>> contents;
    for (std::size_t i = 0; i < voices.Found.Voices.size(); ++i) {
      // Channels and Programs run parallel to Found.Voices, so one index serves all three; numbers
      // start at 1, voice 0 being passed as 1.
      names.push_back(InstrumentFileName(to.Song, voices.Channels[i], ProgramName(voices.Programs[i]), i + 1));
      const auto tfi = EncodeTfi(voices.Found.Voices[i]);
      contents.emplace_back(tfi.begin(), tfi.end());
    }
    StagedFiles& staged = plan.Staged.emplace_back();
    if (song.Made.Voices) staged.Written = &song.Made.Voices->Files;
    return StageFiles(to, names, contents, song.Asked.Out, staged);
  }
};

}  // namespace

PassPointer ExportInstrumentsPass(const Request& request) {
  // The file names use the voices' programs, hence the second condition; the first lets Run
  // dereference ExportInstruments unchecked.
  if (!request.ExportInstruments || !request.Options.GmPrograms) return nullptr;
  return std::make_unique<ExportInstruments>();
}

}  // namespace velmora::convert
