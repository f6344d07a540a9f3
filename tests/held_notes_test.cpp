// The notes still sounding when the log ends are ended with it.
#include <gtest/gtest.h>

#include "convert/convert.h"
#include "tests/midi_reader.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;

// Its delta time is 0, so in the expected tracks the frames before the end have to be carried by a
// note off, not by the end of track.
const Bytes kEndOfTrack{0x00, 0xFF, 0x2F, 0x00};

// The events after the set-up events of the finished track, end of track included.
Bytes FinishedEvents(const Bytes& log, const Options& options = {}) {
  // Scanning only gathers the log's events; Finish() then closes the notes still held and ends the
  // track, so it has to come after the scan.
  velmora::convert::Conversion conversion(options);
  conversion.ScanGymLog(log);
  const auto finished = conversion.Finish();
  EXPECT_FALSE(finished.Fault) << finished.Fault.Message;
  const auto bytes = finished.Track.Bytes();
  // The set-up events take the first 212 bytes, and this number must follow any change to them. A
  // shorter track gives an empty result, which matches no case because each expects at least the
  // end of track.
  return bytes.size() < 212 ? Bytes{} : Bytes(bytes.begin() + 212, bytes.end());
}

struct HeldCase {
  const char* name;
  Bytes log;
  Options options;
  Bytes events;  // after the set-up events, end of track included
};

class HeldNotes : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldNotes, EndWhereTheLogEnds) {
  const auto& c = GetParam();
  EXPECT_EQ(FinishedEvents(c.log, c.options), c.events);
}

// FM channel 1 keyed on at 0x284 (note 60), and FM channel 3 at 0x2D3 (note 62).
Log FmNotes() {
  // The A4 and A6 writes hold the block and the top bits of the frequency, and go first because
  // the chip applies them with the low byte that follows. 0x22 is block 4 with top bits 2, so with
  // 0x84 it gives 0x284. In register 0x28 the F keys on all four operators and the low digit picks
  // the channel.
  return Log()
      .Fm(0, 0xA4, 0x22)
      .Fm(0, 0xA0, 0x84)
      .Fm(0, 0x28, 0xF0)
      .Fm(0, 0xA6, 0x22)
      .Fm(0, 0xA2, 0xD3)
      .Fm(0, 0x28, 0xF2);
}

