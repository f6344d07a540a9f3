#include "midi/track_buffer.h"

#include <limits>
#include <new>
#include <stdexcept>

namespace MIDI {

TrackBufferState TrackBuffer;

void ClearTrackBuffer() {
  TrackBuffer.Bytes.clear();
  TrackBuffer.Bytes.shrink_to_fit();
  TrackBuffer.WriteIndex = 0;
  TrackBuffer.Fault = TrackFault::None;
}

void ReserveTrackBuffer(std::size_t bytes) {
  try {
    TrackBuffer.Bytes.reserve(bytes);
  } catch (const std::bad_alloc&) {
    // The buffer simply grows as it is filled.
  } catch (const std::length_error&) {
  }
}

int AppendVariableLength(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t groups[5];
  int count = 0;
  do {
    groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  for (int i = count - 1; i >= 0; --i) {
    out.push_back(i == 0 ? groups[i] : static_cast<std::uint8_t>(groups[i] | 0x80));
  }
  return count;
}

std::pair<std::uint8_t, std::uint8_t> PitchBendBytes(std::int16_t value) {
  const auto lsb = static_cast<std::uint8_t>(value & 0x7F);
  const auto msb = static_cast<std::uint8_t>((value / 128) & 0x7F);
  return {lsb, msb};
}

std::array<std::uint8_t, 2> BigEndianWord(std::int16_t value) {
  return {static_cast<std::uint8_t>((value / 256) & 0xFF), static_cast<std::uint8_t>(value & 0xFF)};
}

std::array<std::uint8_t, 4> BigEndianLong(std::int32_t value) {
  return {static_cast<std::uint8_t>((value / (1 << 24)) & 0xFF),
          static_cast<std::uint8_t>((value / (1 << 16)) & 0xFF),
          static_cast<std::uint8_t>((value / (1 << 8)) & 0xFF), static_cast<std::uint8_t>(value & 0xFF)};
}

void AddMidiEvent(std::int32_t Delta, int Status, int Channel, int Data1, int Data2) {
  const auto status = static_cast<std::uint8_t>(Status);
  switch (status) {
    case kNoteOff:
    case kNoteOn:
    case kControlChange:
    case kProgramChange:
    case kPitchBend:
      break;
    case kMetaEvent:
      if (static_cast<std::uint8_t>(Channel) != kEndOfTrackMeta) return;
      break;
    default:
      return;
  }
  if (TrackBuffer.Fault != TrackFault::None) return;
  if (Delta < 0 || Delta > kMaxDelta) {
    // A longer quantity would not be a valid delta time; the run reports it.
    TrackBuffer.Fault = TrackFault::DeltaTooLarge;
    return;
  }
  // Longest event: four delta bytes and three more.
  if (TrackBuffer.WriteIndex > std::numeric_limits<std::int32_t>::max() - 8) {
    TrackBuffer.Fault = TrackFault::TrackTooLong;
    return;
  }

  auto& out = TrackBuffer.Bytes;
  int appended = AppendVariableLength(out, static_cast<std::uint32_t>(Delta));
  const auto channel = static_cast<std::uint8_t>(Channel);
  switch (status) {
    case kNoteOff:
    case kNoteOn:
    case kControlChange:
      out.push_back(static_cast<std::uint8_t>(status | channel));
      out.push_back(static_cast<std::uint8_t>(Data1));
      out.push_back(static_cast<std::uint8_t>(Data2));
      appended += 3;
      break;
    case kProgramChange:
      out.push_back(static_cast<std::uint8_t>(status | channel));
      out.push_back(static_cast<std::uint8_t>(Data1));
      appended += 2;
      break;
    case kPitchBend: {
      const auto [lsb, msb] = PitchBendBytes(static_cast<std::int16_t>(Data1));
      out.push_back(static_cast<std::uint8_t>(status | channel));
      out.push_back(lsb);
      out.push_back(msb);
      appended += 3;
      break;
    }
    default:  // end of track
      out.push_back(0xFF);
      out.push_back(kEndOfTrackMeta);
      out.push_back(static_cast<std::uint8_t>(Data1));
      appended += 3;
      break;
  }
  TrackBuffer.WriteIndex += appended;
}

}  // namespace MIDI
