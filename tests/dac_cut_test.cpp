// The drum hits found in the DAC writes do not depend on where the scan is
// cut into calls: the writes taken a block at a time give what they give
// one at a time.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "convert/analysis/dac_sample_follower.h"
#include "convert/scan/conversion.h"
#include "tests/drum_song.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;
using velmora::convert::Conversion;
using velmora::convert::DacSampleFollower;
using velmora::convert::DrumKit;

// The kit found scanning `log` in calls of at most `step` bytes (0: one call);
// a command cut by a call's end is scanned whole by the next.
DrumKit FollowInSteps(const Bytes& log, std::size_t step) {
  Conversion conversion(SampleDrums());
  DacSampleFollower follower;
  conversion.FollowDacSamples(follower);
  if (step == 0) step = log.size();
  std::size_t from = 0, to = 0;
  for (;;) {
    // A call too short for the command it starts at is made longer.
    to = std::min(log.size(), std::max(to, from) + step);
    const auto report = conversion.ScanGymLog({log.data() + from, to - from});
    const std::size_t reached = to - static_cast<std::size_t>(report.IgnoredTrailingBytes);
    if (to == log.size()) break;
    from = reached;
  }
  return follower.Finish(conversion.Frames());
}

// The kit found scanning `log` in two calls, the first ending at `cut`.
DrumKit FollowCutAt(const Bytes& log, std::size_t cut) {
  Conversion conversion(SampleDrums());
  DacSampleFollower follower;
  conversion.FollowDacSamples(follower);
  const auto first = conversion.ScanGymLog({log.data(), cut});
  const std::size_t reached = cut - static_cast<std::size_t>(first.IgnoredTrailingBytes);
  conversion.ScanGymLog({log.data() + reached, log.size() - reached});
  return follower.Finish(conversion.Frames());
}

// A call of a byte or two at a time never holds a block: every write is taken alone.
DrumKit FollowWriteByWrite(const Bytes& log) { return FollowInSteps(log, 1); }

std::string Describe(const DrumKit& kit) {
  std::string text = std::to_string(kit.Samples.size()) + " samples;";
  for (const auto& sample : kit.Samples) {
    std::uint64_t sum = 0;
    for (const std::uint8_t level : sample.Bytes) sum = sum * 31 + level;
    text += " [";
    text += std::to_string(sample.Bytes.size()) + " bytes, sum " + std::to_string(sum) + ", at " +
            std::to_string(sample.RateHz) + " Hz, key " + std::to_string(sample.Key) + "]";
  }
  text += "; hits:";
  for (const auto& hit : kit.Hits) {
    text += ' ';
    text += std::to_string(hit.Frame) + "-" + std::to_string(hit.EndFrame) + ":" + std::to_string(hit.Sample) + "/" +
            std::to_string(hit.Peak);
  }
  return text;
}

// A loud varied level, never the same twice in a row: no run of it is held.
int Varied(int i, int seed) { return 0x80 + ((i * (37 + 2 * seed) + 11 * seed) % 97) - 48; }

struct HeldRunLog {
  Bytes Log;
  std::size_t FrameStart = 0, FrameEnd = 0;
};

// One frame of DAC writes: `before` varied levels, `held` writes of the
// centre level, then varied levels up to 93 writes and through the next
// frame, so that the play after the silence is no click of one frame; then a pause.
HeldRunLog HeldRunFrame(int before, int held) {
  Log log;
  log.Fm(0, 0x2B, 0x80).Frame();
  HeldRunLog made;
  made.FrameStart = log.size();
  int written = 0;
  for (int i = 0; i < before; ++i, ++written) log.Fm(0, 0x2A, Varied(i, 0));
  for (int i = 0; i < held; ++i, ++written) log.Fm(0, 0x2A, 0x80);
  for (int i = 0; written < 93; ++i, ++written) log.Fm(0, 0x2A, Varied(i, 3));
  made.FrameEnd = log.size();
  log.Frame();
  for (int i = 0; i < 93; ++i) log.Fm(0, 0x2A, Varied(i, 5));
  log.Frame(4);
  made.Log = log.Take();
  return made;
}

TEST(DacCuts, AHeldSilenceEndsThePlayWhereverTheScanIsCut) {
  for (int held = 30; held <= 41; ++held) {
    // Every place of the run among the blocks of eight the writes come in.
    for (int before = 17; before <= 24; ++before) {
      const HeldRunLog made = HeldRunFrame(before, held);
      const DrumKit reference = FollowWriteByWrite(made.Log);
      const std::string what = std::to_string(held) + " held after " + std::to_string(before);
      // Held 32 writes, the silence ends the play and the writes after it start another.
      ASSERT_EQ(reference.Hits.size(), held >= DacSampleFollower::kHeldWrites ? 2u : 1u) << what;
      const std::string expected = Describe(reference);
      EXPECT_EQ(Describe(FollowInSteps(made.Log, 0)), expected) << what << ", one call";
      for (std::size_t cut = made.FrameStart; cut <= made.FrameEnd; ++cut) {
        ASSERT_EQ(Describe(FollowCutAt(made.Log, cut)), expected) << what << ", cut at byte " << cut;
      }
    }
  }
}

// Made-up songs of kit samples cutting each other off, held silences of
// every length around the one that ends a play, and timer writes between
// the DAC writes: taken a block at a time or write by write, in calls of
// any length, the kit is the same.
Bytes RandomDrumLog(std::mt19937& random) {
  const std::vector<DrumSample> kit{Kick(), Snare(), Hat(), Tom(130)};
  Log log;
  log.Fm(0, 0x2B, 0x80).Frame();
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int frame = 0; frame < 120; ++frame) {
    const int writes = 40 + pick(120);
    const DrumSample& sample = kit[static_cast<std::size_t>(pick(4))];
    int at = pick(static_cast<int>(sample.Levels.size()));
    for (int i = 0; i < writes; ++i) {
      switch (pick(40)) {
        case 0:  // a held silence of about the length that ends a play
          for (int n = 24 + pick(16); n > 0; --n, ++i) log.Fm(0, 0x2A, 0x80 + pick(2));
          break;
        case 1:  // another sample starts
          at = 0;
          break;
        case 2:
          log.Fm(0, 0x27, 0x15);
          break;
        default:
          break;
      }
      log.Fm(0, 0x2A, sample.Levels[static_cast<std::size_t>(at)]);
      at = (at + 1) % static_cast<int>(sample.Levels.size());
    }
    log.Frame(pick(6) == 0 ? 3 : 1);
  }
  return log.Take();
}

TEST(DacCuts, RandomDrumLogsGiveTheSameKitInCallsOfAnyLength) {
  std::mt19937 random(24);
  for (int round = 0; round < 40; ++round) {
    const Bytes log = RandomDrumLog(random);
    const std::string expected = Describe(FollowWriteByWrite(log));
    for (const std::size_t step : {std::size_t{0}, std::size_t{10}, std::size_t{26}, std::size_t{333}, std::size_t{4099}}) {
      EXPECT_EQ(Describe(FollowInSteps(log, step)), expected) << "round " << round << ", steps of " << step;
    }
    for (int cuts = 0; cuts < 20; ++cuts) {
      const std::size_t cut = random() % log.size();
      EXPECT_EQ(Describe(FollowCutAt(log, cut)), expected) << "round " << round << ", cut at " << cut;
    }
  }
}

}  // namespace
