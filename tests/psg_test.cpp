/*
 * Runs short GYM logs of PSG writes through the scanner and compares the MIDI bytes that come out,
 * along with the channel records, level counts and report it leaves. A tone takes a latch byte,
 * with the channel and the period's low four bits, then a byte with the high part; noise and
 * attenuation take one byte. PSG channels 0 to 3 go out on MIDI channels 10 to 13. As events are
 * compared as raw bytes, their order and delta times matter as much as their values.
 */
#include <gtest/gtest.h>

#include <array>

#include "convert/chips/frequency_to_note.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;

TEST(PsgTone, ALatchAndItsDataByteStartANote) {
  const Scanned scanned = Scan(Log().Frame(2).Psg(0x8E).Psg(0x0F).bytes());
  // 0x8E gives channel 0 the low bits 14 and 0x0F the high part, so the period is 15 * 16 + 14 =
  // 254. The note-off ahead of a channel's first note names key 0 and carries the two frames
  // waited.
  EXPECT_EQ(scanned.events, Concat({NoteOff(2, 10, 0), NoteOn(0, 10, 69)}));
  EXPECT_EQ(scanned.conversion.PsgChannels()[0].Period, 254);
  EXPECT_TRUE(scanned.conversion.PsgChannels()[0].NoteOn);
}

// With dynamics, how long a tone sounds at each level is counted, the
// level rising after the strike too, to the log's end; silent frames and
// other channels count nothing.
TEST(PsgTone, TheFramesAToneSoundsAtEachLevelAreCounted) {
  // Of these 21 frames 15 count: 2 + 10 + 3. The 5 after 0x9F and the one after 0xB4 do not, as
  // channel 0 is silent through both.
  const Bytes log = Log()
                        .Psg(0x98).Psg(0x8E).Psg(0x0F).Frame(2)  // struck at attenuation 8
                        .Psg(0x92).Frame(10)                    // up to 2
                        .Psg(0x9F).Frame(5)                     // silent
                        .Psg(0xB4).Frame(1)                     // channel 1's level, no note
                        .Psg(0x95).Frame(3)
                        .bytes();
  Options dynamics;
  dynamics.Dynamics = true;
  Scanned scanned = Scan(log, dynamics);
  scanned.conversion.Finish();
  std::array<std::array<std::int64_t, 16>, 3> expected{};
  expected[0][8] = 2;
  expected[0][2] = 10;
  expected[0][5] = 3;
  EXPECT_EQ(scanned.conversion.PsgLevelFrames().Frames, expected);
  Scanned plain = Scan(log);
  plain.conversion.Finish();
  EXPECT_EQ(plain.conversion.PsgLevelFrames().Frames, (std::array<std::array<std::int64_t, 16>, 3>{}));
}

TEST(PsgTone, TheLatchTakesTheNextCommandsSecondByteUnexamined) {
  // 3 A5 | 0 3 | 12: the frame byte is skipped, the high part is 3, and 0x12
  // is read as a command (skipped).
  const Scanned scanned = Scan(Log().Raw({3, 0xA5, 0, 3, 0x12}).Frame(1).Fm(0, 0x28, 0x00).bytes());
  // The period is 3 * 16 + 5 = 53. The bend's delta of 1 shows that the swallowed 0 was not
  // counted as a frame: only the later Frame(1) was.
  const Bytes& events = scanned.events;
  EXPECT_EQ(events, Concat({NoteOff(0, 11, 0), NoteOn(0, 11, 96), Bend(1, 0, 8192)}));
  EXPECT_EQ(scanned.conversion.PsgChannels()[1].Period, 53);
}

TEST(PsgTone, TheSameToneTwiceSendsNothingTheSecondTime) {
  const Bytes events = ScanEvents(Log().Psg(0xC3).Psg(0x10).Psg(0xC3).Psg(0x10).bytes());
  EXPECT_EQ(events, Concat({NoteOff(0, 12, 0), NoteOn(0, 12, velmora::convert::FrequencyToNote(0x103, 1))}));
}

TEST(PsgTone, PeriodZeroEndsASoundingNoteOnly) {
  // Low bits 0 and high part 0 make period 0; with nothing sounding, not even a note-off goes out.
  const Scanned scanned = Scan(Log().Psg(0x80).Psg(0x00).bytes());
  EXPECT_TRUE(scanned.events.empty());
  const Scanned scanned2 = Scan(Log().Psg(0x8E).Psg(0x0F).Frame(3).Psg(0x80).Psg(0x00).bytes());
  EXPECT_EQ(scanned2.events, Concat({NoteOff(0, 10, 0), NoteOn(0, 10, 69), NoteOff(3, 10, 69)}));
  EXPECT_FALSE(scanned2.conversion.PsgChannels()[0].NoteOn);
}

