// The MIDI module's event encoder: every event of a conversion is appended
// to the one track buffer through AddMidiEvent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "midi/large_buffer_allocator.h"

namespace MIDI {

enum EventStatus : int {
  kNoteOff = 128,
  kNoteOn = 144,
  kControlChange = 176,
  kProgramChange = 192,
  kPitchBend = 224,
  kMetaEvent = 255,
};

inline constexpr int kEndOfTrackMeta = 47;

// The largest delta time a variable-length quantity of four bytes can carry.
inline constexpr std::int32_t kMaxDelta = 0x0FFFFFFF;

// Why the track can no longer be written; set by AddMidiEvent instead of
// writing bytes that would make the file invalid.
enum class TrackFault {
  None,
  DeltaTooLarge,
  TrackTooLong,
};

using TrackBytes = std::vector<std::uint8_t, LargeBufferAllocator<std::uint8_t>>;

struct TrackBufferState {
  TrackBytes Bytes;
  std::int32_t WriteIndex = 0;
  TrackFault Fault = TrackFault::None;
};

extern TrackBufferState TrackBuffer;

// Empties the track (bytes, index and fault) before a conversion.
void ClearTrackBuffer();

// Makes room for about `bytes` track bytes so that a large conversion does
// not copy the track while it grows. A failed reservation is harmless.
void ReserveTrackBuffer(std::size_t bytes);

void AddMidiEvent(std::int32_t Delta, int Status, int Channel, int Data1, int Data2 = 0);

// The number of bytes of the variable-length quantity for `value`.
inline int VariableLengthSize(std::uint32_t value) {
  int size = 1;
  while (size < 5 && (static_cast<std::uint64_t>(value) >> (7 * size)) != 0) ++size;
  return size;
}

// Appends the variable-length quantity for `value` (0..kMaxDelta) to `out`
// and returns the number of bytes written.
int AppendVariableLength(std::vector<std::uint8_t>& out, std::uint32_t value);

// Writes the same bytes at `out`, which has room for them; returns their number.
int WriteVariableLength(std::uint8_t* out, std::uint32_t value);

std::pair<std::uint8_t, std::uint8_t> PitchBendBytes(std::int16_t value);
std::array<std::uint8_t, 2> BigEndianWord(std::int16_t value);
std::array<std::uint8_t, 4> BigEndianLong(std::int32_t value);

}  // namespace MIDI
