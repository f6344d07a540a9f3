/*
 * Checks how FM register writes in a log become MIDI messages: levels become volumes, algorithm
 * writes become program 87, output bits become pan, and the DAC flag moves one channel to the
 * drums. The tests build a short log with Log, run it through Scan or ScanEvents with a set of
 * switches, and check the bytes sent or the channel state left behind. Frames written before a
 * message come out as its delta, the first argument of Control, Program and the note helpers.
 * Registers count as 0 until written, so a log without a 0xB0 write plays under algorithm 0, and
 * the order of writes matters.
 */
#include <gtest/gtest.h>

#include <functional>

#include "convert/chips/frequency_to_note.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;

// The first three switches are stereo, patch changes and volume levels; the tests named Needs...
// turn off one each and expect no bytes.
const auto kAllOn = Switched(true, true, true, true, false, true);

// Register 0x40 is slot 0, a modulator under algorithm 0, so the write shows only in the channel
// state.
TEST(TotalLevel, AModulatorWriteStoresTheLevelAndSendsNothing) {
  const Scanned scanned = Scan(Log().Frame(3).Fm(0, 0x40, 0x22).bytes(), kAllOn);
  EXPECT_TRUE(scanned.events.empty());
  EXPECT_EQ(scanned.conversion.FmChannels()[0].TotalLevel[0], 0x22);
}

// Register 0x4C is slot 3, the carrier of algorithm 0. 0x9F without its top bit is 0x1F, or 31,
// and (127 - 31) * 0.75 gives 72.
TEST(TotalLevel, ACarrierWriteBecomesAVolumeWithTheTopBitDropped) {
  const Scanned scanned = Scan(Log().Frame(3).Fm(0, 0x4C, 0x9F).bytes(), kAllOn);
  EXPECT_EQ(scanned.events, Control(3, 0, 7, 72));
}

struct VolumeCase {
  int level;
  int volume;
};

class CarrierVolumes : public ::testing::TestWithParam<VolumeCase> {};

// The volumes are (127 - level) * 0.75 with ties going to the even number. Level 1 gives 94.5 and
// drops to 94, while level 5 gives 91.5 and rises to 92, so neither truncating nor rounding halves
// up passes both.
TEST_P(CarrierVolumes, RoundHalvesToEven) {
  EXPECT_EQ(ScanEvents(Log().Fm(0, 0x4C, GetParam().level).bytes(), kAllOn), Control(0, 0, 7, GetParam().volume));
}

INSTANTIATE_TEST_SUITE_P(Levels, CarrierVolumes,
                         ::testing::Values(VolumeCase{0, 95}, VolumeCase{1, 94}, VolumeCase{2, 94}, VolumeCase{5, 92},
                                           VolumeCase{31, 72}, VolumeCase{64, 47}, VolumeCase{125, 2},
                                           VolumeCase{126, 1}, VolumeCase{127, 0}));

struct RegisterCase {
  int port;
  int reg;
  int channel;
  int slot;
};

// The channel index is port * 3 plus the low two bits of the register, and the slot is the next
// two bits. Port 1 with 0x4E gives 3 + 2 = 5 and slot 3. Low bits of 3 are not rejected: 0x43 on
// port 0 lands on index 3, and 0x47 on port 1 on index 6, so the channel array needs at least
// seven entries.
class TotalLevelRegisters : public ::testing::TestWithParam<RegisterCase> {};

TEST_P(TotalLevelRegisters, AddressChannelAndSlot) {
  const auto& c = GetParam();
  const Scanned scanned = Scan(Log().Fm(c.port, c.reg, 0x11).bytes(), kAllOn);
  EXPECT_EQ(
      scanned.conversion.FmChannels()[static_cast<std::size_t>(c.channel)].TotalLevel[static_cast<std::size_t>(c.slot)],
      0x11);
}

INSTANTIATE_TEST_SUITE_P(Registers, TotalLevelRegisters,
                         ::testing::Values(RegisterCase{1, 0x4E, 5, 3}, RegisterCase{0, 0x45, 1, 1},
                                           RegisterCase{0, 0x43, 3, 0}, RegisterCase{1, 0x47, 6, 1},
                                           RegisterCase{1, 0x4B, 6, 2}, RegisterCase{0, 0x40, 0, 0}));

struct AlgorithmCase {
  int algorithm;
  int slot;
  bool counts;
};

class CarrierSlots : public ::testing::TestWithParam<AlgorithmCase> {};

TEST_P(CarrierSlots, OnlyCarrierWritesSendAVolume) {
  const auto& c = GetParam();
  // The algorithm goes first because it decides whether the level write that follows belongs to a
  // carrier.
  const Bytes events = ScanEvents(Log().Fm(0, 0xB0, c.algorithm).Fm(0, 0x40 + 4 * c.slot, 0x10).bytes(), kAllOn);
  const Bytes program = Program(0, 0, 87);
  // Only the length is compared: a volume message adds four bytes (delta, status, controller,
  // value) to the program change.
  EXPECT_EQ(events.size(), program.size() + (c.counts ? 4u : 0u)) << "algorithm " << c.algorithm << " slot " << c.slot;
}

