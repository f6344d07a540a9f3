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
#include "convert/commands/gym_commands.h"
#include "convert/analysis/psg_drums.h"
#include "convert/chips/chip_state.h"
#include "convert/options.h"
#include "convert/scan/register_shadow.h"
#include "convert/chips/sounding_notes.h"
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
// from the same commands.
struct ScanState {
  FmChannelTable Fm{};
  PsgChannelTable Psg{};
  std::uint8_t KeySlots = 0;
  bool DacEnabled = false;
  SoundingNotes Sounding;

  bool operator==(const ScanState&) const = default;
};

// Whether conversions in these states make the same events from the same
// commands, which may be so in states that differ in what no event reads
// (the key slots are set by each key write before they are read).
inline bool SameFuture(const ScanState& a, const ScanState& b) {
  for (std::size_t c = 0; c < a.Fm.size(); ++c)
    if (!SameFuture(a.Fm[c], b.Fm[c])) return false;
  for (std::size_t c = 0; c < a.Psg.size(); ++c)
    if (!SameFuture(a.Psg[c], b.Psg[c])) return false;
  return a.DacEnabled == b.DacEnabled && a.Sounding == b.Sounding;
}

struct FinishedTrack {
  midi::Track Track;  // closed with the end-of-track event
  std::string Fault;  // why it cannot be written; empty when it can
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
  // Hands the track's bytes to `drain` a piece at a time as they are made,
  // instead of keeping them all.
  void DrainTrackInto(midi::TrackDrain drain, std::size_t pieceBytes) { track_.DrainInto(std::move(drain), pieceBytes); }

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
  ScanState State() const { return {fm_, psg_, keySlots_, dacEnabled_, sounding_}; }
  void StartPiece();
  bool TakePiece(Conversion& piece);

  // Where each piece taken starts in the track, for passes over the
  // finished track that go a stretch at a time.
  std::span<const midi::TrackMark> PieceMarks() const { return marks_; }
  // With PSG drums: what the noise was at each noise note the track strikes, in order.
  std::span<const NoiseStrike> NoiseStrikes() const { return noiseStrikes_; }

  const Options& Settings() const { return options_; }
  const midi::Track& Events() const { return track_; }
  const FmChannelTable& FmChannels() const { return fm_; }
  const PsgChannelTable& PsgChannels() const { return psg_; }
  bool DacEnabled() const { return dacEnabled_; }
  std::uint8_t KeySlots() const { return keySlots_; }

 private:
  // Each handler takes the frames counted since the last event and returns
  // the count after its own events: 0 once it has sent one.
  std::int32_t HandleFmWrite(std::int32_t delta, std::uint8_t offset, std::uint8_t reg, std::uint8_t data);
  std::int32_t HandleKeyOnOff(std::int32_t delta, std::uint8_t data);
  void LatchFrequencyHigh(std::size_t channel, std::uint8_t data) { fm_[channel].FrequencyHigh = data; }
  std::int32_t WriteFrequencyLow(std::int32_t delta, std::size_t channel, std::uint8_t data);
  std::int32_t FollowFmPitch(std::int32_t delta, std::size_t channel);
  std::int32_t Restrike(std::int32_t delta, std::size_t channel);
  std::int32_t Bend(std::int32_t delta, std::size_t channel);
  std::int32_t HandleTotalLevel(std::int32_t delta, std::size_t channel, int slot, std::uint8_t data);
  std::int32_t HandleAlgorithm(std::int32_t delta, std::size_t channel, std::uint8_t data);
  std::int32_t HandleStereo(std::int32_t delta, std::size_t channel, std::uint8_t data);
  // `toneData` is the PSG byte of the command after a tone latch, which the
  // latch takes as the high bits of its period.
  std::int32_t HandlePsgWrite(std::int32_t delta, std::uint8_t data, std::uint8_t toneData);
  std::int32_t ToneLatch(std::int32_t delta, std::uint8_t data, std::uint8_t toneData);
  std::int32_t NoiseControl(std::int32_t delta, std::uint8_t data);
  std::int32_t Attenuation(std::int32_t delta, std::uint8_t data);
  // Starts, changes or ends the channel's note so that it sounds exactly
  // while the channel can be heard.
  std::int32_t SoundAudiblePsgNote(std::int32_t delta, std::size_t channel);
  // The velocity of a note the PSG channel strikes now; with dynamics, from
  // its attenuation, its expression set back to full first, `delta` frames
  // on (0 once it is sent).
  int StrikeVelocity(std::size_t channel, std::int32_t& delta);
  template <bool kFollowDac, bool kHandle>
  struct ScanSink;
  template <bool kFollowDac, bool kHandle>
  ScanReport ScanCommands(std::span<const std::uint8_t> commands);
  void AppendSetUpEvents();
  void EndSoundingNotes();

  static constexpr int kExpressionController = 11;
  static constexpr int kPsgNoiseMidiChannel = 13;

  // Every note event goes through these two, so that the notes sounding are known.
  void StrikeNote(std::int32_t delta, int channel, int note, int velocity = 127) {
    track_.AddMidiEvent(delta, midi::kNoteOn, channel, note, velocity);
    sounding_.Start(channel, note);
    if (options_.PsgDrums && channel == kPsgNoiseMidiChannel) noiseStrikes_.push_back({psg_[3].NoiseRate, psg_[3].White});
  }
  void ReleaseNote(std::int32_t delta, int channel, int note) {
    track_.AddMidiEvent(delta, midi::kNoteOff, channel, note, 0);
    sounding_.Stop(channel, note);
  }

  Options options_;
  FmChannelTable fm_{};
  PsgChannelTable psg_{};
  std::uint8_t keySlots_ = 0;
  bool dacEnabled_ = false;
  // Frames counted since the last event when the scan stopped.
  std::int32_t pendingFrames_ = 0;
  std::int64_t frames_ = 0;
  DacSampleFollower* dacSamples_ = nullptr;
  // The registers the scan hands to a handler, and with a sample follower
  // listening, to the follower too.
  static FmRegisterSet HandledFmRegisters(const Options& options);
  static FmRegisterSet FollowedFmRegisters(const Options& options);
  FmRegisterSet handledFm_;
  FmRegisterSet followedFm_;
  SoundingNotes sounding_;
  midi::Track track_;
  std::vector<midi::TrackMark> marks_;
  std::vector<NoiseStrike> noiseStrikes_;
  RegisterShadow* noted_ = nullptr;
  const std::uint8_t* logStart_ = nullptr;
};

}  // namespace velmora::convert
