#include "midi/track_buffer.h"

#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace MIDI {

TrackBufferState TrackBuffer;

void ClearTrackBuffer() {
  // Swapped with an empty buffer, so that its memory is given back.
  TrackBytes().swap(TrackBuffer.Bytes);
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

namespace {

// The variable-length quantity for `value` packed into one word, its first
// byte lowest, so that an event can be put together and appended in one
// piece; `size` receives its length (1 to 5 bytes).
std::uint64_t VariableLengthWord(std::uint32_t value, int& size) {
  size = VariableLengthSize(value);
  std::uint64_t word = 0;
  for (int i = 0; i < size; ++i) {
    std::uint64_t group = (static_cast<std::uint64_t>(value) >> (7 * (size - 1 - i))) & 0x7F;
    if (i != size - 1) group |= 0x80;
    word |= group << (8 * i);
  }
  return word;
}

// Stores the word's first `size` bytes at `out`, in order.
void StoreWord(std::uint8_t* out, std::uint64_t word, int size) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(out, &word, static_cast<std::size_t>(size));
}

// Appends the word's first `size` bytes, in order.
template <typename Bytes>
void AppendWord(Bytes& out, std::uint64_t word, int size) {
  std::uint8_t bytes[8];
  StoreWord(bytes, word, size);
  out.insert(out.end(), bytes, bytes + size);
}

}  // namespace

int AppendVariableLength(std::vector<std::uint8_t>& out, std::uint32_t value) {
  int size = 0;
  const std::uint64_t word = VariableLengthWord(value, size);
  AppendWord(out, word, size);
  return size;
}

int WriteVariableLength(std::uint8_t* out, std::uint32_t value) {
  int size = 0;
  const std::uint64_t word = VariableLengthWord(value, size);
  StoreWord(out, word, size);
  return size;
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
  return {static_cast<std::uint8_t>((value / (1 << 24)) & 0xFF), static_cast<std::uint8_t>((value / (1 << 16)) & 0xFF),
          static_cast<std::uint8_t>((value / (1 << 8)) & 0xFF), static_cast<std::uint8_t>(value & 0xFF)};
}

void AddMidiEvent(std::int32_t Delta, int Status, int Channel, int Data1, int Data2) {
  const auto status = static_cast<std::uint8_t>(Status);
  // Plain comparisons rather than a switch: GCC 12 with link-time
  // optimisation turned that switch into code that appended nothing.
  const bool channelMessage = status == kNoteOff || status == kNoteOn || status == kControlChange ||
                              status == kProgramChange || status == kPitchBend;
  const bool endOfTrack = status == kMetaEvent && static_cast<std::uint8_t>(Channel) == kEndOfTrackMeta;
  if (!channelMessage && !endOfTrack) return;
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

  // The message bytes after the delta time, first byte lowest.
  const auto channel = static_cast<std::uint8_t>(Channel);
  std::uint32_t message = 0;
  int messageSize = 3;
  switch (status) {
    case kNoteOff:
    case kNoteOn:
    case kControlChange:
      message = static_cast<std::uint8_t>(status | channel) |
                static_cast<std::uint32_t>(static_cast<std::uint8_t>(Data1)) << 8 |
                static_cast<std::uint32_t>(static_cast<std::uint8_t>(Data2)) << 16;
      break;
    case kProgramChange:
      message = static_cast<std::uint8_t>(status | channel) |
                static_cast<std::uint32_t>(static_cast<std::uint8_t>(Data1)) << 8;
      messageSize = 2;
      break;
    case kPitchBend: {
      const auto [lsb, msb] = PitchBendBytes(static_cast<std::int16_t>(Data1));
      message = static_cast<std::uint8_t>(status | channel) | static_cast<std::uint32_t>(lsb) << 8 |
                static_cast<std::uint32_t>(msb) << 16;
      break;
    }
    default:  // end of track
      message = 0xFFu | static_cast<std::uint32_t>(kEndOfTrackMeta) << 8 |
                static_cast<std::uint32_t>(static_cast<std::uint8_t>(Data1)) << 16;
      break;
  }
  // The whole event is put together in one word and appended in one piece;
  // bytes stored one by one and read back as a block would stall.
  int deltaSize = 0;
  std::uint64_t word = VariableLengthWord(static_cast<std::uint32_t>(Delta), deltaSize);
  word |= static_cast<std::uint64_t>(message) << (8 * deltaSize);
  const int appended = deltaSize + messageSize;
  AppendWord(TrackBuffer.Bytes, word, appended);
  TrackBuffer.WriteIndex += appended;
}

}  // namespace MIDI
