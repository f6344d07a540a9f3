/*
 * Writes FM register logs that change a channel's frequency while its note sounds, and compares
 * the MIDI events that come out. Most tests scan a log under one of three option sets: one bends
 * the struck note, one replaces it with a new note, one leaves it alone. A log sets a frequency,
 * keys the note on, then writes frequencies again under the held key. The bend range tests at the
 * end set a range in semitones and check the controllers that announce it and the bends scaled to
 * it.
 */
#include <gtest/gtest.h>

#include "convert/chips/frequency_to_note.h"
#include "tests/midi_reader.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;

// Block 4 F-numbers and their notes: 644 -> 60, 723 -> 62, 608 -> 59.
Log Strike60() {
  Log log;
  // The frequency goes before the key on, which strikes the note for the frequency then in force.
  // 0x22 holds block 4 and the high bits 2, and takes effect with the low write of 0x84.
  log.Fm(0, 0xA4, 0x22).Fm(0, 0xA0, 0x84).Fm(0, 0x28, 0xF0);  // 0x284 = 644
  return log;
}

// A frequency-low write for F-number `fNumber` in block 4 on channel 0.
Log& Retune(Log& log, int fNumber) { return log.Fm(0, 0xA4, 0x20 | (fNumber >> 8)).Fm(0, 0xA0, fNumber & 0xFF); }

// The three sets differ only in the fourth and fifth switches: the fourth makes sounding notes
// follow the frequency, the fifth does it by a new note instead of a bend.
const auto kBendMode = Switched(true, true, false, true, false, true);
const auto kRestrikeMode = Switched(true, true, false, true, true, true);
const auto kNoFollowing = Switched(true, true, false, false, false, true);

const Bytes kStruck60 = Concat({Bend(0, 0, 8192), NoteOn(0, 0, 60)});

TEST(PitchBendMode, BendsFromTheStruckNoteAndCentresAtTheNextKeyWrite) {
  Log log = Strike60();
  log.Frame(4);
  Retune(log, 723).Frame(2).Fm(0, 0x28, 0x00);
  const Scanned scanned = Scan(log.bytes(), kBendMode);
  // A semitone is 128 bend steps here, so note 62 over 60 gives 8192 + 2 * 128 = 8448. The key off
  // carries the two frames waited, and the centring follows it at once.
  EXPECT_EQ(scanned.events, Concat({kStruck60, Bend(4, 0, 8448), NoteOff(2, 0, 60), Bend(0, 0, 8192)}));
  // The note kept is the one struck, not the one bent to, so the note off matches its note on.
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
  // 650 is nearest to note 60 as 644 is, and bends go by whole notes, so the difference is 0.
  Retune(log, 650);
  EXPECT_EQ(ScanEvents(log.bytes(), kBendMode), kStruck60);
}

TEST(PitchBendMode, RepeatsTheSameBendForEachChange) {
  Log log = Strike60();
  Retune(log, 723);
  Retune(log, 724);
  // 723 and 724 both give note 62. While the note is bent, a changed frequency sends its bend even
  // when the value is the same as before.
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
  // 8192 - 116 * 128 is -6656, below what a bend can hold, so it stops at 0.
  EXPECT_EQ(scanned.events, Concat({Bend(0, 0, 8192), NoteOn(0, 0, 116), Bend(0, 0, 0)}));
  EXPECT_EQ(scanned.conversion.FmChannels()[0].BendValue, 0);
  // Struck at note 0, then note 116: 116 up.
  Log up;
  // With no high byte written first, the low write gives block 0, F-number 1.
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
  // 63 semitones come to 16256, which fits in 14 bits; 64 come to 16384, one more than the largest
  // value, 16383.
  EXPECT_EQ(ScanEvents(log.bytes(), kBendMode),
            Concat({Bend(0, 0, 8192), NoteOn(0, 0, 0), Bend(0, 0, 8192 + 128 * 63), Bend(0, 0, 16383)}));
}

TEST(RestrikeMode, ReplacesTheNoteAndTheNextKeyWriteEndsTheNewOne) {
  Log log = Strike60();
  log.Frame(5);
  Retune(log, 723).Fm(0, 0x28, 0x00);
  const Scanned scanned = Scan(log.bytes(), kRestrikeMode);
  // The old note off takes the five frames, so the new note starts at the same moment. The key off
  // must then name 62, or that note would hang.
  EXPECT_EQ(scanned.events, Concat({kStruck60, NoteOff(5, 0, 60), NoteOn(0, 0, 62), NoteOff(0, 0, 62)}));
  EXPECT_EQ(scanned.conversion.FmChannels()[0].Note, 62);
}

TEST(RestrikeMode, ASameNoteChangeSendsNothing) {
  Log log = Strike60();
  Retune(log, 650);
  EXPECT_EQ(ScanEvents(log.bytes(), kRestrikeMode), kStruck60);
}

