#include "convert/converter_state.h"

#include <gtest/gtest.h>

#include "convert/register_log.h"
#include "midi/track_buffer.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;

TEST(ResetConverter, OpensTheTrackWithTheFiftySixSetUpEvents) {
  MIDI::ClearTrackBuffer();
  MIDI::AddMidiEvent(9, 144, 0, 1, 1);
  basVelmora::ResetConverter();
  EXPECT_EQ(MIDI::TrackBuffer.WriteIndex, 212);
  EXPECT_EQ(Track(), SetUpEvents());
  // Spot checks of the table, independent of the helper above.
  const auto& t = MIDI::TrackBuffer.Bytes;
  EXPECT_EQ((Bytes{t[0], t[1], t[2], t[3]}), (Bytes{0x00, 0xB0, 10, 63}));
  EXPECT_EQ((Bytes{t[36], t[37], t[38]}), (Bytes{0x00, 0xC0, 87}));  // group b starts after 9 pans
  EXPECT_EQ((Bytes{t[208], t[209], t[210], t[211]}), (Bytes{0x00, 0xBD, 7, 127}));
}

TEST(ResetConverter, ClearsEveryRecordTheLogAndTheFlags) {
  auto& fm = basVelmora::FmChannels[4];
  fm.NoteOn = true;
  fm.TotalLevel[2] = 40;
  fm.BendValue = 8192;
  fm.Pan = 31;
  basVelmora::PsgChannels[3].NoiseRate = 3;
  basVelmora::DacEnabled = true;
  basVelmora::KeySlots = 15;
  basVelmora::CurrentChannel = 9;
  basVelmora::RegisterLog.Bytes = {1, 2, 3};
  basVelmora::RegisterLog.ReadPosition = 3;

  basVelmora::ResetConverter();

  EXPECT_FALSE(fm.NoteOn);
  EXPECT_EQ(fm.TotalLevel[2], 0);
  EXPECT_EQ(fm.BendValue, 0);
  EXPECT_EQ(fm.Pan, 0);
  EXPECT_EQ(basVelmora::PsgChannels[3].NoiseRate, 0);
  EXPECT_FALSE(basVelmora::DacEnabled);
  EXPECT_EQ(basVelmora::KeySlots, 0);
  EXPECT_EQ(basVelmora::CurrentChannel, 0);
  EXPECT_TRUE(basVelmora::RegisterLog.Bytes.empty());
  EXPECT_EQ(basVelmora::RegisterLog.ReadPosition, 0);
}

TEST(ResetConverter, LetsASecondScanOfTheSameLogGiveTheSameTrack) {
  const Bytes log = Log()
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
  const Bytes first = ScanEvents(log);
  const Bytes second = ScanEvents(log);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, second);
}

}  // namespace