INSTANTIATE_TEST_SUITE_P(Algorithms, CarrierSlots,
                         ::testing::Values(AlgorithmCase{0, 0, false}, AlgorithmCase{0, 2, false},
                                           AlgorithmCase{3, 3, true}, AlgorithmCase{4, 0, false},
                                           AlgorithmCase{4, 1, true}, AlgorithmCase{4, 2, false},
                                           AlgorithmCase{4, 3, true}, AlgorithmCase{5, 0, false},
                                           AlgorithmCase{5, 2, true}, AlgorithmCase{6, 1, true},
                                           AlgorithmCase{7, 0, true}, AlgorithmCase{7, 2, true}));

TEST(TotalLevel, CarrierLevelsCombineByBitwiseAnd) {
  // Algorithm 4: 0x0F AND 0x30 is 0, so volume 95 although both levels are set.
  const Bytes events = ScanEvents(Log().Fm(0, 0xB0, 0x04).Fm(0, 0x44, 0x0F).Fm(0, 0x4C, 0x30).bytes(), kAllOn);
  // The first 95 comes from 0x0F AND the still unwritten 0 of slot 3. The second repeats it, so an
  // unchanged volume is sent again, unlike an unchanged pan.
  EXPECT_EQ(events, Concat({Program(0, 0, 87), Control(0, 0, 7, 95), Control(0, 0, 7, 95)}));
  // Algorithm 7 with all four at 0x7F: 0x7F, volume 0.
  const Bytes loud = ScanEvents(
      Log().Fm(0, 0xB0, 0x07).Fm(0, 0x40, 0x7F).Fm(0, 0x44, 0x7F).Fm(0, 0x48, 0x7F).Fm(0, 0x4C, 0x7F).bytes(), kAllOn);
  // Only the last message is checked, since until the fourth write one level is still 0 and pulls
  // the AND down to 0.
  EXPECT_EQ(Bytes(loud.end() - 4, loud.end()), Control(0, 0, 7, 0));
}

TEST(TotalLevel, NeedsTheVolumeLevelsOption) {
  EXPECT_TRUE(ScanEvents(Log().Fm(0, 0x4C, 0x10).bytes(), Switched(true, true, false, true, false, true)).empty());
}

// 0x3D is 0011 1101 in binary and its low three bits are 5. The second, identical write still
// sends its program change, with delta 0 because no frame lies between them.
TEST(Algorithm, EveryWriteSendsProgram87AndKeepsOnlyTheAlgorithmBits) {
  const Scanned scanned = Scan(Log().Frame(2).Fm(1, 0xB2, 0x3D).Fm(1, 0xB2, 0x3D).bytes());
  const Bytes& events = scanned.events;
  EXPECT_EQ(events, Concat({Program(2, 5, 87), Program(0, 5, 87)}));
  EXPECT_EQ(scanned.conversion.FmChannels()[5].Algorithm, 5);
}

TEST(Algorithm, NeedsThePatchChangesOption) {
  EXPECT_TRUE(ScanEvents(Log().Fm(0, 0xB0, 0x07).bytes(), Switched(true, false, true, true, false, true)).empty());
}

TEST(Stereo, PanFollowsTheOutputBitsAndOnlyChangesAreSent) {
  // The top two bits pick the pan: both give 63, 0x80 alone 31, 0x40 alone 95. The write of 0x00
  // sends nothing, so the two frames before it count towards the delta of the 95.
  const Bytes events = ScanEvents(Log()
                                      .Fm(0, 0xB4, 0xC0)  // 63 (from 0 after reset)
                                      .Fm(0, 0xB4, 0xFF)  // still 63
                                      .Fm(0, 0xB4, 0x80)  // 31
                                      .Frame(2)
                                      .Fm(0, 0xB4, 0x00)  // neither: unchanged
                                      .Fm(0, 0xB4, 0x40)  // 95
                                      .bytes());
  EXPECT_EQ(events, Concat({Control(0, 0, 10, 63), Control(0, 0, 10, 31), Control(2, 0, 10, 95)}));
}

TEST(Stereo, NeedsTheStereoSoundOption) {
  EXPECT_TRUE(ScanEvents(Log().Fm(0, 0xB4, 0x80).bytes(), Switched(false, true, true, true, false, true)).empty());
}

