#include "convert/scan/conversion.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

#include "midi/channel_tracks.h"

namespace velmora::convert {
namespace {

// The set-up events take 212 bytes; no command makes more than 5.5 track
// bytes per log byte, so with this room the track is never copied while it
// grows, and untouched room costs no memory.
constexpr std::size_t kSetUpBytes = 212;
constexpr std::size_t kTrackBytesPerLogByte = 6;

}  // namespace

Conversion::Conversion(const Options& options)
    : options_(options),
      fm_(options),
      psg_(options),
      handledFm_(HandledFmRegisters(options)),
      followedFm_(FollowedFmRegisters(options)) {
  AppendSetUpEvents();
}

Conversion::Conversion(const Options& options, Piece)
    : options_(options),
      fm_(options),
      psg_(options),
      handledFm_(HandledFmRegisters(options)),
      followedFm_(FollowedFmRegisters(options)) {}

void Conversion::Restore(const ScanState& state) {
  fm_.Restore(state.Fm);
  psg_.Restore(state.Psg);
  events_.Sounding = state.Sounding;
}

namespace {

// The expression of each channel of `state`, by its MIDI channel: what is
// done to it is done to every FM and PSG channel alike.
template <typename State, typename Each>
void ForEachExpression(State& state, Each each) {
  for (std::size_t c = 0; c < state.Fm.Channels.size(); ++c) {
    each(static_cast<int>(c), state.Fm.Channels[c].NoteOn, state.Fm.Channels[c].Expression);
  }
  for (std::size_t c = 0; c < state.Psg.Channels.size(); ++c) {
    each(kFirstPsgMidiChannel + static_cast<int>(c), state.Psg.Channels[c].NoteOn, state.Psg.Channels[c].Expression);
  }
}

// The piece's track with an expression sent back to full before each note
// struck on a channel that was not at full where the piece started, as
// `start` says; empty when no note needs one.
std::vector<std::uint8_t> ExpressionsSentToFull(std::span<const std::uint8_t> track,
                                                std::span<const UnknownExpression> unknown, const ScanState& start) {
  std::array<bool, midi::kMidiChannels> needed{};
  ForEachExpression(start, [&](int channel, bool, std::uint8_t expression) {
    needed[static_cast<std::size_t>(channel)] = expression != 127 && expression != kExpressionUnknown;
  });
  std::vector<std::uint8_t> sent;
  std::size_t from = 0;
  for (const UnknownExpression& note : unknown) {
    if (!needed[static_cast<std::size_t>(note.Channel)]) continue;
    if (sent.empty()) sent.reserve(track.size() + 4 * unknown.size());
    sent.insert(sent.end(), track.begin() + static_cast<std::ptrdiff_t>(from),
                track.begin() + static_cast<std::ptrdiff_t>(note.At));
    // The control change takes the note's delta time, the note none.
    std::size_t deltaEnd = note.At;
    while ((track[deltaEnd] & 0x80) != 0) ++deltaEnd;
    ++deltaEnd;
    sent.insert(sent.end(), track.begin() + static_cast<std::ptrdiff_t>(note.At),
                track.begin() + static_cast<std::ptrdiff_t>(deltaEnd));
    const std::array<std::uint8_t, 4> full{static_cast<std::uint8_t>(midi::kControlChange | note.Channel),
                                           midi::kExpressionController, 127, 0};
    sent.insert(sent.end(), full.begin(), full.end());
    from = deltaEnd;
  }
  if (!sent.empty()) sent.insert(sent.end(), track.begin() + static_cast<std::ptrdiff_t>(from), track.end());
  return sent;
}

}  // namespace

void Conversion::StartPiece() {
  if (dacSamples_ != nullptr) dacSamples_->StartPiece(frames_);
  events_.Track.Clear();
  events_.NoiseStrikes.clear();
  events_.UnknownExpressions.clear();
  events_.Levels = {};
  frames_ = 0;
  if (!options_.Dynamics) return;
  // A silent channel's expression was left by notes before the piece's lead-in.
  ScanState state = State();
  ForEachExpression(state, [](int, bool noteOn, std::uint8_t& expression) {
    if (!noteOn) expression = kExpressionUnknown;
  });
  Restore(state);
}

bool Conversion::TakePiece(Conversion& piece) {
  midi::Track& track = events_.Track;
  midi::Track& events = piece.events_.Track;
  if (events.Fault() != midi::TrackFault::None || events.Length() != events.Size()) return false;
  const std::int32_t before = track.Pending();
  const ScanState now = State();
  const std::vector<std::uint8_t> patched =
      ExpressionsSentToFull(events.Bytes(), piece.events_.UnknownExpressions, now);
  const std::span<const std::uint8_t> bytes = patched.empty() ? events.Bytes() : std::span<const std::uint8_t>(patched);
  if (!bytes.empty()) {
    // Offsets from the track's start, drained or not: a track written as it
    // is made can be read back and gone over again too.
    const midi::TrackMark mark{static_cast<std::size_t>(track.Length()), static_cast<std::uint64_t>(frames_ - before)};
    if (!track.AppendFollowing(bytes, before)) return false;
    // Only where the frames since the last event are counted.
    if (before <= midi::kMaxDelta) marks_.push_back(mark);
    track.TakePending();
  }
  // The count stops one past the longest delta, as the scan's own does.
  track.Wait(events.Pending());
  if (dacSamples_ != nullptr && piece.dacSamples_ != nullptr) dacSamples_->TakePiece(*piece.dacSamples_, frames_);
  events_.NoiseStrikes.insert(events_.NoiseStrikes.end(), piece.events_.NoiseStrikes.begin(),
                              piece.events_.NoiseStrikes.end());
  // The levels to the join, then the piece's, counted from its own start.
  psg_.CountLevels(events_, frames_);
  piece.psg_.CountLevels(piece.events_, piece.frames_);
  events_.Levels.Add(piece.events_.Levels);
  frames_ += piece.frames_;
  events_.Levels.Since.fill(frames_);
  // A channel the piece struck no note on keeps the expression it had.
  ScanState after = piece.State();
  std::array<std::uint8_t, midi::kMidiChannels> had{};
  ForEachExpression(now, [&](int channel, bool, std::uint8_t expression) { had[static_cast<std::size_t>(channel)] = expression; });
  ForEachExpression(after, [&](int channel, bool, std::uint8_t& expression) {
    if (expression == kExpressionUnknown) expression = had[static_cast<std::size_t>(channel)];
  });
  Restore(after);
  return true;
}

void Conversion::AppendSetUpEvents() {
  using midi::kControlChange;
  using midi::kDataEntryHigh;
  using midi::kDataEntryLow;
  using midi::kPanController;
  using midi::kParameterNumberHigh;
  using midi::kParameterNumberLow;
  using midi::kProgramChange;
  using midi::kVolumeController;
  for (int channel = 0; channel <= 8; ++channel) events_.Track.Add(kControlChange, channel, kPanController, 63);
  for (int channel = 0; channel <= 8; ++channel) events_.Track.Add(kProgramChange, channel, 87);
  // With dynamics, the notes carry the song's levels and the mix is the musician's.
  const int fmVolume = options_.Dynamics ? 100 : 112, psgVolume = options_.Dynamics ? 100 : 127;
  for (int channel = 0; channel <= 8; ++channel) {
    events_.Track.Add(kControlChange, channel, kVolumeController, fmVolume);
  }
  // Pitch-bend sensitivity of 64 semitones, which the pitch follower scales to.
  // A range of one's own is set up in full, as every synth reads it: the
  // parameter's two bytes, its value, then the null parameter, so that no
  // later data entry changes it.
  for (int channel = 0; channel <= 8; ++channel) {
    events_.Track.Add(kControlChange, channel, kParameterNumberHigh, 0);
    if (options_.BendRange > 0) events_.Track.Add(kControlChange, channel, kParameterNumberLow, 0);
    events_.Track.Add(kControlChange, channel, kDataEntryHigh, options_.BendRange > 0 ? options_.BendRange : 64);
    if (options_.BendRange > 0) {
      events_.Track.Add(kControlChange, channel, kDataEntryLow, 0);
      events_.Track.Add(kControlChange, channel, kParameterNumberHigh, 127);
      events_.Track.Add(kControlChange, channel, kParameterNumberLow, 127);
    }
  }
  for (int channel = 10; channel <= 13; ++channel) {
    events_.Track.Add(kControlChange, channel, kPanController, 63);
  }
  for (int channel = 10; channel <= 12; ++channel) events_.Track.Add(kProgramChange, channel, 80);
  for (int channel = 10; channel <= 13; ++channel) {
    events_.Track.Add(kControlChange, channel, kVolumeController, psgVolume);
  }
}

void Conversion::ReserveFor(std::size_t logBytes) {
  events_.Track.Reserve(kSetUpBytes + logBytes * kTrackBytesPerLogByte + 64);
}

void Conversion::EndSoundingNotes() {
  // The first note off carries the frames since the last event, so that the
  // notes last until the log ends; a pause too long for one delta time is cut
  // to the longest there is rather than failing the whole file.
  std::int32_t delta = std::min(events_.Track.TakePending(), midi::kMaxDelta);
  events_.Sounding.ForEach([&](int channel, int note) {
    events_.Track.AddMidiEvent(delta, midi::kNoteOff, channel, note, 0);
    delta = 0;
  });
  events_.Sounding = SoundingNotes{};
}

FinishedTrack Conversion::Finish() {
  psg_.CountLevels(events_, frames_);
  EndSoundingNotes();
  FinishedTrack finished;
  finished.Fault = midi::FinishTrack(events_.Track);
  finished.Track = std::move(events_.Track);
  return finished;
}

}  // namespace velmora::convert
