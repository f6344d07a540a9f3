// The event encoder: the track of one conversion, into which every event is
// appended through AddMidiEvent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "midi/event_bytes.h"
#include "midi/large_buffer_allocator.h"

namespace velmora::midi {

enum EventStatus : int {
  kNoteOff = 128,
  kNoteOn = 144,
  kControlChange = 176,
  kProgramChange = 192,
  kPitchBend = 224,
  kMetaEvent = 255,
};

inline constexpr int kEndOfTrackMeta = 47;

// Why the track can no longer be written; set by AddMidiEvent instead of
// writing bytes that would make the file invalid.
enum class TrackFault {
  None,
  DeltaTooLarge,
  TrackTooLong,
};

using TrackBytes = std::vector<std::uint8_t, LargeBufferAllocator<std::uint8_t>>;

class Track {
 public:
  // Appends one event; an unknown kind appends nothing.
  void AddMidiEvent(std::int32_t delta, int status, int channel, int data1, int data2 = 0);

  // Makes room for about `bytes` track bytes so that a large conversion does
  // not copy the track while it grows. A failed reservation is harmless.
  void Reserve(std::size_t bytes);

  std::span<const std::uint8_t> Bytes() const { return {bytes_.data(), bytes_.size()}; }
  std::size_t Size() const { return bytes_.size(); }
  TrackFault Fault() const { return fault_; }

 private:
  TrackBytes bytes_;
  TrackFault fault_ = TrackFault::None;
};

// Closes the track with the end-of-track event. Returns an empty string, or
// why the track cannot be written.
std::string FinishTrack(Track& track);

}  // namespace velmora::midi
