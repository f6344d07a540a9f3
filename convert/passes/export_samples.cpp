/*
 * Encodes each sample of the song's kit at its own rate, names it by its drum key, and stages the
 * lot through StageFiles.
 */
#include "convert/passes/export_samples.h"

#include "convert/analysis/sample_files.h"
#include "convert/passes/song.h"

namespace velmora::convert {
namespace {

class ExportSamples final : public Pass {
 public:
  bool RunsAt(Phase phase) const override { return phase == Phase::AtStaging; }

  std::optional<Error> Run(Phase, Song& song, FilePlan& plan) override {
    const FolderExport& to = *song.Asked.ExportSamples;
    std::vector<std::string> names;
    std::vector<std::vector<std::uint8_t>> contents;
    for (std::size_t i = 0; i < song.Kit.Samples.size(); ++i) {
      names.push_back(SampleFileName(to.Song, song.Kit.Samples[i].Key, i + 1));
      contents.push_back(EncodeWav(song.Kit.Samples[i].Bytes, song.Kit.Samples[i].RateHz));
    }
    // The entry joins the plan before StageFiles fills it, so it is there even when staging
    // returns an error.
    StagedFiles& staged = plan.Staged.emplace_back();
    if (song.Made.Drums) staged.Written = &song.Made.Drums->Files;
    return StageFiles(to, names, contents, song.Asked.Out, staged);
  }
};

}  // namespace

PassPointer ExportSamplesPass(const Request& request) {
  // Without an export request Run would dereference an empty ExportSamples, so no pass is made
  // then, nor for another drum source.
  if (!request.ExportSamples || request.Options.Drums != DrumSource::Samples) return nullptr;
  return std::make_unique<ExportSamples>();
}

}  // namespace velmora::convert
