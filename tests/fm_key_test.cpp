#include <gtest/gtest.h>

#include "convert/chips/frequency_to_note.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;

// F-number 1081 in block 4: Frequency 17296, note 69.
Log A440(int port = 0, int channel = 0) {
  // 0x24 holds block 4 and the top bits 4, so with 0x39 the F-number is 0x439 = 1081, and 1081 *
  // 2^4 = 17296. The high byte goes first because the low write is what applies both.
  Log log;
  log.Fm(port, 0xA4 + channel, 0x24).Fm(port, 0xA0 + channel, 0x39);
  return log;
}

TEST(KeyOnOff, FirstKeyOnCentresTheBendThenPlaysTheNoteForTheFrequency) {
  const Scanned scanned = Scan(A440().Frame(5).Fm(0, 0x28, 0xF0).bytes());
  const Bytes& events = scanned.events;
  EXPECT_EQ(events, Concat({Bend(5, 0, 8192), NoteOn(0, 0, 69)}));
  EXPECT_EQ(scanned.conversion.FmChannels()[0].Frequency, 17296);
  EXPECT_TRUE(scanned.conversion.FmChannels()[0].NoteOn);
}

TEST(KeyOnOff, KeyOnWithoutFrequencyPlaysNoteZero) {
  EXPECT_EQ(ScanEvents(Log().Fm(0, 0x28, 0x10).bytes()), Concat({Bend(0, 0, 8192), NoteOn(0, 0, 0)}));
}

// The note-off takes the 7 frames, so the new note starts at the same moment. No second bend is
// sent, as the channel is already centred.
TEST(KeyOnOff, KeyOnToASoundingChannelRestrikesWithTheFrameCountOnTheNoteOff) {
  const Bytes events = ScanEvents(A440().Fm(0, 0x28, 0xF0).Frame(7).Fm(0, 0x28, 0xF0).bytes());
  EXPECT_EQ(events, Concat({Bend(0, 0, 8192), NoteOn(0, 0, 69), NoteOff(7, 0, 69), NoteOn(0, 0, 69)}));
}

TEST(KeyOnOff, KeyOffEndsTheNoteAndASilentKeyOffSendsNothingMore) {
  const Scanned scanned = Scan(A440().Fm(0, 0x28, 0xF0).Frame(3).Fm(0, 0x28, 0x00).Frame(4).Fm(0, 0x28, 0x00).bytes());
  EXPECT_EQ(scanned.events, Concat({Bend(0, 0, 8192), NoteOn(0, 0, 69), NoteOff(3, 0, 69)}));
  EXPECT_FALSE(scanned.conversion.FmChannels()[0].NoteOn);
}

// A new record's BendValue is 0, not the centre 8192, so even a key-off sends the bend; there is
// no note to end.
TEST(KeyOnOff, FirstKeyOffOfAChannelStillCentresItsBend) {
  EXPECT_EQ(ScanEvents(Log().Frame(2).Fm(0, 0x28, 0x02).bytes()), Bend(2, 2, 8192));
}

struct ChannelCase {
  int channelBits;
  int index;
};

class KeyChannelBits : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(KeyChannelBits, SelectTheChannelIndexAndMidiChannel) {
  const auto& c = GetParam();
  const Scanned scanned = Scan(Log().Fm(0, 0x28, 0x10 | c.channelBits).bytes());
  const Bytes& events = scanned.events;
  EXPECT_EQ(events, Concat({Bend(0, c.index, 8192), NoteOn(0, c.index, 0)}));
  EXPECT_TRUE(scanned.conversion.FmChannels()[static_cast<std::size_t>(c.index)].NoteOn);
}

// Codes 0 to 3 are their own index and 4 to 7 are one lower, so 3 and 4 both reach index 3.
INSTANTIATE_TEST_SUITE_P(AllCodes, KeyChannelBits,
                         ::testing::Values(ChannelCase{0, 0}, ChannelCase{1, 1}, ChannelCase{2, 2}, ChannelCase{3, 3},
                                           ChannelCase{4, 3}, ChannelCase{5, 4}, ChannelCase{6, 5}, ChannelCase{7, 6}));

// Channel 2 of port 1 is index 5, which key code 6 selects. The key and DAC registers work through
// port 1 just as through port 0.
TEST(FmDispatch, PortOneWritesReachChannelsFourToSixAndChipRegistersAlike) {
  const Scanned scanned = Scan(A440(1, 2).Fm(1, 0x28, 0xF6).Fm(1, 0x2B, 0x80).bytes());
  const Bytes& events = scanned.events;
  EXPECT_EQ(events, Concat({Bend(0, 5, 8192), NoteOn(0, 5, 69)}));
  EXPECT_EQ(scanned.conversion.FmChannels()[5].Frequency, 17296);
  EXPECT_TRUE(scanned.conversion.DacEnabled());
}

