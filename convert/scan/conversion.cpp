#include "convert/scan/conversion.h"

#include <algorithm>
#include <utility>

namespace velmora::convert {
namespace {

constexpr int kPanController = 10;
constexpr int kVolumeController = 7;
constexpr int kParameterNumberHigh = 101;
constexpr int kParameterNumberLow = 100;
constexpr int kDataEntryHigh = 6;
constexpr int kDataEntryLow = 38;

// The set-up events take 212 bytes; no command makes more than 5.5 track
// bytes per log byte, so with this room the track is never copied while it
// grows, and untouched room costs no memory.
constexpr std::size_t kSetUpBytes = 212;
constexpr std::size_t kTrackBytesPerLogByte = 6;

}  // namespace

Conversion::Conversion(const Options& options)
    : options_(options), handledFm_(HandledFmRegisters(options)), followedFm_(FollowedFmRegisters(options)) {
  AppendSetUpEvents();
}

Conversion::Conversion(const Options& options, Piece)
    : options_(options), handledFm_(HandledFmRegisters(options)), followedFm_(FollowedFmRegisters(options)) {}

void Conversion::StartPiece() {
  if (dacSamples_ != nullptr) dacSamples_->StartPiece(frames_);
  track_.Clear();
  noiseStrikes_.clear();
  pendingFrames_ = 0;
  frames_ = 0;
}

bool Conversion::TakePiece(Conversion& piece) {
  const midi::Track& events = piece.track_;
  if (events.Fault() != midi::TrackFault::None || events.Length() != events.Size()) return false;
  if (events.Size() > 0) {
    // Offsets from the track's start, drained or not: a track written as it
    // is made can be read back and gone over again too.
    const midi::TrackMark mark{static_cast<std::size_t>(track_.Length()),
                               static_cast<std::uint64_t>(frames_ - pendingFrames_)};
    if (!track_.AppendFollowing(events.Bytes(), pendingFrames_)) return false;
    // Only where the frames since the last event are counted.
    if (pendingFrames_ <= midi::kMaxDelta) marks_.push_back(mark);
    pendingFrames_ = piece.pendingFrames_;
  } else {
    // The scan's own count stops one past the longest delta; so does this.
    pendingFrames_ = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{pendingFrames_} + piece.pendingFrames_, midi::kMaxDelta + 1));
  }
  if (dacSamples_ != nullptr && piece.dacSamples_ != nullptr) dacSamples_->TakePiece(*piece.dacSamples_, frames_);
  noiseStrikes_.insert(noiseStrikes_.end(), piece.noiseStrikes_.begin(), piece.noiseStrikes_.end());
  frames_ += piece.frames_;
  fm_ = piece.fm_;
  psg_ = piece.psg_;
  keySlots_ = piece.keySlots_;
  dacEnabled_ = piece.dacEnabled_;
  sounding_ = piece.sounding_;
  return true;
}

void Conversion::AppendSetUpEvents() {
  using midi::kControlChange;
  using midi::kProgramChange;
  for (int channel = 0; channel <= 8; ++channel) track_.AddMidiEvent(0, kControlChange, channel, kPanController, 63);
  for (int channel = 0; channel <= 8; ++channel) track_.AddMidiEvent(0, kProgramChange, channel, 87);
  // With dynamics, the notes carry the song's levels and the mix is the musician's.
  const int fmVolume = options_.Dynamics ? 100 : 112, psgVolume = options_.Dynamics ? 100 : 127;
  for (int channel = 0; channel <= 8; ++channel) {
    track_.AddMidiEvent(0, kControlChange, channel, kVolumeController, fmVolume);
  }
  // Pitch-bend sensitivity of 64 semitones, which the pitch follower scales to.
  // A range of one's own is set up in full, as every synth reads it: the
  // parameter's two bytes, its value, then the null parameter, so that no
  // later data entry changes it.
  for (int channel = 0; channel <= 8; ++channel) {
    track_.AddMidiEvent(0, kControlChange, channel, kParameterNumberHigh, 0);
    if (options_.BendRange > 0) track_.AddMidiEvent(0, kControlChange, channel, kParameterNumberLow, 0);
    track_.AddMidiEvent(0, kControlChange, channel, kDataEntryHigh, options_.BendRange > 0 ? options_.BendRange : 64);
    if (options_.BendRange > 0) {
      track_.AddMidiEvent(0, kControlChange, channel, kDataEntryLow, 0);
      track_.AddMidiEvent(0, kControlChange, channel, kParameterNumberHigh, 127);
      track_.AddMidiEvent(0, kControlChange, channel, kParameterNumberLow, 127);
    }
  }
  for (int channel = 10; channel <= 13; ++channel) {
    track_.AddMidiEvent(0, kControlChange, channel, kPanController, 63);
  }
  for (int channel = 10; channel <= 12; ++channel) track_.AddMidiEvent(0, kProgramChange, channel, 80);
  for (int channel = 10; channel <= 13; ++channel) {
    track_.AddMidiEvent(0, kControlChange, channel, kVolumeController, psgVolume);
  }
}

void Conversion::ReserveFor(std::size_t logBytes) {
  track_.Reserve(kSetUpBytes + logBytes * kTrackBytesPerLogByte + 64);
}

void Conversion::EndSoundingNotes() {
  // The first note off carries the frames since the last event, so that the
  // notes last until the log ends; a pause too long for one delta time is cut
  // to the longest there is rather than failing the whole file.
  std::int32_t delta = std::min(pendingFrames_, midi::kMaxDelta);
  sounding_.ForEach([&](int channel, int note) {
    track_.AddMidiEvent(delta, midi::kNoteOff, channel, note, 0);
    delta = 0;
  });
  sounding_ = SoundingNotes{};
  pendingFrames_ = 0;
}

FinishedTrack Conversion::Finish() {
  EndSoundingNotes();
  FinishedTrack finished;
  finished.Fault = midi::FinishTrack(track_);
  finished.Track = std::move(track_);
  return finished;
}

}  // namespace velmora::convert
