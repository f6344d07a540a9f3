// The single track as it goes from pass to pass after the scan: the scan's
// own, then each pass's, as a closed track's bytes, or as its messages for
// the passes that change those where they stand: read once for all of them
// in a row, and written back once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "midi/fault.h"
#include "midi/timed_events.h"
#include "midi/track.h"
#include "midi/track_messages.h"

namespace velmora::convert {

class PassedTrack {
 public:
  void TakeScanned(midi::Track track) {
    scanned_ = std::move(track);
    bytes_ = scanned_.Bytes();
  }
  // The bytes, once the messages passes changed are written back.
  std::span<const std::uint8_t> Bytes() const { return bytes_; }

  // The track as messages, read from the bytes for the first of a row of
  // passes; null when the bytes are no closed track.
  midi::TrackMessages* Messages() {
    if (messages_) return &*messages_;
    midi::TrackMessages read = midi::ReadTrackMessages(bytes_);
    if (!read.Read) return nullptr;
    messages_ = std::move(read);
    Release();
    return &*messages_;
  }
  // The messages written back as the bytes, when a pass changed them.
  midi::Fault WriteBack() {
    if (!messages_) return {};
    bool tooLong = false;
    owned_ = midi::WriteTrackMessages(*messages_, tooLong);
    messages_.reset();
    bytes_ = owned_;
    // Two pauses either side of a note left out may make one too long.
    if (tooLong) {
      return {midi::FaultKind::PauseTooLong,
              "a pause of 2^28 frames (over 51 days) or more, which a MIDI delta time cannot hold"};
    }
    return {};
  }

  // Takes the track a pass made, or its fault. The bytes before it stay
  // until the next pass, whose input they may be.
  midi::Fault Take(midi::MergedTrack made) {
    if (made.Fault) return std::move(made.Fault);
    merged_ = std::move(made.Storage);
    bytes_ = made.Bytes;
    return {};
  }
  template <typename Made>
  midi::Fault Take(Made made) {
    if (made.Fault) return std::move(made.Fault);
    owned_ = std::move(made.Bytes);
    bytes_ = owned_;
    return {};
  }

 private:
  // The bytes' memory goes once another form holds the track.
  void Release() {
    scanned_ = midi::Track();
    merged_.reset();
    owned_ = {};
    bytes_ = {};
  }

  midi::Track scanned_;
  std::unique_ptr<std::uint8_t[]> merged_;
  std::vector<std::uint8_t> owned_;
  std::span<const std::uint8_t> bytes_;
  std::optional<midi::TrackMessages> messages_;
};

}  // namespace velmora::convert
