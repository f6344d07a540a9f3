/*
 * Hands the track's messages to the note settling in the track phase, when the options ask for it;
 * the pass keeps no state of its own.
 */
#include "convert/passes/settled_notes.h"

#include "convert/passes/song.h"
#include "midi/settled_notes.h"

namespace velmora::convert {
namespace {

class SettledNotes final : public Pass {
 public:
  bool RunsAt(Phase phase) const override { return phase == Phase::OnTrack; }
  int Rank() const override { return 20; }
  Needs Wants() const override { return {.WholeTrack = true}; }

  std::optional<Error> Run(Phase, Song& song, FilePlan&) override {
    midi::TrackMessages* messages = song.Track.Messages();
    // Null means the track cannot be had as messages, which ends the pass with an error instead of
    // silently leaving the notes unsettled.
    if (messages == nullptr) return song.Damaged("its notes cannot be settled");
    midi::SettleNotes(*messages);
    return std::nullopt;
  }
};

}  // namespace

PassPointer SettledNotesPass(const Request& request) {
  if (!request.Options.SettledNotes) return nullptr;
  return std::make_unique<SettledNotes>();
}

}  // namespace velmora::convert
