// PSG slides, vibratos and trills as one note bent, not a note a frame.
#include "convert/passes/psg_bends.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "tests/midi_reader.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;

const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};
constexpr int kPsg = 10, kOtherPsg = 11, kFm = 0;
constexpr int kCentre = 8192, kUp1 = 8875, kUp2 = 9557, kDown1 = 7509;  // a range of 12 semitones

Bytes Bent(const Bytes& events) {
  return WithMessagesChanged(events, [](velmora::midi::TrackMessages& messages) {
    constexpr std::array<int, 2> kChannels{kPsg, kOtherPsg};
    velmora::convert::BendSlides(messages, kChannels, 12);
  });
}

// The range of 12 set up in full on `channel`, at the start.
Bytes SetUp(int channel) {
  return Concat({Control(0, channel, 101, 0), Control(0, channel, 100, 0), Control(0, channel, 6, 12),
                 Control(0, channel, 38, 0), Control(0, channel, 101, 127), Control(0, channel, 100, 127)});
}

struct BendCase {
  const char* name;
  Bytes events, expected;  // without the end of track
};

void PrintTo(const BendCase& c, std::ostream* out) { *out << c.name; }

class PsgBends : public ::testing::TestWithParam<BendCase> {};

TEST_P(PsgBends, FollowThePitchAsTheChipMovesIt) { EXPECT_EQ(Bent(GetParam().events), Concat({GetParam().expected, kEnd})); }

INSTANTIATE_TEST_SUITE_P(
    Cases, PsgBends,
    ::testing::Values(
        // A note held, then a slide up a frame a step: the first step is a
        // new note, the rest bend it, and it ends as the note struck.
        BendCase{"slide",
                 Concat({NoteOn(0, kPsg, 60), NoteOff(10, kPsg, 60), NoteOn(0, kPsg, 61), NoteOff(1, kPsg, 61),
                         NoteOn(0, kPsg, 62), NoteOff(1, kPsg, 62), NoteOn(0, kPsg, 63), NoteOff(8, kPsg, 63)}),
                 Concat({SetUp(kPsg), NoteOn(0, kPsg, 60), NoteOff(10, kPsg, 60), NoteOn(0, kPsg, 61), Bend(1, kPsg, kUp1),
                         Bend(1, kPsg, kUp2), NoteOff(8, kPsg, 61)})},
        // A vibrato from the note's first frame, then the next note struck unbent.
        BendCase{"vibrato",
                 Concat({NoteOn(0, kPsg, 60), NoteOff(1, kPsg, 60), NoteOn(0, kPsg, 61), NoteOff(1, kPsg, 61),
                         NoteOn(0, kPsg, 60), NoteOff(1, kPsg, 60), NoteOn(0, kPsg, 59), NoteOff(1, kPsg, 59),
                         NoteOn(5, kPsg, 67), NoteOff(6, kPsg, 67)}),
                 Concat({SetUp(kPsg), NoteOn(0, kPsg, 60), Bend(1, kPsg, kUp1), Bend(1, kPsg, kCentre),
                         Bend(1, kPsg, kDown1), NoteOff(1, kPsg, 60), Bend(5, kPsg, kCentre), NoteOn(0, kPsg, 67),
                         NoteOff(6, kPsg, 67)})},
        // A tune of notes held a few frames each stays as it is.
        BendCase{"tune",
                 Concat({NoteOn(0, kPsg, 60), NoteOff(4, kPsg, 60), NoteOn(0, kPsg, 62), NoteOff(4, kPsg, 62),
                         NoteOn(0, kPsg, 64), NoteOff(2, kPsg, 64)}),
                 Concat({NoteOn(0, kPsg, 60), NoteOff(4, kPsg, 60), NoteOn(0, kPsg, 62), NoteOff(4, kPsg, 62),
                         NoteOn(0, kPsg, 64), NoteOff(2, kPsg, 64)})},
        // Struck louder a frame later: a new attack, a new note.
        BendCase{"louder",
                 Concat({NoteOn(0, kPsg, 60, 80), NoteOff(1, kPsg, 60), NoteOn(0, kPsg, 61, 100), NoteOff(5, kPsg, 61)}),
                 Concat({NoteOn(0, kPsg, 60, 80), NoteOff(1, kPsg, 60), NoteOn(0, kPsg, 61, 100), NoteOff(5, kPsg, 61)})},
        // A leap beyond the range is struck again.
        BendCase{"beyond the range",
                 Concat({NoteOn(0, kPsg, 60), NoteOff(1, kPsg, 60), NoteOn(0, kPsg, 73), NoteOff(5, kPsg, 73)}),
                 Concat({NoteOn(0, kPsg, 60), NoteOff(1, kPsg, 60), NoteOn(0, kPsg, 73), NoteOff(5, kPsg, 73)})},
        // Struck a little softer: the note goes on, its expression scaled to
        // the softer velocity, and so is every level after it under the note.
        BendCase{"softer",
                 Concat({NoteOn(0, kPsg, 60, 100), NoteOff(1, kPsg, 60), Control(0, kPsg, 11, 127), NoteOn(0, kPsg, 61, 50),
                         Control(1, kPsg, 11, 100), NoteOff(3, kPsg, 61), Control(2, kPsg, 11, 127)}),
                 Concat({SetUp(kPsg), NoteOn(0, kPsg, 60, 100), Control(1, kPsg, 11, 64), Bend(0, kPsg, kUp1),
                         Control(1, kPsg, 11, 50), NoteOff(3, kPsg, 60), Control(2, kPsg, 11, 127)})},
        // One-frame notes on an FM channel are not the PSG's: left alone.
        BendCase{"another channel",
                 Concat({NoteOn(0, kFm, 60), NoteOff(1, kFm, 60), NoteOn(0, kFm, 61), NoteOff(1, kFm, 61)}),
                 Concat({NoteOn(0, kFm, 60), NoteOff(1, kFm, 60), NoteOn(0, kFm, 61), NoteOff(1, kFm, 61)})},
        // Two channels slide at once, each bent on its own, each set up once.
        BendCase{"two channels",
                 Concat({NoteOn(0, kPsg, 60), NoteOn(0, kOtherPsg, 48), NoteOff(1, kPsg, 60), NoteOn(0, kPsg, 61),
                         NoteOff(0, kOtherPsg, 48), NoteOn(0, kOtherPsg, 50), NoteOff(4, kPsg, 61), NoteOff(0, kOtherPsg, 50)}),
                 Concat({SetUp(kPsg), SetUp(kOtherPsg), NoteOn(0, kPsg, 60), NoteOn(0, kOtherPsg, 48), Bend(1, kPsg, kUp1),
                         Bend(0, kOtherPsg, kUp2), NoteOff(4, kPsg, 60), NoteOff(0, kOtherPsg, 48)})}),
    CaseName<::testing::TestParamInfo<BendCase>>);

}  // namespace

