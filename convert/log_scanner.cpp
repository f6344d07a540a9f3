#include "convert/log_scanner.h"

#include "convert/register_handlers.h"
#include "convert/register_log.h"
#include "midi/track_buffer.h"

namespace basVelmora {

ScanReport ScanGymLog() {
  ScanReport report;
  // Frames beyond what a delta time can carry are not counted further; an
  // event after such a pause makes the track fail instead of overflowing.
  constexpr std::int32_t kFrameLimit = MIDI::kMaxDelta + 1;
  std::int32_t delta = 0;
  const auto& bytes = RegisterLog.Bytes;
  const std::int64_t count = static_cast<std::int64_t>(bytes.size());
  const std::int64_t last = count - 1;
  std::int32_t& position = RegisterLog.ReadPosition;
  position = 0;
  while (position <= last) {
    const std::uint8_t command = bytes[static_cast<std::size_t>(position)];
    if (command == 0x00) {
      if (delta < kFrameLimit) ++delta;
    } else if (command == 0x01 || command == 0x02) {
      if (position + 2 > last) break;
      const std::uint8_t offset = command == 0x01 ? 0 : 3;
      const std::uint8_t reg = bytes[static_cast<std::size_t>(position) + 1];
      const std::uint8_t data = bytes[static_cast<std::size_t>(position) + 2];
      position += 2;
      delta = HandleFmWrite(delta, offset, reg, data);
    } else if (command == 0x03) {
      if (position + 1 > last) break;
      const std::uint8_t data = bytes[static_cast<std::size_t>(position) + 1];
      if (IsToneLatch(data) && position + 3 > last) break;
      delta = HandlePsgWrite(delta, 10, data);
    }
    ++position;
  }
  if (position < count) report.IgnoredTrailingBytes = count - position;
  return report;
}

}  // namespace basVelmora
