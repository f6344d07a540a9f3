/*
 * Builds the fixed-size chunk headers in arrays, copying each field to where the last one ended,
 * with numbers in big-endian order.
 */
#include "midi/file_header.h"

#include <algorithm>

#include "midi/event_bytes.h"

namespace velmora::midi {

std::array<std::uint8_t, 14> HeaderChunk(int format, int tracks, int division) {
  std::array<std::uint8_t, 14> head{};
  const auto length = BigEndianLong(6);
  const auto formatWord = BigEndianWord(static_cast<std::int16_t>(format));
  const auto tracksWord = BigEndianWord(static_cast<std::int16_t>(tracks));
  const auto divisionWord = BigEndianWord(static_cast<std::int16_t>(division));
  // Each copy returns the position after its field, so the order of these lines is the layout: 4 +
  // 4 + 2 + 2 + 2 = 14 bytes.
  auto out = std::copy_n("MThd", 4, head.begin());
  out = std::copy(length.begin(), length.end(), out);
  out = std::copy(formatWord.begin(), formatWord.end(), out);
  out = std::copy(tracksWord.begin(), tracksWord.end(), out);
  std::copy(divisionWord.begin(), divisionWord.end(), out);
  return head;
}

std::array<std::uint8_t, 8> TrackChunkHeader(std::int32_t length) {
  std::array<std::uint8_t, 8> head{};
  const auto size = BigEndianLong(length);
  // The inner copy runs first and returns the position after the four letters, where the length
  // goes.
  std::copy(size.begin(), size.end(), std::copy_n("MTrk", 4, head.begin()));
  return head;
}

}  // namespace velmora::midi
