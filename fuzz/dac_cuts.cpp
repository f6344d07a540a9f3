#include "fuzz/dac_cuts.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "convert/analysis/dac_sample_follower.h"
#include "convert/commands/gym_commands.h"
#include "convert/scan/conversion.h"
#include "fuzz/kit_text.h"

namespace velmora::fuzz {
namespace {

using convert::DrumKit;

// The kit found scanning `log` in calls that end at `cuts` (ascending); a
// command cut at a call's end is scanned whole by the next.
DrumKit FollowInCalls(const std::vector<std::uint8_t>& log, const std::vector<std::size_t>& cuts) {
  convert::Options options;
  options.Drums = convert::DrumSource::Samples;
  convert::Conversion conversion(options);
  convert::DacSampleFollower follower;
  conversion.FollowDacSamples(follower);
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    cut = std::max(cut, from);
    if (cut >= log.size()) break;
    const convert::ScanReport report = conversion.ScanGymLog({log.data() + from, cut - from});
    from = cut - static_cast<std::size_t>(report.IgnoredTrailingBytes);
  }
  conversion.ScanGymLog({log.data() + from, log.size() - from});
  return follower.Finish(conversion.Frames(), 1);
}

}  // namespace

std::vector<std::uint8_t> DacLogOf(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> log;
  convert::GymCommandWriter out(log);
  out.Fm(false, convert::kDacEnable, convert::kDacOn);
  std::vector<std::uint8_t> played;  // every level written, to play heads again
  std::size_t sincePause = 0;
  auto dac = [&](std::uint8_t level) {
    out.Fm(false, convert::kDacSample, level);
    played.push_back(level);
    // Plays of a few hundred writes: measuring the sound of a long one would take the fuzzer's time.
    if (++sincePause == 600) {
      out.Frames(3);
      sincePause = 0;
    }
  };
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = data[i];
    if (byte < 0x20) {
      // A silence held for 20 to 51 writes, around the 32 that end a play.
      for (int n = 0; n < byte + 20; ++n) dac(0x80 + (i % 2 == 0 ? 0 : 1) * (n % 7 == 6 ? 1 : 0));
    } else if (byte < 0x28) {
      out.Frames(1);  // a frame ends
    } else if (byte == 0x28) {
      out.Frames(3);  // a pause
      sincePause = 0;
    } else if (byte == 0x29) {
      out.Fm(false, convert::kDacEnable, convert::kDacOn);
    } else if (byte == 0x2A) {
      out.Fm(false, convert::kDacEnable, 0);
    } else if (byte == 0x2B) {
      out.Fm(false, 0x27, 0x15);  // a timer write between samples
    } else if (byte < 0x30 && played.size() >= 24) {
      // A stretch heard before, from one of the first places: a head played again.
      const std::size_t from = (byte - 0x2C) * 8 % (played.size() - 23);
      for (std::size_t n = 0; n < 24; ++n) dac(played[from + n]);
    } else {
      // A few writes of a sample.
      for (int n = 0; n < 4; ++n) dac(static_cast<std::uint8_t>(byte * (n + 1) + n * 41));
    }
  }
  out.Frames(1);
  return log;
}

void CheckDacFollowingWhereverCut(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> log = DacLogOf(data, size);
  const std::string once = KitText(FollowInCalls(log, {}));
  // A call too short for a block takes every write alone.
  std::vector<std::size_t> everyByte;
  for (std::size_t at = 1; at < log.size(); ++at) everyByte.push_back(at);
  if (KitText(FollowInCalls(log, everyByte)) != once) std::abort();
  // Cuts where the bytes say, in calls of every length.
  std::uint32_t seed = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 16777619u;
  std::vector<std::size_t> cuts;
  std::size_t at = 0;
  while (at < log.size()) {
    seed = seed * 1664525u + 1013904223u;
    at += 1 + (seed >> 16) % 97;
    cuts.push_back(at);
  }
  if (KitText(FollowInCalls(log, cuts)) != once) std::abort();
}

}  // namespace velmora::fuzz
