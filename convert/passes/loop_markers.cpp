/*
 * Plans the two loop markers at layout, at the frames where the run found the loop to start and
 * end, having asked for the loop through Wants.
 */
#include "convert/passes/loop_markers.h"

#include "convert/passes/song.h"

namespace velmora::convert {
namespace {

class LoopMarkers final : public Pass {
 public:
  bool RunsAt(Phase phase) const override { return phase == Phase::AtLayout; }
  Needs Wants() const override { return {.WholeTrack = true, .Loop = true}; }

  std::optional<Error> Run(Phase, Song& song, FilePlan& plan) override {
    // A song without a loop is no error: its file simply gets no markers.
    if (!song.Loop) return std::nullopt;
    plan.File.Markers.push_back({static_cast<std::uint64_t>(song.Loop->StartFrame), "loopStart"});
    plan.File.Markers.push_back({static_cast<std::uint64_t>(song.Loop->EndFrame), "loopEnd"});
    return std::nullopt;
  }
};

}  // namespace

PassPointer LoopMarkersPass(const Request& request) {
  if (!request.Options.LoopMarkers) return nullptr;
  return std::make_unique<LoopMarkers>();
}

}  // namespace velmora::convert
