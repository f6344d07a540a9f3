// Where a log's loop is: the stretch of the command stream that the song
// repeats from its end, in frames and in bytes of the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "convert/commands/dac_streams.h"

namespace velmora::convert {

struct LogLoop {
  std::int64_t StartFrame = 0;  // the loop plays frames [StartFrame, EndFrame)
  std::int64_t EndFrame = 0;
  std::size_t StartOffset = 0;  // its commands are the stream's bytes [StartOffset, EndOffset)
  std::size_t EndOffset = 0;

  std::int64_t Frames() const { return EndFrame - StartFrame; }
  bool operator==(const LogLoop&) const = default;
};

// The stream up to the loop's end, then the loop's commands `times - 1`
// times more: the song with its loop played `times` times, and no more.
inline std::vector<std::uint8_t> PlayLoop(std::span<const std::uint8_t> commands, const LogLoop& loop, int times) {
  // Reserved whole first: grown, the copy would be held twice while it moves.
  std::vector<std::uint8_t> played;
  played.reserve(loop.EndOffset + static_cast<std::size_t>(times - 1) * (loop.EndOffset - loop.StartOffset));
  played.assign(commands.begin(), commands.begin() + static_cast<std::ptrdiff_t>(loop.EndOffset));
  const std::span<const std::uint8_t> body = commands.subspan(loop.StartOffset, loop.EndOffset - loop.StartOffset);
  for (int pass = 1; pass < times; ++pass) played.insert(played.end(), body.begin(), body.end());
  return played;
}

// The samples a VGM's stream control plays in those passes: those of the
// loop again each pass, a loop later, and none after the last pass's end.
inline DacStreams PlayLoop(const DacStreams& streams, const LogLoop& loop, int times) {
  DacStreams played{streams.Bank, {}};
  for (const StreamedSample& sample : streams.Plays) {
    if (sample.Frame < loop.EndFrame) played.Plays.push_back(sample);
  }
  for (int pass = 1; pass < times; ++pass) {
    for (StreamedSample sample : streams.Plays) {
      if (sample.Frame < loop.StartFrame || sample.Frame >= loop.EndFrame) continue;
      sample.Frame += pass * loop.Frames();
      sample.EndFrame += pass * loop.Frames();
      played.Plays.push_back(sample);
    }
  }
  return played;
}

}  // namespace velmora::convert
