// Why a track or a file cannot be written, told apart by kind; the message
// is for people and says it in the pass's own words.
#pragma once

#include <string>

namespace velmora::midi {

enum class FaultKind {
  None,
  PauseTooLong,  // a pause between two events longer than a delta time holds
  TrackTooLong,  // more than 2 GiB of events in one track
  NotATrack,     // the bytes a pass was given are no closed track
  DrainFailed,   // the track's bytes could not be handed on as they were made
};

struct Fault {
  FaultKind Kind = FaultKind::None;
  std::string Message;

  // Whether there is a fault.
  explicit operator bool() const { return Kind != FaultKind::None; }
  bool operator==(const Fault&) const = default;
};

}  // namespace velmora::midi