TEST(NoPitchFollowing, FrequencyWritesToASoundingNoteSendNothingInEitherMode) {
  // The second set turns on the restrike switch too, which changes nothing while following is off.
  // The new frequency is still kept, and the next key on strikes 62.
  for (const auto& options : {kNoFollowing, Switched(true, true, false, false, true, true)}) {
    Log log = Strike60();
    Retune(log, 723).Fm(0, 0x28, 0xF0);
    EXPECT_EQ(ScanEvents(log.bytes(), options), Concat({kStruck60, NoteOff(0, 0, 60), NoteOn(0, 0, 62)}));
  }
}

TEST(PitchFollowing, FrequencyWritesToASilentChannelOnlyPrepareTheNextKeyOn) {
  Log log;
  Retune(log, 723);
  // Not even the centring bend appears, since that comes with a channel's first key write.
  EXPECT_TRUE(ScanEvents(log.bytes(), kBendMode).empty());
  EXPECT_TRUE(ScanEvents(log.bytes(), kRestrikeMode).empty());
}

// With a bend range of one's own, as the file for sequencers has it.
std::vector<velmora::test::ReadEvent> ChannelZero(const Bytes& log, int range) {
  Options options;
  options.BendRange = range;
  return SingleTrackEventsOn(log, options, 0);
}

TEST(BendRange, IsSetUpInFullOnEveryFmChannel) {
  Options options;
  options.BendRange = 7;
  const auto outcome = velmora::convert::Convert(
      {.In = velmora::convert::InputBytes{Strike60().bytes(), "song.gym"}, .Out = velmora::convert::OutputToMemory{},
       .Options = options});
  const ReadMidi midi = ReadMidiBytes(outcome.File);
  for (int channel = 0; channel <= 8; ++channel) {
    std::vector<Bytes> controls;
    for (const ReadEvent& event : midi.Tracks.at(0).Events) {
      const Bytes& m = event.Message;
      // The controller number is looked at only once the status byte has matched a control change
      // on this channel.
      if (m[0] == (0xB0 | channel) && (m[1] == 101 || m[1] == 100 || m[1] == 6 || m[1] == 38)) controls.push_back(m);
    }
    const auto cc = [&](int controller, int value) {
      return Bytes{static_cast<std::uint8_t>(0xB0 | channel), static_cast<std::uint8_t>(controller), static_cast<std::uint8_t>(value)};
    };
    // Controllers 101 and 100 at 0 select the bend range, 6 and 38 set it to 7 semitones and 0
    // cents, and 127 in both deselects it, so later data entry cannot alter it.
    EXPECT_EQ(controls, (std::vector<Bytes>{cc(101, 0), cc(100, 0), cc(6, 7), cc(38, 0), cc(101, 127), cc(100, 127)}))
        << "channel " << channel;
  }
}

TEST(BendRange, BendsWithinItAndStrikesTheNoteAgainBeyondIt) {
  // From 60: to 62 (a bend of 2 in a range of 12), to 75 (15 above the note: beyond), back to 74 (1 below the new note).
  Log log = Strike60();
  log.Frame(2);
  Retune(log, 723).Frame(2);
  log.Fm(0, 0xA4, 0x2B).Fm(0, 0xA0, 0x0A).Frame(2);  // block 5, 0x30A = 778: note 75
  log.Fm(0, 0xA4, 0x2A).Fm(0, 0xA0, 0xDF).Frame(2);  // block 5, 0x2DF = 735: note 74
  const std::vector<ReadEvent> events = ChannelZero(log.bytes(), 12);
  std::vector<Bytes> messages;
  for (const ReadEvent& event : events) {
    // Control and program changes are set-up, so only bends and notes are compared, without their
    // times.
    if ((event.Message[0] & 0xF0) != 0xB0 && (event.Message[0] & 0xF0) != 0xC0) messages.push_back(event.Message);
  }
  // Bend bytes go low seven bits first: 8192 + 1365 = 9557 is 0x4A * 128 + 0x55. The bend is
  // centred before the new strike, or note 75 would sound bent. The last note off names 75, the
  // note struck, though the pitch has moved to 74.
  EXPECT_EQ(messages, (std::vector<Bytes>{{0xE0, 0x00, 0x40}, {0x90, 60, 127},  // centred, struck
                                          {0xE0, 0x55, 0x4A},                   // +2 of 12: 8192 + 1365
                                          {0xE0, 0x00, 0x40}, {0x80, 60, 0}, {0x90, 75, 127},  // beyond: again at 75
                                          {0xE0, 0x55, 0x3A},                                  // -1 of 12: 8192 - 683
                                          {0x80, 74 + 1, 0}}));                                // ended with the log
}

}  // namespace
