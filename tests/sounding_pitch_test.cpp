// Notes moved to the pitch their voice sounds at, each note off with its note.
#include "convert/passes/sounding_pitch.h"

#include <gtest/gtest.h>

#include "midi/track_messages.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;

const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// Two voices on FM channel 1: the first an octave down from frame 0, the
// second unmoved from frame 10; a note struck under the first and ended
// under the second keeps its octave to its end.
TEST(SoundingPitch, EachNoteMovesByItsVoiceAndItsNoteOffWithIt) {
  velmora::convert::FoundVoices found;
  found.Voices.resize(2);
  found.Uses = {{0, 0, 0, 57}, {10, 0, 1, 57}, {12, 1, 1, 60}};
  const Bytes events = Concat({NoteOn(0, 0, 57), NoteOff(12, 0, 57), NoteOn(0, 0, 57), NoteOn(0, 1, 60),
                               NoteOff(4, 0, 57), NoteOn(0, 9, 36), NoteOff(1, 1, 60), NoteOff(0, 9, 36), kEnd});
  velmora::midi::TrackMessages track = velmora::midi::ReadTrackMessages(events);
  ASSERT_TRUE(track.Read);
  const std::vector<int> octaves = {-1, 0};
  velmora::convert::ShiftToSoundingPitch(track, found, octaves);
  bool tooLong = false;
  EXPECT_EQ(velmora::midi::WriteTrackMessages(track, tooLong),
            Concat({NoteOn(0, 0, 45), NoteOff(12, 0, 45), NoteOn(0, 0, 57), NoteOn(0, 1, 60), NoteOff(4, 0, 57),
                    NoteOn(0, 9, 36), NoteOff(1, 1, 60), NoteOff(0, 9, 36), kEnd}));
}

// A note that the octave would move outside the MIDI range stays where it is.
TEST(SoundingPitch, ANoteMovedPastTheRangeStays) {
  velmora::convert::FoundVoices found;
  found.Voices.resize(1);
  found.Uses = {{0, 2, 0, 120}};
  velmora::midi::TrackMessages track =
      velmora::midi::ReadTrackMessages(Concat({NoteOn(0, 2, 120), NoteOff(5, 2, 120), kEnd}));
  const std::vector<int> octaves = {1};
  velmora::convert::ShiftToSoundingPitch(track, found, octaves);
  bool tooLong = false;
  EXPECT_EQ(velmora::midi::WriteTrackMessages(track, tooLong), Concat({NoteOn(0, 2, 120), NoteOff(5, 2, 120), kEnd}));
}

}  // namespace