// Each event's first argument is its delta in frames. When several notes are held at the end, the
// first note off carries the waiting frames and the others follow at 0: after four frames,
// channels 2, 9 and 10 get deltas 4, 0 and 0. The PSG pair 0x8E, 0x0F sets period 0x0FE, with the
// low four bits in the first byte and the upper six in the second.
INSTANTIATE_TEST_SUITE_P(
    Table, HeldNotes,
    ::testing::Values(
        HeldCase{"a held FM note lasts the frames after the last event", FmNotes().Fm(0, 0x28, 0x02).Frame(7).bytes(),
                 Options{},
                 Concat({Bend(0, 0, 8192), NoteOn(0, 0, 60), Bend(0, 2, 8192), NoteOn(0, 2, 62), NoteOff(0, 2, 62),
                         NoteOff(7, 0, 60), kEndOfTrack})},
        HeldCase{"with nothing sounding the frames after the last event are dropped as before",
                 FmNotes().Frame(2).Fm(0, 0x28, 0x00).Fm(0, 0x28, 0x02).Frame(9).bytes(), Options{},
                 Concat({Bend(0, 0, 8192), NoteOn(0, 0, 60), Bend(0, 2, 8192), NoteOn(0, 2, 62), NoteOff(2, 0, 60),
                         NoteOff(0, 2, 62), kEndOfTrack})},
        HeldCase{"channel order then note order, the first carrying the frames",
                 Log()
                     .Psg(0x8E)
                     .Psg(0x0F)  // PSG 1, note 69, channel 10
                     .Fm(0, 0x2B, 0x80)
                     .Fm(1, 0xB6, 0xC0)  // a DAC hit, note 42 on channel 9
                     .Fm(0, 0xA6, 0x22)
                     .Fm(0, 0xA2, 0xD3)
                     .Fm(0, 0x28, 0xF2)  // FM channel 3, note 62
                     .Frame(4)
                     .bytes(),
                 Options{},
                 Concat({NoteOff(0, 10, 0), NoteOn(0, 10, 69), Control(0, 9, 10, 63), NoteOff(0, 9, 42),
                         NoteOn(0, 9, 42), Bend(0, 2, 8192), NoteOn(0, 2, 62), NoteOff(4, 2, 62), NoteOff(0, 9, 42),
                         NoteOff(0, 10, 69), kEndOfTrack})},
        HeldCase{"the noise note", Log().Psg(0xE5).Frame(3).bytes(), Options{},
                 Concat({Program(0, 13, 126), NoteOff(0, 13, 0), NoteOn(0, 13, 60), NoteOff(3, 13, 60), kEndOfTrack})},
        HeldCase{"a re-struck note, not the one it replaced",
                 FmNotes().Frame(1).Fm(0, 0xA4, 0x22).Fm(0, 0xA0, 0xD3).Frame(2).bytes(),
                 Switched(false, false, false, true, true, false),
                 Concat({Bend(0, 0, 8192), NoteOn(0, 0, 60), Bend(0, 2, 8192), NoteOn(0, 2, 62), NoteOff(1, 0, 60),
                         NoteOn(0, 0, 62), NoteOff(2, 0, 62), NoteOff(0, 2, 62), kEndOfTrack})},
        HeldCase{"a PSG note ended by period 0 is not ended twice",
                 Log().Psg(0x8E).Psg(0x0F).Frame(2).Psg(0x80).Psg(0x00).Frame(5).bytes(), Options{},
                 Concat({NoteOff(0, 10, 0), NoteOn(0, 10, 69), NoteOff(2, 10, 69), kEndOfTrack})},
        HeldCase{"the frames before a cut command still count",
                 Log().Psg(0x8E).Psg(0x0F).Frame(6).Raw({0x01, 0x28}).bytes(), Options{},
                 Concat({NoteOff(0, 10, 0), NoteOn(0, 10, 69), NoteOff(6, 10, 69), kEndOfTrack})}),
    CaseName<::testing::TestParamInfo<HeldCase>>);

// The table's tests are registered as Table/HeldNotes, so this plain test can use the name
// HeldNotes without a clash.
TEST(HeldNotes, LandInTheirChannelsTracksWhenSplit) {
  namespace convert = velmora::convert;
  const Bytes log = Log().Psg(0x8E).Psg(0x0F).Fm(0, 0x2B, 0x80).Fm(1, 0xB6, 0xC0).Frame(4).bytes();
  const convert::Outcome outcome = convert::Convert({.In = convert::InputBytes{log, "held.gym"},
                                                     .Out = convert::OutputToMemory{},
                                                     .FileLayout = velmora::midi::Layout::TrackPerChannel});
  ASSERT_TRUE(outcome.Succeeded());
  const ReadMidi midi = ReadMidiBytes(outcome.File);
  ASSERT_EQ(midi.Error, "");
  int found = 0;
  for (const ReadTrack& track : midi.Tracks) {
    ASSERT_FALSE(track.Events.empty());
    const std::uint64_t end = track.Events.back().Time;
    // Checked for every track, including those without a held note: all must end at frame 4, where
    // the log does.
    EXPECT_EQ(end, 4u);
    for (const ReadEvent& event : track.Events) {
      // 0x89 is a note off on channel 9, here for the DAC hit, and 0x8A below is one on channel 10
      // for the PSG tone. Event times are absolute, so each split track must have carried the four
      // frames itself.
      if (event.Message == Bytes{0x89, 42, 0} && event.Time == 4) ++found;
      if (event.Message == Bytes{0x8A, 69, 0} && event.Time == 4) ++found;
    }
  }
  // Exactly two, so a note off that is missing, or one repeated in another track, fails the test.
  EXPECT_EQ(found, 2);
}

}  // namespace
