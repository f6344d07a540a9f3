// The pass over writes that make no event, blocks of eight at a time,
// against the same pass a write at a time.
#include "convert/commands/write_runs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/test_support.h"

namespace {

using namespace velmora::convert;
using velmora::test::Bytes;

// What the pass leaves: where it stops, the frames it counted, the last DAC enable.
struct Passed {
  std::int64_t Position = 0;
  std::int64_t Frames = 0;
  DacEnableWrite Dac;
  bool operator==(const Passed& other) const {
    return Position == other.Position && Frames == other.Frames && Dac.Written == other.Dac.Written &&
           Dac.On == other.Dac.On;
  }
};

Passed OneAtATime(const Bytes& bytes, std::int64_t position, const FmRegisterSet& handled) {
  Passed passed;
  const auto last = static_cast<std::int64_t>(bytes.size()) - 1;
  while (position + 2 <= last) {
    const std::uint8_t command = bytes[static_cast<std::size_t>(position)];
    if (command == kFrameEnd) {
      if (bytes[static_cast<std::size_t>(position) + 1] == kFrameEnd) break;
      ++passed.Frames;
      ++position;
      continue;
    }
    if (!IsFmWrite(command)) break;
    const std::uint8_t reg = bytes[static_cast<std::size_t>(position) + 1];
    if (reg == kDacEnable) {
      passed.Dac = (bytes[static_cast<std::size_t>(position) + 2] & kDacOn) != 0;
    } else if (handled[reg]) {
      break;
    }
    position += 3;
  }
  passed.Position = position;
  return passed;
}

Passed InBlocks(const Bytes& bytes, std::int64_t position, const FmRegisterSet& handled) {
  Passed passed;
  passed.Position = SkipUnhandledFmWrites(bytes.data(), position, static_cast<std::int64_t>(bytes.size()) - 1, handled,
                                          passed.Dac, passed.Frames);
  return passed;
}

// A driver's traffic whose pattern changes within frames: samples alone, in
// turn with a timer register or the DAC enable, through either port, a
// handled register or a PSG byte now and then, frames ending anywhere.
Bytes RandomTraffic(std::mt19937& random, std::size_t commands) {
  Bytes log;
  int pattern = 0;
  for (std::size_t i = 0; i < commands; ++i) {
    if (random() % 40 == 0) pattern = static_cast<int>(random() % 5);
    const auto data = static_cast<std::uint8_t>(random());
    auto fm = [&](std::uint8_t port, std::uint8_t reg, std::uint8_t value) { log.insert(log.end(), {port, reg, value}); };
    switch (random() % 64 == 0 ? 9 : pattern) {
      case 0:
        fm(kFmPort0, kDacSample, data);
        break;
      case 1:
        fm(kFmPort0, kDacSample, data);
        fm(kFmPort0, 0x27, static_cast<std::uint8_t>(random() % 4 == 0 ? 0x15 : 0x05));
        break;
      case 2:
        fm(kFmPort0, kDacSample, data);
        fm(kFmPort0, kDacEnable, random() % 8 == 0 ? 0x00 : kDacOn);
        break;
      case 3:
        fm(kFmPort0, kDacEnable, random() % 2 == 0 ? 0x00 : kDacOn);
        break;
      case 4:
        fm(random() % 2 == 0 ? kFmPort0 : kFmPort1, static_cast<std::uint8_t>(0x30 + random() % 16), data);
        break;
      default:
        switch (random() % 4) {
          case 0:
            log.push_back(kFrameEnd);
            break;
          case 1:
            log.insert(log.end(), {kFrameEnd, kFrameEnd});
            break;
          case 2:
            fm(kFmPort0, kKeyOnOff, 0xF0);
            break;
          default:
            log.insert(log.end(), {kPsgWrite, 0x9F});
            break;
        }
    }
    if (random() % 50 == 0) log.push_back(kFrameEnd);
  }
  return log;
}

TEST(SkipUnhandledFmWrites, PassesOverWhatOneWriteAtATimeWould) {
  FmRegisterSet handled{};
  TakeRegisters(handled, kKeyOnOff, kKeyOnOff);
  TakeRegisters(handled, kFrequencyLow, kFrequencyHigh + 2);
  std::mt19937 random(41);
  for (int round = 0; round < 300; ++round) {
    const Bytes log = RandomTraffic(random, 1 + random() % 3000);
    // From every byte, as a scan arriving there would call it, and with the
    // log cut short anywhere.
    const std::size_t cut = random() % 2 == 0 ? log.size() : random() % (log.size() + 1);
    const Bytes part(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(cut));
    for (std::size_t at = 0; at < part.size(); ++at) {
      if (!IsFmWrite(part[at])) continue;
      const auto position = static_cast<std::int64_t>(at);
      ASSERT_EQ(InBlocks(part, position, handled), OneAtATime(part, position, handled))
          << "round " << round << ", from byte " << at << " of " << part.size();
    }
  }
}

}  // namespace