// With the DAC flag set, 0xB6 on port 1 goes to MIDI channel 9 instead of 5, and note 42 is ended
// before it is struck again. The second write has no output bits, so it sends no pan, yet it still
// hits the drum.
TEST(Stereo, TheDacChannelPansOnChannelNineAndHitsADrum) {
  const Bytes events =
      ScanEvents(Log().Fm(0, 0x2B, 0x80).Frame(4).Fm(1, 0xB6, 0x80).Frame(1).Fm(1, 0xB6, 0x00).bytes());
  EXPECT_EQ(events,
            Concat({Control(4, 9, 10, 31), NoteOff(0, 9, 42), NoteOn(0, 9, 42), NoteOff(1, 9, 42), NoteOn(0, 9, 42)}));
}

// Drivers write the DAC enable among their samples, between two of them or
// across a frame end; the last write before the stereo write decides.
TEST(Stereo, TheLastDacEnableAmongTheSamplesDecidesTheDrum) {
  // Returns the log so that a case can chain another write straight after the samples. The longest
  // run is 30, which ends at level 0x2D.
  auto samples = [](Log& log, int count) -> Log& {
    // Levels below 0x80, so that no sample reads as a DAC enable.
    for (int i = 0; i < count; ++i) log.Fm(0, 0x2A, 0x10 + i);
    return log;
  };
  struct Case {
    const char* name;
    std::function<void(Log&)> write;
    bool drum;
    int frames = 0;  // frame ends written among the samples
  };
  for (const Case& c : std::vector<Case>{
           {"off between two samples", [&](Log& l) { samples(l.Fm(0, 0x2B, 0x80), 30); samples(l.Fm(0, 0x2B, 0x00), 1); }, false},
           {"on after a run", [&](Log& l) { samples(l, 10); samples(l.Fm(0, 0x2B, 0x80), 1); }, true},
           {"off across a frame end",
            [&](Log& l) {
              samples(l.Fm(0, 0x2B, 0x80), 30);
              l.Frame(1);
              samples(l, 3);
              // An unrelated register write stands between the DAC enable and the next sample, so
              // the two are not always neighbours.
              l.Fm(0, 0x2B, 0x00).Fm(0, 0x27, 0x15);
              samples(l, 1);
            },
            false, 1},
           {"on, off and on again, every other sample",
            [&](Log& l) {
              // The last round has i = 39, which is odd, so the flag ends on.
              for (int i = 0; i < 40; ++i) samples(l.Fm(0, 0x2B, i % 2 ? 0x80 : 0x00), 1);
            },
            true},
           {"enables over and over, the last off",
            [&](Log& l) {
              for (int i = 0; i < 25; ++i) l.Fm(0, 0x2B, i < 24 ? 0x80 : 0x00);
            },
            false},
           {"enables over and over, the last on",
            [&](Log& l) {
              for (int i = 0; i < 25; ++i) l.Fm(0, 0x2B, i < 24 ? 0x00 : 0x80);
            },
            true},
           {"on and off in turn after each sample, ending off",
            [&](Log& l) {
              // 37 rounds end at i = 36 and write 0x00; the next case runs one round fewer, ends
              // at i = 35 and leaves the flag on.
              for (int i = 0; i < 37; ++i) samples(l, 1).Fm(0, 0x2B, i % 2 ? 0x80 : 0x00);
            },
            false},
           {"on and off in turn after each sample, ending on",
            [&](Log& l) {
              for (int i = 0; i < 36; ++i) samples(l, 1).Fm(0, 0x2B, i % 2 ? 0x80 : 0x00);
            },
            true}}) {
    Log log;
    c.write(log);
    log.Frame(2).Fm(1, 0xB6, 0x80);
    const Bytes events = ScanEvents(log.bytes());
    // Nothing is sent before the stereo write, so frames ended among the samples add to the two
    // written here: 3 for the case that crosses a frame end.
    const int delta = 2 + c.frames;
    const Bytes drum = Concat({Control(delta, 9, 10, 31), NoteOff(0, 9, 42), NoteOn(0, 9, 42)});
    // With the flag off, the same write is a plain pan on channel 5, without notes.
    EXPECT_EQ(events, c.drum ? drum : Control(delta, 5, 10, 31)) << c.name;
  }
}

// The flag alone moves the pan to channel 9; the drum notes need the DAC switch as well.
TEST(Stereo, DacSupportOffKeepsThePanOnChannelNineButNoDrum) {
  const Bytes events =
      ScanEvents(Log().Fm(0, 0x2B, 0x80).Fm(1, 0xB6, 0x80).bytes(), Switched(true, true, false, true, false, false));
  EXPECT_EQ(events, Control(0, 9, 10, 31));
}

TEST(Stereo, WithoutTheDacFlagChannelSixIsAnOrdinaryChannel) {
  EXPECT_EQ(ScanEvents(Log().Fm(1, 0xB6, 0x80).bytes()), Control(0, 5, 10, 31));
  // The DAC flag does not move channels 1 to 5.
  EXPECT_EQ(ScanEvents(Log().Fm(0, 0x2B, 0x80).Fm(1, 0xB5, 0x80).bytes()), Control(0, 4, 10, 31));
}

}  // namespace
