// The single track as it goes from pass to pass after the scan: the scan's
// own, then each pass's, in the one form they all read and write, a closed
// track's bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "midi/fault.h"
#include "midi/timed_events.h"
#include "midi/track.h"

namespace velmora::convert {

class PassedTrack {
 public:
  void TakeScanned(midi::Track track) {
    scanned_ = std::move(track);
    bytes_ = scanned_.Bytes();
  }
  std::span<const std::uint8_t> Bytes() const { return bytes_; }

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
  midi::Track scanned_;
  std::unique_ptr<std::uint8_t[]> merged_;
  std::vector<std::uint8_t> owned_;
  std::span<const std::uint8_t> bytes_;
};

}  // namespace velmora::convert
