// Settled notes: a channel as it stands once a frame's writes are done.
#include "midi/settled_notes.h"

#include <gtest/gtest.h>

#include "midi/track.h"
#include "tests/midi_reader.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;
using velmora::midi::Track;

const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

Bytes Settled(const Bytes& events) {
  return WithMessagesChanged(events, [](velmora::midi::TrackMessages& messages) { velmora::midi::SettleNotes(messages); });
}

struct SettleCase {
  const char* name;
  Bytes events, expected;  // without the end of track
};

class SettleNotes : public ::testing::TestWithParam<SettleCase> {};

TEST_P(SettleNotes, LeaveOutWhatNoOneHears) { EXPECT_EQ(Settled(GetParam().events), Concat({GetParam().expected, kEnd})); }

INSTANTIATE_TEST_SUITE_P(
    Cases, SettleNotes,
    ::testing::Values(
        // A period written in two bytes: two notes on the way to the third, all in one frame.
        SettleCase{"half-written periods",
                   Concat({NoteOn(5, 10, 65), NoteOff(0, 10, 65), NoteOn(0, 10, 102), NoteOff(0, 10, 102),
                           NoteOn(0, 10, 100), NoteOff(4, 10, 100)}),
                   Concat({NoteOn(5, 10, 100), NoteOff(4, 10, 100)})},
        // Struck, ended and struck again at one tick: one note, the last.
        SettleCase{"struck again", Concat({NoteOn(2, 1, 60, 90), NoteOff(5, 1, 60), NoteOn(0, 1, 60, 70), NoteOff(0, 1, 60),
                                           NoteOn(0, 1, 60, 80), NoteOff(5, 1, 60)}),
                   Concat({NoteOn(2, 1, 60, 90), NoteOff(5, 1, 60), NoteOn(0, 1, 60, 80), NoteOff(5, 1, 60)})},
        // A note that sounded, ended as the next on its key starts: a repeat, two notes.
        SettleCase{"repeated notes", Concat({NoteOn(2, 1, 60), NoteOff(6, 1, 60), NoteOn(0, 1, 60), NoteOff(6, 1, 60)}),
                   Concat({NoteOn(2, 1, 60), NoteOff(6, 1, 60), NoteOn(0, 1, 60), NoteOff(6, 1, 60)})},
        // A note off written as a note on at velocity 0, among other events that stay.
        SettleCase{"velocity zero", Concat({Control(0, 2, 7, 100), NoteOn(3, 2, 50), NoteOn(0, 2, 50, 0), Bend(2, 2, 9000)}),
                   Concat({Control(0, 2, 7, 100), Bend(5, 2, 9000)})},
        // Another key, or another channel, struck at the tick a note ends is a note of its own.
        SettleCase{"other keys", Concat({NoteOn(1, 0, 60), NoteOff(3, 0, 60), NoteOn(0, 0, 62), NoteOn(0, 1, 60), NoteOff(2, 0, 62), NoteOff(0, 1, 60)}),
                   Concat({NoteOn(1, 0, 60), NoteOff(3, 0, 60), NoteOn(0, 0, 62), NoteOn(0, 1, 60), NoteOff(2, 0, 62), NoteOff(0, 1, 60)})},
        SettleCase{"a note of a tick", Concat({NoteOn(1, 3, 40), NoteOff(1, 3, 40)}), Concat({NoteOn(1, 3, 40), NoteOff(1, 3, 40)})}),
    CaseName<::testing::TestParamInfo<SettleCase>>);

TEST(SettleNotesTrack, APsgToneWrittenInPiecesWithinAFrameIsOneNote) {
  // Within one frame the period passes 65 and 130 on its way to 100.
  Log log;
  log.Psg(0x90).Psg(0x81).Psg(0x04).Psg(0x82).Psg(0x08).Psg(0x84).Psg(0x06).Frame(5);
  auto notes = [&](bool settled) {
    Options options;
    options.SettledNotes = settled;
    std::vector<int> struck;
    for (const ReadEvent& event : SingleTrackEventsOn(log.bytes(), options, 10)) {
      if ((event.Message[0] & 0xF0) == 0x90 && event.Message[2] > 0) struck.push_back(event.Message[1]);
    }
    return struck;
  };
  const std::vector<int> written = notes(false), heard = notes(true);
  EXPECT_EQ(written.size(), 3u);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard.front(), written.back());
}

TEST(SettleNotesTrack, ADamagedTrackIsNotReadForSettling) {
  EXPECT_FALSE(velmora::midi::ReadTrackMessages(Bytes{0x00, 0x90, 60}).Read);
}

}  // namespace
