// One conversion: made for one run with its options, fed the GYM command
// stream that every input format becomes, and finished into a track.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "convert/analysis/dac_sample_follower.h"
#include "convert/chips/chip_events.h"
#include "convert/chips/fm_chip.h"
#include "convert/chips/psg_chip.h"
#include "convert/commands/gym_commands.h"
#include "convert/options.h"
#include "convert/scan/register_shadow.h"
#include "midi/timed_events.h"
#include "midi/track.h"

namespace velmora::convert {

struct ScanReport {
  // Bytes at the end of the log that form no complete command.
  std::int64_t IgnoredTrailingBytes = 0;
  // Bytes that are no command, passed over without a meaning.
  std::int64_t SkippedBytes = 0;
};

// What the events of the next commands depend on besides the frames since
// the last event: two conversions in the same state make the same events
// from the same commands. The piece scan saves it where a piece starts and
// compares it where the piece is joined.
struct ScanState {
  FmChip::State Fm;
  PsgChip::State Psg;
  SoundingNotes Sounding;

  bool operator==(const ScanState&) const = default;
};

// Whether conversions in these states make the same events from the same
// commands, which may be so in states that differ in what no event reads.
inline bool SameFuture(const ScanState& a, const ScanState& b) {
  // Naming every field: one added fails to build here until it is compared.
  const auto& [fm, psg, sounding] = a;
  return SameFuture(fm, b.Fm) && SameFuture(psg, b.Psg) && sounding == b.Sounding;
}

struct FinishedTrack {
  midi::Track Track;  // closed with the end-of-track event
  midi::Fault Fault;  // why it cannot be written
};

class Conversion {
 public:
  // Opens the track with the 56 set-up events.
  explicit Conversion(const Options& options);

  // A conversion that makes a piece of another's track: no set-up events.
  struct Piece {};
  Conversion(const Options& options, Piece);

  // Walks the command stream once, counting frames and handing every
  // register write to its handler. Stops at the last complete command.
  ScanReport ScanGymLog(std::span<const std::uint8_t> commands);

  // Hands every DAC write and enable write to `follower` as the log is
  // scanned; it must outlive the scan.
  void FollowDacSamples(DacSampleFollower& follower) { dacSamples_ = &follower; }
  DacSampleFollower* DacSamples() const { return dacSamples_; }
  // Scans as ScanGymLog does, but only for the sample follower and the
  // frames: no handler is called and no event made. The writes a handler
  // would read are noted in `shadow`, when there is one, at their offsets
  // from `logStart`.
  ScanReport ListenGymLog(std::span<const std::uint8_t> commands);
  void NoteWrites(RegisterShadow* shadow, const std::uint8_t* logStart) {
    noted_ = shadow;
    logStart_ = logStart;
  }

  // The frames scanned so far: where the log ends once it is scanned.
  std::int64_t Frames() const { return frames_; }

  // Makes room for the events of a log of `logBytes` bytes.
  void ReserveFor(std::size_t logBytes);
  // Hands the track's bytes to `drain` a chunk at a time as they are made,
  // instead of keeping them all.
  void DrainTrackInto(midi::TrackDrain drain, std::size_t chunkBytes) { events_.Track.DrainInto(std::move(drain), chunkBytes); }

  // Ends the notes still sounding where the log ends, then closes the track;
  // the conversion is spent afterwards.
  FinishedTrack Finish();

  // For a log scanned in pieces side by side: the state now; forgetting the
  // events and frames so far but keeping the state, so that what follows is
  // a piece to go after another conversion's events; and taking such a piece
  // made from this conversion's state, with its state and its sample
  // follower's finds. TakePiece changes nothing and returns false when the
  // piece cannot follow directly (it failed, or the pause before its first
  // event is too long).
  ScanState State() const { return {fm_.Now(), psg_.Now(), events_.Sounding}; }
  void Restore(const ScanState& state);
  void StartPiece();
  bool TakePiece(Conversion& piece);

  // Where each piece taken starts in the track, for passes over the
  // finished track that go a stretch at a time.
  std::span<const midi::TrackMark> PieceMarks() const { return marks_; }
  // With PSG drums: what the noise was at each noise note the track strikes, in order.
  std::span<const NoiseStrike> NoiseStrikes() const { return events_.NoiseStrikes; }
  // With dynamics: how long each PSG tone channel sounded at each level, counted to the end once finished.
  const PsgLevels& PsgLevelFrames() const { return events_.Levels; }

  const Options& MadeWith() const { return options_; }
  const midi::Track& Events() const { return events_.Track; }
  const FmChannelTable& FmChannels() const { return fm_.Now().Channels; }
  const PsgChannelTable& PsgChannels() const { return psg_.Now().Channels; }
  bool DacEnabled() const { return fm_.Now().DacEnabled; }
  std::uint8_t KeySlots() const { return fm_.Now().KeySlots; }

 private:
  template <bool kFollowDac, bool kHandle>
  struct ScanSink;
  template <bool kFollowDac, bool kHandle>
  ScanReport ScanCommands(std::span<const std::uint8_t> commands);
  void AppendSetUpEvents();
  void EndSoundingNotes();

  Options options_;
  FmChip fm_;
  PsgChip psg_;
  ChipEvents events_;
  std::int64_t frames_ = 0;
  DacSampleFollower* dacSamples_ = nullptr;
  // The registers the scan hands to a handler, and with a sample follower
  // listening, to the follower too.
  static FmRegisterSet HandledFmRegisters(const Options& options);
  static FmRegisterSet FollowedFmRegisters(const Options& options);
  FmRegisterSet handledFm_;
  FmRegisterSet followedFm_;
  std::vector<midi::TrackMark> marks_;
  RegisterShadow* noted_ = nullptr;
  const std::uint8_t* logStart_ = nullptr;
};

}  // namespace velmora::convert