// 0x7F sets every bit except the seventh, so the other bits are shown not to matter.
TEST(FmDispatch, DacFlagFollowsBitSevenOfRegister2B) {
  const Scanned scanned = Scan(Log().Fm(0, 0x2B, 0x80).Fm(0, 0x2B, 0x7F).bytes());
  EXPECT_FALSE(scanned.conversion.DacEnabled());
  const Scanned scanned2 = Scan(Log().Fm(0, 0x2B, 0x80).bytes());
  EXPECT_TRUE(scanned2.conversion.DacEnabled());
}

TEST(FmDispatch, FrequencyLowWithoutHighWriteUsesBlockZero) {
  const Scanned scanned = Scan(Log().Fm(0, 0xA1, 0xC8).bytes());
  EXPECT_EQ(scanned.conversion.FmChannels()[1].Frequency, 0xC8);
  EXPECT_EQ(scanned.conversion.FmChannels()[1].PreviousFrequency, 0);
}

TEST(FmDispatch, HighLatchTakesEffectOnlyAtTheNextLowWrite) {
  const Scanned scanned = Scan(Log().Fm(0, 0xA4, 0x3F).Fm(0, 0xA0, 0xFF).Fm(0, 0xA4, 0x00).bytes());
  EXPECT_EQ(scanned.conversion.FmChannels()[0].Frequency, 2047 * 128);
}

// The chip has one latch for every channel's high bits, on both ports: a
// low write takes the last high byte written, whichever channel it named,
// as drivers that write one high byte for several channels rely on.
struct LatchCase {
  const char* name;
  Bytes log;
  std::size_t channel;
  std::int32_t frequency;
};

class SharedLatch : public ::testing::TestWithParam<LatchCase> {};

TEST_P(SharedLatch, ALowWriteTakesTheLastHighByteWritten) {
  const Scanned scanned = Scan(GetParam().log);
  EXPECT_EQ(scanned.conversion.FmChannels()[GetParam().channel].Frequency, GetParam().frequency) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedLatch,
    ::testing::Values(
        LatchCase{"another channel's high byte", Log().Fm(0, 0xA5, 0x1B).Fm(0, 0xA4, 0x2A).Fm(0, 0xA1, 0xD3).bytes(), 1,
                  0x2D3 << 5},
        LatchCase{"the other port's", Log().Fm(0, 0xA5, 0x1B).Fm(1, 0xA4, 0x14).Fm(0, 0xA1, 0xD3).bytes(), 1, 0x4D3 << 2},
        LatchCase{"its own, written last", Log().Fm(0, 0xA4, 0x2A).Fm(0, 0xA5, 0x1B).Fm(0, 0xA1, 0xD3).bytes(), 1,
                  0x3D3 << 3},
        LatchCase{"kept after a low write", Log().Fm(0, 0xA4, 0x22).Fm(0, 0xA0, 0x69).Fm(1, 0xA2, 0x69).bytes(), 5,
                  0x269 << 4},
        LatchCase{"a high byte after the low one waits", Log().Fm(0, 0xA1, 0xD3).Fm(0, 0xA5, 0x1B).bytes(), 1, 0xD3}));

struct IgnoredCase {
  int reg;
};

class IgnoredRegisters : public ::testing::TestWithParam<int> {};

TEST_P(IgnoredRegisters, ProduceNoEventsWithEveryOptionOn) {
  const Bytes log = Log().Fm(0, GetParam(), 0xC7).Fm(1, GetParam(), 0xC7).bytes();
  EXPECT_TRUE(ScanEvents(log, Switched(true, true, true, true, false, true)).empty()) << std::hex << GetParam();
}

// These lie around and between the registers that are handled. Those ending in binary 11 inside a
// channel range, such as 0x4F, 0xA3 and 0xB7, belong to no channel, as a port has only three.
INSTANTIATE_TEST_SUITE_P(Registers, IgnoredRegisters,
                         ::testing::Values(0x22, 0x27, 0x2A, 0x30, 0x3F, 0x4F, 0x50, 0x9F, 0xA3, 0xA7, 0xA8, 0xAF, 0xB3,
                                           0xB7, 0xFF));

}  // namespace

