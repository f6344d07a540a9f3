#include <gtest/gtest.h>

#include "convert/frequency_to_note.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;

// Block 4 F-numbers and their notes: 644 -> 60, 723 -> 62, 608 -> 59.
Log Strike60() {
  Log log;
  log.Fm(0, 0xA4, 0x22).Fm(0, 0xA0, 0x84).Fm(0, 0x28, 0xF0);  // 0x284 = 644
  return log;
}

// A frequency-low write for F-number `fNumber` in block 4 on channel 0.
Log& Retune(Log& log, int fNumber) { return log.Fm(0, 0xA4, 0x20 | (fNumber >> 8)).Fm(0, 0xA0, fNumber & 0xFF); }

const auto kBendMode = Switched(true, true, false, true, false, true);
const auto kRestrikeMode = Switched(true, true, false, true, true, true);
const auto kNoFollowing = Switched(true, true, false, false, false, true);

const Bytes kStruck60 = Concat({Bend(0, 0, 8192), NoteOn(0, 0, 60)});

TEST(PitchBendMode, BendsFromTheStruckNoteAndCentresAtTheNextKeyWrite) {
  Log log = Strike60();
  log.Frame(4);
  Retune(log, 723).Frame(2).Fm(0, 0x28, 0x00);
  const Scanned scanned = Scan(log.bytes(), kBendMode);
  EXPECT_EQ(scanned.events, Concat({kStruck60, Bend(4, 0, 8448), NoteOff(2, 0, 60), Bend(0, 0, 8192)}));
  EXPECT_EQ(scanned.conversion.FmChannels()[0].Note, 60);
}

TEST(PitchBendMode, BendsDownwards) {
  Log log = Strike60();
  Retune(log, 608);
  EXPECT_EQ(ScanEvents(log.bytes(), kBendMode), Concat({kStruck60, Bend(0, 0, 8064)}));
}

TEST(PitchBendMode, AnUnchangedFrequencySendsNothing) {
  Log log = Strike60();
  Retune(log, 644);
  EXPECT_EQ(ScanEvents(log.bytes(), kBendMode), kStruck60);
}

TEST(PitchBendMode, AChangeWithinTheStruckNoteSendsNothingWhileUnbent) {
  Log log = Strike60();
  Retune(log, 650);
  EXPECT_EQ(ScanEvents(log.bytes(), kBendMode), kStruck60);
}

TEST(PitchBendMode, RepeatsTheSameBendForEachChange) {
  Log log = Strike60();
  Retune(log, 723);
  Retune(log, 724);
  EXPECT_EQ(ScanEvents(log.bytes(), kBendMode), Concat({kStruck60, Bend(0, 0, 8448), Bend(0, 0, 8448)}));
}

TEST(PitchBendMode, ReturningToTheStruckNoteWhileBentCentresTheBend) {
  Log log = Strike60();
  Retune(log, 723).Frame(3);
  Retune(log, 645);
  const Scanned scanned = Scan(log.bytes(), kBendMode);
  EXPECT_EQ(scanned.events, Concat({kStruck60, Bend(0, 0, 8448), Bend(3, 0, 8192)}));
  EXPECT_EQ(scanned.conversion.FmChannels()[0].BendValue, 8192);
}

TEST(PitchBendMode, DifferencesBeyondTheRangeStopAtItsEnds) {
  // Struck at block 7 F-number 2047 (note 116), then block 0 F-number 1 (note 0): 116 down.
  Log down;
  down.Fm(0, 0xA4, 0x3F).Fm(0, 0xA0, 0xFF).Fm(0, 0x28, 0xF0).Fm(0, 0xA4, 0x00).Fm(0, 0xA0, 0x01);
  const Scanned scanned = Scan(down.bytes(), kBendMode);
  EXPECT_EQ(scanned.events, Concat({Bend(0, 0, 8192), NoteOn(0, 0, 116), Bend(0, 0, 0)}));
  EXPECT_EQ(scanned.conversion.FmChannels()[0].BendValue, 0);
  // Struck at note 0, then note 116: 116 up.
  Log up;
  up.Fm(0, 0xA0, 0x01).Fm(0, 0x28, 0xF0).Fm(0, 0xA4, 0x3F).Fm(0, 0xA0, 0xFF);
  const Scanned scanned2 = Scan(up.bytes(), kBendMode);
  EXPECT_EQ(scanned2.events, Concat({Bend(0, 0, 8192), NoteOn(0, 0, 0), Bend(0, 0, 16383)}));
  EXPECT_EQ(scanned2.conversion.FmChannels()[0].BendValue, 16383);
}

TEST(PitchBendMode, SixtyThreeSemitonesUpIsTheLargestBendSentAsComputed) {
  // Struck at note 0 (F-number 1); block 4 F-number 746 is note 63, 791 note 64.
  Log log;
  log.Fm(0, 0xA0, 0x01).Fm(0, 0x28, 0xF0);
  Retune(log, 746);
  Retune(log, 791);
  EXPECT_EQ(ScanEvents(log.bytes(), kBendMode),
            Concat({Bend(0, 0, 8192), NoteOn(0, 0, 0), Bend(0, 0, 8192 + 128 * 63), Bend(0, 0, 16383)}));
}

TEST(RestrikeMode, ReplacesTheNoteAndTheNextKeyWriteEndsTheNewOne) {
  Log log = Strike60();
  log.Frame(5);
  Retune(log, 723).Fm(0, 0x28, 0x00);
  const Scanned scanned = Scan(log.bytes(), kRestrikeMode);
  EXPECT_EQ(scanned.events, Concat({kStruck60, NoteOff(5, 0, 60), NoteOn(0, 0, 62), NoteOff(0, 0, 62)}));
  EXPECT_EQ(scanned.conversion.FmChannels()[0].Note, 62);
}

TEST(RestrikeMode, ASameNoteChangeSendsNothing) {
  Log log = Strike60();
  Retune(log, 650);
  EXPECT_EQ(ScanEvents(log.bytes(), kRestrikeMode), kStruck60);
}

TEST(NoPitchFollowing, FrequencyWritesToASoundingNoteSendNothingInEitherMode) {
  for (const auto& options : {kNoFollowing, Switched(true, true, false, false, true, true)}) {
    Log log = Strike60();
    Retune(log, 723).Fm(0, 0x28, 0xF0);
    EXPECT_EQ(ScanEvents(log.bytes(), options), Concat({kStruck60, NoteOff(0, 0, 60), NoteOn(0, 0, 62)}));
  }
}

TEST(PitchFollowing, FrequencyWritesToASilentChannelOnlyPrepareTheNextKeyOn) {
  Log log;
  Retune(log, 723);
  EXPECT_TRUE(ScanEvents(log.bytes(), kBendMode).empty());
  EXPECT_TRUE(ScanEvents(log.bytes(), kRestrikeMode).empty());
}

}  // namespace
