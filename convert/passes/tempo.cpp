/*
 * Chooses a tempo from the track's bytes and puts its map in the file plan, with a summary in the
 * outcome. When the tempo source is the frames themselves, no pass is made.
 */
#include "convert/passes/tempo.h"

#include "convert/passes/song.h"
#include "convert/passes/tempo_choice.h"

namespace velmora::convert {
namespace {

class Tempo final : public Pass {
 public:
  explicit Tempo(const TempoChoice& choice) : choice_(choice) {}
  bool RunsAt(Phase phase) const override { return phase == Phase::OnTimedTrack; }
  Needs Wants() const override { return {.WholeTrack = true}; }

  std::optional<Error> Run(Phase, Song& song, FilePlan& plan) override {
    ChosenTempo chosen = ChooseTempo(choice_, song.Track.Bytes(), song.Asked.Threads);
    if (chosen.NoneFound) song.Warn("no steady step stands out in its notes, so it keeps the timing of its frames");
    // The summary is made only with a map, while the plan's tempo is assigned either way, so
    // without one it ends up empty.
    if (chosen.Map) {
      song.Made.Tempo = TempoSummary{chosen.Bpm, chosen.StepFrames, chosen.Changes, chosen.Finest, chosen.Pickup};
    }
    plan.File.Tempo = std::move(chosen.Map);
    return std::nullopt;
  }

 private:
  TempoChoice choice_;
};

}  // namespace

PassPointer TempoPass(const Request& request) {
  if (request.Options.Tempo.Source == TempoSource::Frames) return nullptr;
  return std::make_unique<Tempo>(request.Options.Tempo);
}

}  // namespace velmora::convert