namespace {

Options AttackNotes() {
  Options options;
  options.AttackNotes = true;
  return options;
}

Options AudibleNotes() {
  Options options;
  options.FmAudibleNotes = true;
  return options;
}

struct KeyCase {
  const char* name;
  Log log;
  Options options;
  Bytes expected;  // after the set-up events
};

class FmNotesAsTheChipSoundsThem : public ::testing::TestWithParam<KeyCase> {};

TEST_P(FmNotesAsTheChipSoundsThem, StrikeANoteOnlyWhereTheChipStartsASound) {
  EXPECT_EQ(ScanEvents(GetParam().log.bytes(), GetParam().options), GetParam().expected);
}

// Carriers of algorithm 7 (all four) at total level 127: registers 0x40 to 0x4C of channel 1.
Log Silenced(Log log) {
  for (const int reg : {0x40, 0x44, 0x48, 0x4C}) log.Fm(0, reg, 0x7F);
  return log.Fm(0, 0xB0, 0x07);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FmNotesAsTheChipSoundsThem,
    ::testing::Values(
        // A driver that writes key on every frame of a held note: one note.
        KeyCase{"key on every frame", A440().Fm(0, 0x28, 0xF0).Frame(1).Fm(0, 0x28, 0xF0).Frame(1).Fm(0, 0x28, 0xF0).Frame(2).Fm(0, 0x28, 0x00),
                AttackNotes(), Concat({Bend(0, 0, 8192), NoteOn(0, 0, 69), NoteOff(4, 0, 69)})},
        // Off and on again within one frame: the chip starts a new attack.
        KeyCase{"off and on in a frame", A440().Fm(0, 0x28, 0xF0).Frame(3).Fm(0, 0x28, 0x00).Fm(0, 0x28, 0xF0).Frame(2).Fm(0, 0x28, 0x00),
                AttackNotes(),
                Concat({Bend(0, 0, 8192), NoteOn(0, 0, 69), NoteOff(3, 0, 69), NoteOn(0, 0, 69), NoteOff(2, 0, 69)})},
        // One more operator keyed on under the sounding note: still the one note.
        KeyCase{"one more operator", A440().Fm(0, 0x28, 0x10).Frame(2).Fm(0, 0x28, 0x30).Frame(2).Fm(0, 0x28, 0x00),
                AttackNotes(), Concat({Bend(0, 0, 8192), NoteOn(0, 0, 69), NoteOff(4, 0, 69)})},
        // The pitch moved under the held key is a bend, not a new note.
        KeyCase{"a new pitch under it", A440().Fm(0, 0x28, 0xF0).Frame(2).Fm(0, 0xA0, 0x60).Fm(0, 0x28, 0xF0).Frame(1).Fm(0, 0x28, 0x00),
                AttackNotes(), Concat({Bend(0, 0, 8192), NoteOn(0, 0, 69), Bend(2, 0, 8320), NoteOff(1, 0, 69), Bend(0, 0, 8192)})},
        // Without the option, every key-on write is a note, as the plain file has it.
        KeyCase{"plain", A440().Fm(0, 0x28, 0xF0).Frame(1).Fm(0, 0x28, 0xF0), Options{},
                Concat({Bend(0, 0, 8192), NoteOn(0, 0, 69), NoteOff(1, 0, 69), NoteOn(0, 0, 69)})},
        // A key on at frequency 0 sounds nothing; once a frequency is written under the held key, it does.
        KeyCase{"frequency 0", Log().Fm(0, 0x28, 0xF0).Frame(2).Fm(0, 0xA4, 0x24).Fm(0, 0xA0, 0x39).Frame(3).Fm(0, 0x28, 0x00),
                AudibleNotes(), Concat({Bend(0, 0, 8192), NoteOn(2, 0, 69), NoteOff(3, 0, 69)})},
        KeyCase{"frequency 0, keyed off", Log().Fm(0, 0x28, 0xF0).Frame(2).Fm(0, 0x28, 0x00), AudibleNotes(),
                Concat({Bend(0, 0, 8192)})},
        // Every carrier at 127: silent until one of them is raised.
        KeyCase{"carriers silent", Silenced(A440()).Fm(0, 0x28, 0xF0).Frame(2).Fm(0, 0x44, 0x10).Frame(3).Fm(0, 0x28, 0x00),
                AudibleNotes(), Concat({Program(0, 0, 87), Bend(0, 0, 8192), NoteOn(2, 0, 69), NoteOff(3, 0, 69)})},
        // A modulator raised is still no sound; another algorithm makes it a carrier.
        KeyCase{"a modulator raised", Silenced(A440()).Fm(0, 0xB0, 0x00).Fm(0, 0x28, 0xF0).Frame(2).Fm(0, 0x40, 0x10).Frame(1).Fm(0, 0xB0, 0x07).Frame(1).Fm(0, 0x28, 0x00),
                AudibleNotes(),
                Concat({Program(0, 0, 87), Program(0, 0, 87), Bend(0, 0, 8192), Program(3, 0, 87), NoteOn(0, 0, 69),
                        NoteOff(1, 0, 69)})},
        // Without the option the silent key on is a note at note 0, as the plain file has it.
        KeyCase{"plain silent key on", Log().Fm(0, 0x28, 0xF0), Options{}, Concat({Bend(0, 0, 8192), NoteOn(0, 0, 0)})}),
    CaseName<::testing::TestParamInfo<KeyCase>>);

}  // namespace
