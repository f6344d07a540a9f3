#include "convert/passes/psg_drums.h"

#include "convert/analysis/psg_drums.h"
#include "convert/passes/song.h"

namespace velmora::convert {
namespace {

class PsgDrums final : public Pass {
 public:
  bool RunsAt(Phase phase) const override { return phase == Phase::OnTrack || phase == Phase::AtLayout; }
  // After the drums from the samples, before the notes are settled: the
  // noise strikes are those of the scan's notes.
  int Rank() const override { return 10; }
  Needs Wants() const override { return {.WholeTrack = true}; }

  std::optional<Error> Run(Phase phase, Song& song, FilePlan& plan) override {
    if (phase == Phase::AtLayout) {
      plan.File.Names[kPsgDrumTrackChannel] = "PSG drums";
      plan.File.OnDrums |= 1u << kPsgDrumTrackChannel;
      return std::nullopt;
    }
    // A file of one track plays them on the drum channel itself.
    constexpr int kDrumChannel = 9;
    const int channel = song.Asked.FileLayout == midi::Layout::SingleTrack ? kDrumChannel : kPsgDrumTrackChannel;
    midi::TrackMessages* messages = song.Track.Messages();
    if (messages == nullptr) return song.Damaged("its PSG noise cannot be made drums");
    song.PsgDrumsHeard = PsgNoiseAsDrums(*messages, song.Scan.NoiseStrikes(), channel);
    return std::nullopt;
  }
};

}  // namespace

PassPointer PsgDrumsPass(const Request& request) {
  if (!request.Options.PsgDrums) return nullptr;
  return std::make_unique<PsgDrums>();
}

}  // namespace velmora::convert