namespace {

// A PSG tone heard, then its period moved a semitone each frame for a dozen
// frames (a slide down an octave), then held: one note bent with the option,
// a note a frame without it.
TEST(PsgBendsInAConversion, ASlideIsOneNoteBent) {
  Log log;
  log.Psg(0x8E).Psg(0x0F).Psg(0x90).Frame(6);
  for (int step = 1; step <= 12; ++step) {
    const auto period = static_cast<int>(std::lround(0xFE * std::pow(2.0, step / 12.0)));
    log.Psg(0x80 | (period & 0x0F)).Psg(period >> 4).Frame(1);
  }
  log.Frame(10).Psg(0x9F).Frame(2);
  const Bytes song = log.Take();
  Options options;
  options.Psg = velmora::convert::PsgNotes::Audible;
  options.SettledNotes = true;
  options.BendRange = 12;
  auto count = [](const std::vector<ReadEvent>& events, int kind) {
    int n = 0;
    for (const ReadEvent& e : events) n += (e.Message[0] & 0xF0) == kind && (kind != 0x90 || e.Message[2] != 0) ? 1 : 0;
    return n;
  };
  const std::vector<ReadEvent> plain = SingleTrackEventsOn(song, options, kPsg);
  options.PsgBends = true;
  const std::vector<ReadEvent> bent = SingleTrackEventsOn(song, options, kPsg);
  EXPECT_GT(count(plain, 0x90), 8);
  EXPECT_EQ(count(bent, 0x90), 2) << "the note held, and the slide's first step";
  EXPECT_GT(count(bent, 0xE0), 8);
}

}  // namespace