TEST(PsgTone, NoiseRateThreeSendsToneTwoToTheNoiseChannel) {
  // 0xE3 is periodic noise at rate 3. From then on tone 2's period, 254 here, is kept in record 3
  // and sounds on channel 13, while 0xD4 still sets the volume of channel 12.
  const Scanned scanned = Scan(Log().Psg(0xE3).Psg(0xCE).Psg(0x0F).Psg(0xD4).bytes());
  const Bytes& events = scanned.events;
  EXPECT_EQ(events, Concat({Program(0, 13, 125), NoteOff(0, 13, 0), NoteOn(0, 13, 60),  // noise control
                            NoteOff(0, 13, 60), NoteOn(0, 13, 69),                      // tone 2 on record 3
                            Control(0, 12, 7, 93)}));                                   // attenuation stays on 12
  EXPECT_FALSE(scanned.conversion.PsgChannels()[2].NoteOn);
  EXPECT_EQ(scanned.conversion.PsgChannels()[3].Period, 254);
}

struct NoiseCase {
  int byte;
  int program;
  int note;
};

class NoiseControl : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(NoiseControl, SendsProgramThenNoteOffAndNoteOn) {
  const auto& c = GetParam();
  EXPECT_EQ(ScanEvents(Log().Frame(1).Psg(c.byte).bytes()),
            Concat({Program(1, 13, c.program), NoteOff(0, 13, 0), NoteOn(0, 13, c.note)}));
}

// Bit 2 of the byte picks the program, 126 when set and 125 when clear. The low two bits pick the
// note: 0 gives 95, 1 and 3 give 60, 2 gives 31. So 0xE6 is program 126, note 31.
INSTANTIATE_TEST_SUITE_P(Bytes, NoiseControl,
                         ::testing::Values(NoiseCase{0xE4, 126, 95}, NoiseCase{0xE0, 125, 95}, NoiseCase{0xE3, 125, 60},
                                           NoiseCase{0xE1, 125, 60}, NoiseCase{0xE6, 126, 31}));

// Unlike a repeated tone, a repeated noise command strikes again. The second note-off names 95,
// the key then sounding, instead of 0.
TEST(NoiseControl, RepeatsTheNoteEvenWhenUnchanged) {
  EXPECT_EQ(ScanEvents(Log().Psg(0xE0).Psg(0xE0).bytes()),
            Concat({Program(0, 13, 125), NoteOff(0, 13, 0), NoteOn(0, 13, 95), Program(0, 13, 125), NoteOff(0, 13, 95),
                    NoteOn(0, 13, 95)}));
}

TEST(Attenuation, ScalesToVolumeWithHalvesToEven) {
  // Each step of attenuation takes 8 or 9 off the volume, from 127 at 0 down to 0 at 15, where the
  // chip is silent.
  const int volumes[16] = {127, 119, 110, 102, 93, 85, 76, 68, 59, 51, 43, 34, 26, 17, 9, 0};
  for (int a = 0; a < 16; ++a) {
    EXPECT_EQ(ScanEvents(Log().Psg(0x90 | a).bytes()), Control(0, 10, 7, volumes[a])) << a;
  }
  EXPECT_EQ(ScanEvents(Log().Psg(0xB5).bytes()), Control(0, 11, 7, 85));
  EXPECT_EQ(ScanEvents(Log().Psg(0xFA).bytes()), Control(0, 13, 7, 43));
}

TEST(PsgData, ADataByteAloneChangesNothing) { EXPECT_TRUE(ScanEvents(Log().Psg(0x3F).Psg(0x00).bytes()).empty()); }

TEST(ScanGymLog, PairsALatchWithTheCommandAfterItAndGoesOnBehindThePair) {
  // The latch takes 3 0x0F; the scan resumes at the attenuation command after it.
  const Scanned scanned = Scan({3, 0x8E, 3, 0x0F, 3, 0x9F});
  EXPECT_EQ(scanned.events, Concat({NoteOff(0, 10, 0), NoteOn(0, 10, 69), Control(0, 10, 7, 0)}));
  EXPECT_EQ(scanned.report.IgnoredTrailingBytes, 0);
}

TEST(ScanGymLog, ALatchWithoutItsPartnerIsLeftUnreadAtTheEnd) {
  const Scanned scanned = Scan({3, 0x8E, 3});
  EXPECT_TRUE(scanned.events.empty());
  // A latch and its partner take four bytes and only three are left, so the latch itself is
  // counted as ignored too and the channel's record stays untouched.
  EXPECT_EQ(scanned.report.IgnoredTrailingBytes, 3);
  EXPECT_FALSE(scanned.conversion.PsgChannels()[0].NoteOn);
}

}  // namespace
