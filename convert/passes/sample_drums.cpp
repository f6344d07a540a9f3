#include "convert/passes/sample_drums.h"

#include "convert/analysis/dac_sample_follower.h"
#include "convert/analysis/drum_keys.h"
#include "convert/passes/song.h"
#include "midi/timed_events.h"

namespace velmora::convert {
namespace {

class SampleDrums final : public Pass {
 public:
  bool RunsAt(Phase phase) const override { return phase == Phase::InScan || phase == Phase::OnTrack; }

  std::optional<Error> Run(Phase phase, Song& song, FilePlan&) override {
    if (phase == Phase::InScan) {
      song.Scan.FollowDacSamples(follower_);
      return std::nullopt;
    }
    return Merge(song);
  }

 private:
  // The kit made of the samples heard, and its hits merged into the track.
  std::optional<Error> Merge(Song& song) {
    follower_.AddStreamedSamples(song.Log.Streams);
    song.Log.Streams = {};
    song.Kit = follower_.Finish(song.Scan.Frames(), song.Asked.Threads, song.Asked.Sounds);
    song.Made.Drums = DrumSummary{song.Kit.Samples.size(), song.Kit.Hits.size(), {}};
    if (song.Kit.Hits.empty()) return std::nullopt;
    if (!song.Streamed) {
      return song.CannotHold(
          song.Track.Take(midi::MergeTimedEvents(song.Track.Bytes(), DrumHitEvents(song.Kit), song.Scan.PieceMarks(),
                                                 song.Asked.Threads)));
    }
    // The track written whole beside its place, after the room left for its
    // header: read back, merged a stretch at a time, and written over
    // itself. The merged track only adds events, so it covers all the bytes
    // there were.
    midi::ReadBackBytes track;
    midi::WriteResult read =
        song.Written.ReadBack(midi::kSingleTrackHeadBytes, static_cast<std::size_t>(song.StreamedLength), track);
    if (!read.Succeeded()) return WriteError(std::move(read));
    const midi::MergedStretches merged =
        midi::MergeTimedEventsInStretches(track.Bytes(), DrumHitEvents(song.Kit), song.Scan.PieceMarks(), song.Asked.Threads);
    if (merged.Fault) return song.CannotHold(merged.Fault);
    song.StreamedLength = merged.Size();
    return WriteError(song.Written.WriteAt(midi::kSingleTrackHeadBytes, merged.Blocks()));
  }

  DacSampleFollower follower_;
};

}  // namespace

PassPointer SampleDrumsPass(const Request& request) {
  if (request.Options.Drums != DrumSource::Samples) return nullptr;
  return std::make_unique<SampleDrums>();
}

}  // namespace velmora::convert
