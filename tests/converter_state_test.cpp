/*
 * Checks what a Conversion holds when new and that scans do not influence each other. A new one
 * already has the set-up events in its track, with its records and flags clear. The later tests
 * scan kBusyLog twice in a row, then over and over beside a different log on a second thread, and
 * compare each track with one made alone.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tests/test_support.h"

namespace {

using namespace velmora::test;
using velmora::convert::Conversion;

TEST(Conversion, OpensTheTrackWithTheFiftySixSetUpEvents) {
  const Conversion conversion{Options{}};
  const auto track = conversion.Events().Bytes();
  EXPECT_EQ(track.size(), 212u);
  EXPECT_EQ(Bytes(track.begin(), track.end()), SetUpEvents());
  // Spot checks of the table, independent of the helper above.
  EXPECT_EQ((Bytes{track[0], track[1], track[2], track[3]}), (Bytes{0x00, 0xB0, 10, 63}));
  // Each pan takes four bytes with its delta time, so the tenth event starts at 9 * 4 = 36.
  EXPECT_EQ((Bytes{track[36], track[37], track[38]}), (Bytes{0x00, 0xC0, 87}));  // group b starts after 9 pans
  EXPECT_EQ((Bytes{track[208], track[209], track[210], track[211]}), (Bytes{0x00, 0xBD, 7, 127}));
}

TEST(Conversion, StartsWithEveryRecordAndFlagClear) {
  const Conversion conversion{Options{}};
  for (const auto& fm : conversion.FmChannels()) {
    EXPECT_FALSE(fm.NoteOn);
    EXPECT_EQ(fm.BendValue, 0);
    EXPECT_EQ(fm.Pan, 0);
    EXPECT_EQ(fm.TotalLevel, (std::array<std::int16_t, 4>{}));
  }
  for (const auto& psg : conversion.PsgChannels()) EXPECT_EQ(psg.NoiseRate, 0);
  EXPECT_FALSE(conversion.DacEnabled());
  EXPECT_EQ(conversion.KeySlots(), 0);
}

// Touches several kinds of state: a sounding FM note, the DAC flag, a pan, PSG noise and tone, and
// last a new low frequency byte while the note is still on.
const Bytes kBusyLog = Log()
                           .Fm(0, 0xA4, 0x24)
                           .Fm(0, 0xA0, 0x39)
                           .Fm(0, 0x28, 0xF0)
                           .Frame(3)
                           .Fm(1, 0x2B, 0x80)
                           .Fm(1, 0xB6, 0x40)
                           .Psg(0xE7)
                           .Psg(0x8E)
                           .Psg(0x0F)
                           .Frame(2)
                           .Fm(0, 0xA0, 0x80)
                           .bytes();

TEST(Conversion, TwoConversionsOfTheSameLogGiveTheSameTrack) {
  const Bytes first = ScanEvents(kBusyLog);
  const Bytes second = ScanEvents(kBusyLog);
  // Two empty tracks would also be equal and prove nothing.
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, second);
}

TEST(Conversion, ConversionsOnTwoThreadsAtOnceEachGiveTheirOwnTrack) {
  const Bytes other = Log().Psg(0x8E).Psg(0x0F).Frame(9).Psg(0x9F).Fm(0, 0xB0, 0x07).Fm(0, 0x4C, 0x20).bytes();
  const Options volumes{.VolumeLevels = true};
  const Bytes expectedBusy = ScanEvents(kBusyLog);
  const Bytes expectedOther = ScanEvents(other, volumes);
  // If both logs gave the same track, a mix-up between the threads would go unnoticed.
  ASSERT_NE(expectedBusy, expectedOther);
  std::vector<Bytes> busy(50), others(50);
  {
    // Each thread fills only its own vector, and both join at the end of this block, before the
    // vectors are read.
    std::jthread first([&] {
      for (auto& events : busy) events = ScanEvents(kBusyLog);
    });
    std::jthread second([&] {
      for (auto& events : others) events = ScanEvents(other, volumes);
    });
  }
  for (const Bytes& events : busy) EXPECT_EQ(events, expectedBusy);
  for (const Bytes& events : others) EXPECT_EQ(events, expectedOther);
}

}  // namespace
