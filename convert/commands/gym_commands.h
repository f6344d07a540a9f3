// The command stream every input becomes: GYM's framing, its command bytes
// and the chip registers the conversion reads, named once. Everything that
// reads or writes the stream goes through these names and ReadGymCommands.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "convert/chips/registers.h"

namespace velmora::convert {

// The four GYM commands: a frame ends (1/60 s), a YM2612 write through port
// 0 or port 1 (register, data), an SN76489 byte.
inline constexpr std::uint8_t kFrameEnd = 0x00;
inline constexpr std::uint8_t kFmPort0 = 0x01;
inline constexpr std::uint8_t kFmPort1 = 0x02;
inline constexpr std::uint8_t kPsgWrite = 0x03;

constexpr bool IsFmWrite(std::uint8_t command) { return command == kFmPort0 || command == kFmPort1; }

// The bytes of the command whose first byte is `command` and whose second is
// `next` (read only for a PSG write): 1 for a byte that is no command.
constexpr std::size_t CommandSize(std::uint8_t command, std::uint8_t next) {
  if (IsFmWrite(command)) return 3;
  if (command == kPsgWrite) return IsToneLatch(next) ? 4 : 2;
  return 1;
}

// Where the frame after the first frame end at or after `at` begins, read
// from a little before `at` (commands read from the middle of one fall into
// step within a few); the end of the stream if no frame ends there.
inline std::size_t NextFrameStart(std::span<const std::uint8_t> commands, std::size_t at) {
  constexpr std::size_t kReach = 4096;
  std::size_t position = at - std::min(at, kReach);
  while (position < commands.size()) {
    const std::uint8_t command = commands[position];
    if (command == kFrameEnd && position >= at) return position + 1;
    const std::uint8_t next = position + 1 < commands.size() ? commands[position + 1] : 0;
    position += CommandSize(command, next);
  }
  return commands.size();
}

// Appends commands to a stream.
class GymCommandWriter {
 public:
  explicit GymCommandWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void Frames(std::size_t count) { out_.insert(out_.end(), count, kFrameEnd); }
  void Fm(bool secondPort, std::uint8_t reg, std::uint8_t data) {
    out_.push_back(secondPort ? kFmPort1 : kFmPort0);
    out_.push_back(reg);
    out_.push_back(data);
  }
  void Psg(std::uint8_t data) {
    out_.push_back(kPsgWrite);
    out_.push_back(data);
  }
  // A tone latch and the PSG byte it takes after it.
  void ToneLatch(std::uint8_t data, std::uint8_t toneData) {
    Psg(data);
    Psg(toneData);
  }

 private:
  std::vector<std::uint8_t>& out_;
};

// Where a read of the stream stopped.
struct GymRead {
  std::int64_t Position = 0;       // the first byte not read: a command cut at the end, or the end
  std::int64_t SkippedBytes = 0;   // bytes that are no command, passed over without a meaning
};

// Reads `commands` from the start, handing each command to `sink`:
//   Frames(bytes, position, count)  a frame end at `position`; returns where
//                             reading goes on, past the frame ends it counted
//   Fm(bytes, position, last) a YM2612 write at `position`, complete; returns
//                             where reading goes on, so that a sink may pass
//                             over a run of writes at once (see write_runs.h)
//   Psg(data, toneData, position)  a PSG byte; for a tone latch, `toneData`
//                             is the byte of the command after it, else 0
// Stops before the first command that is cut off by the end.
template <typename Sink>
[[gnu::always_inline]] inline GymRead ReadGymCommands(std::span<const std::uint8_t> commands, Sink& sink) {
  GymRead read;
  const std::uint8_t* bytes = commands.data();
  const std::int64_t count = static_cast<std::int64_t>(commands.size());
  const std::int64_t last = count - 1;
  std::int64_t position = 0;
  while (position <= last) {
    const std::uint8_t command = bytes[position];
    if (command == kFrameEnd) {
      position = sink.Frames(bytes, position, count);
    } else if (IsFmWrite(command)) {
      if (position + 2 > last) break;
      position = sink.Fm(bytes, position, last);
    } else if (command == kPsgWrite) {
      if (position + 1 > last) break;
      const std::uint8_t data = bytes[position + 1];
      if (IsToneLatch(data)) {
        // The latch takes the PSG command after it, whatever that command is.
        if (position + 3 > last) break;
        sink.Psg(data, bytes[position + 3], position);
        position += 4;
      } else {
        sink.Psg(data, 0, position);
        position += 2;
      }
    } else {
      ++position;  // no command: skipped, adding no time
      ++read.SkippedBytes;
    }
  }
  read.Position = position;
  return read;
}

// Reads `commands` into `sink` as one ReadGymCommands would, a stretch of
// about `step` bytes at a time, telling `done` of each stretch once it is
// read, so that its memory can go as the reading moves on. A command cut at
// a stretch's end is read whole with the next. Returns where reading stops.
template <typename Sink, typename Done>
std::size_t ReadGymCommandsInSteps(std::span<const std::uint8_t> commands, Sink& sink, std::size_t step, Done&& done) {
  step = std::max<std::size_t>(step, 8);
  std::size_t from = 0;
  for (;;) {
    const std::size_t to = std::min(commands.size(), from + step);
    const std::size_t reached = from + static_cast<std::size_t>(ReadGymCommands(commands.subspan(from, to - from), sink).Position);
    done(commands.subspan(from, reached - from));
    if (to == commands.size() || reached == from) return reached;
    from = reached;
  }
}

}  // namespace velmora::convert
