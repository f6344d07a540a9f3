// Tempo maps that put the notes on the sequencer's grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "convert/analysis/tempo_finder.h"
#include "convert/passes/tempo_choice.h"
#include "midi/tempo_map.h"
#include "midi/track.h"
#include "tests/midi_reader.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;
using velmora::convert::TempoSource;

Options WithTempo(TempoSource source, double bpm = 0) {
  Options options;
  options.Tempo = {source, bpm};
  return options;
}

// A log of three FM channels whose notes start on a grid of `step` frames
// from `first`: rests, ties (notes held over several lines), and a pickup of
// a few lines before the first downbeat.
Bytes NotesOnGrid(double step, double first, int bars, std::uint32_t seed, double changeTo = 0, int changeAfter = 0) {
  std::mt19937 random(seed);
  struct Onset {
    std::int64_t Frame;
    int Channel;
  };
  std::vector<Onset> onsets;
  double origin = first;
  double lineStep = step;
  for (int bar = 0; bar < bars; ++bar) {
    if (changeTo > 0 && bar == changeAfter) lineStep = changeTo;
    for (int line = 0; line < 16; ++line) {
      const double at = origin + line * lineStep;
      for (int channel = 0; channel < 3; ++channel) {
        // Beats are mostly played, other 16ths less often; the rest are rests or ties.
        const int chance = line % 4 == 0 ? 85 : 35;
        if (static_cast<int>(random() % 100) < chance) onsets.push_back({std::llround(at), channel});
      }
    }
    origin += 16 * lineStep;
  }
  // The pickup: the three 16ths before the first downbeat, on one channel.
  for (int line = 1; line <= 3; ++line) onsets.push_back({std::llround(first - line * step), 2});
  std::stable_sort(onsets.begin(), onsets.end(), [](const Onset& a, const Onset& b) { return a.Frame < b.Frame; });
  Log log;
  std::int64_t frame = 0;
  for (const Onset& onset : onsets) {
    if (onset.Frame > frame) {
      log.Frame(static_cast<int>(onset.Frame - frame));
      frame = onset.Frame;
    }
    log.Fm(0, 0xA4 + onset.Channel, 0x22).Fm(0, 0xA0 + onset.Channel, 0x69);
    log.Fm(0, 0x28, onset.Channel).Fm(0, 0x28, 0xF0 | onset.Channel);
  }
  log.Frame(30);
  return log.Take();
}

struct Converted {
  velmora::convert::Outcome outcome;
  ReadMidi midi;
};

Converted ConvertInMemory(const Bytes& log, const Options& options,
                          velmora::midi::Layout layout = velmora::midi::Layout::SingleTrack) {
  namespace convert = velmora::convert;
  Converted converted;
  converted.outcome = convert::Convert(
      {.In = convert::InputBytes{log, "song.gym"}, .Out = convert::OutputToMemory{}, .Options = options, .FileLayout = layout});
  EXPECT_TRUE(converted.outcome.Succeeded()) << converted.outcome.Failure->Message;
  converted.midi = ReadMidiBytes(converted.outcome.File);
  EXPECT_EQ(converted.midi.Error, "");
  return converted;
}

struct Tempo {
  std::uint64_t Tick;
  std::uint32_t Microseconds;
};

std::vector<Tempo> TemposOf(const ReadMidi& midi) {
  std::vector<Tempo> tempos;
  for (const ReadEvent& event : midi.Tracks.front().Events) {
    const Bytes& m = event.Message;
    if (m.size() == 6 && m[0] == 0xFF && m[1] == 0x51) {
      tempos.push_back({event.Time, static_cast<std::uint32_t>(m[3] << 16 | m[4] << 8 | m[5])});
    }
  }
  return tempos;
}

// Seconds from the start of the file at `tick`, as a player reads its tempo map.
double SecondsAt(const std::vector<Tempo>& tempos, int division, std::uint64_t tick) {
  double seconds = 0;
  for (std::size_t i = 0; i < tempos.size(); ++i) {
    const std::uint64_t end = i + 1 < tempos.size() ? std::min(tick, tempos[i + 1].Tick) : tick;
    if (end <= tempos[i].Tick) break;
    seconds += static_cast<double>(end - tempos[i].Tick) * tempos[i].Microseconds / division / 1e6;
  }
  return seconds;
}

// The channel events of every track, by time, without the tempo map's meta events.
std::vector<ReadEvent> ChannelEvents(const ReadMidi& midi) {
  std::vector<ReadEvent> events;
  for (const ReadTrack& track : midi.Tracks) {
    for (const ReadEvent& event : track.Events) {
      if (event.Message[0] < 0xF0) events.push_back(event);
    }
  }
  std::stable_sort(events.begin(), events.end(), [](const ReadEvent& a, const ReadEvent& b) { return a.Time < b.Time; });
  return events;
}

// Every event of the timed file is the event of the frame-timed one, in
// the same order, at the same time within a millisecond.
void ExpectSameEventsAtTheirTimes(const ReadMidi& frames, const ReadMidi& timed) {
  const std::vector<ReadEvent> before = ChannelEvents(frames);
  const std::vector<ReadEvent> after = ChannelEvents(timed);
  ASSERT_EQ(before.size(), after.size());
  const std::vector<Tempo> tempos = TemposOf(timed);
  ASSERT_FALSE(tempos.empty());
  double worst = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    ASSERT_EQ(after[i].Message, before[i].Message) << "event " << i;
    const double frameTime = static_cast<double>(before[i].Time) / 60;
    worst = std::max(worst, std::abs(SecondsAt(tempos, timed.Division, after[i].Time) - frameTime));
  }
  EXPECT_LE(worst, 0.001);
}

struct Metre {
  std::uint64_t Tick;
  int Beats, Power;
};

std::vector<Metre> MetresOf(const ReadMidi& midi) {
  std::vector<Metre> metres;
  for (const ReadEvent& event : midi.Tracks.front().Events) {
    const Bytes& m = event.Message;
    if (m.size() == 7 && m[0] == 0xFF && m[1] == 0x58) metres.push_back({event.Time, m[3], m[4]});
  }
  return metres;
}

// The share of note onsets within half a frame (and a millisecond) of a
// line of the file's grid as a sequencer draws it: `linesPerQuarter` lines
// from each bar line, the bars as the time signatures lay them out.
double OnGridShare(const ReadMidi& midi, int linesPerQuarter = 8) {
  const std::vector<Tempo> tempos = TemposOf(midi);
  const std::vector<Metre> metres = MetresOf(midi);
  const auto spacing = static_cast<std::uint64_t>(midi.Division / linesPerQuarter);
  std::size_t on = 0, all = 0;
  for (const ReadEvent& event : ChannelEvents(midi)) {
    if ((event.Message[0] & 0xF0) != 0x90 || event.Message[2] == 0 || (event.Message[0] & 0x0F) == 9) continue;
    ++all;
    std::size_t m = 0;
    while (m + 1 < metres.size() && metres[m + 1].Tick <= event.Time) ++m;
    const std::uint64_t bar = static_cast<std::uint64_t>(metres[m].Beats) * 4 * midi.Division >> metres[m].Power;
    const std::uint64_t start = metres[m].Tick + (event.Time - metres[m].Tick) / bar * bar;
    std::uint64_t end = start + bar;
    if (m + 1 < metres.size()) end = std::min(end, metres[m + 1].Tick);
    const std::uint64_t line = std::min(start + (event.Time - start + spacing / 2) / spacing * spacing, end);
    const double at = SecondsAt(tempos, midi.Division, event.Time);
    const double off = std::min(std::abs(SecondsAt(tempos, midi.Division, line) - at),
                                std::abs(SecondsAt(tempos, midi.Division, end) - at));
    on += off <= 0.5 / 60 + 0.0015 ? 1 : 0;
  }
  return all == 0 ? 0 : static_cast<double>(on) / static_cast<double>(all);
}

// Every tempo of the file within 30 to 300 BPM.
void ExpectTemposInRange(const ReadMidi& midi) {
  for (const Tempo& tempo : TemposOf(midi)) {
    EXPECT_GE(60e6 / tempo.Microseconds, 30 - 1e-9) << "at tick " << tempo.Tick;
    EXPECT_LE(60e6 / tempo.Microseconds, 300 + 1e-9) << "at tick " << tempo.Tick;
  }
}

// Bars as a musician writes them: whole 16ths, none shorter, no note value finer than a 16th.
void ExpectBarsOfWhole16ths(const ReadMidi& midi) { EXPECT_EQ(FirstBarFault(midi), ""); }

// The tick of the first note-on.
std::uint64_t FirstNoteTick(const ReadMidi& midi) {
  for (const ReadEvent& event : ChannelEvents(midi)) {
    if ((event.Message[0] & 0xF0) == 0x90 && event.Message[2] > 0) return event.Time;
  }
  return 0;
}

// Every tempo in force over a note within `share` of `microseconds`; a
// tempo over nothing but the rests before the first note may be any.
void ExpectTemposOverNotesNear(const ReadMidi& midi, double microseconds, double share) {
  const std::vector<Tempo> tempos = TemposOf(midi);
  // The first note may start half a frame before its line, where the rests' tempo still holds.
  const double first = SecondsAt(tempos, midi.Division, FirstNoteTick(midi)) + 0.5 / 60 + 0.001;
  for (std::size_t i = 0; i < tempos.size(); ++i) {
    if (i + 1 < tempos.size() && SecondsAt(tempos, midi.Division, tempos[i + 1].Tick) <= first) continue;
    EXPECT_NEAR(tempos[i].Microseconds, microseconds, microseconds * share) << "at tick " << tempos[i].Tick;
  }
}

// Whether the first note falls on a 16th line of its bar (or a line of
// `linesPerQuarter`), within half a frame as the notes start on whole frames.
bool FirstNoteOnA16th(const ReadMidi& midi, int linesPerQuarter = 4) {
  const std::uint64_t first = FirstNoteTick(midi);
  const auto sixteenth = static_cast<std::uint64_t>(midi.Division / linesPerQuarter);
  std::uint64_t barStart = 0, bar = 4ULL * midi.Division;
  for (const Metre& metre : MetresOf(midi)) {
    if (metre.Tick > first) break;
    bar = static_cast<std::uint64_t>(metre.Beats) * 4 * midi.Division >> metre.Power;
    barStart = metre.Tick + (first - metre.Tick) / bar * bar;
  }
  const std::uint64_t before = barStart + (first - barStart) / sixteenth * sixteenth;
  const std::vector<Tempo> tempos = TemposOf(midi);
  const double at = SecondsAt(tempos, midi.Division, first);
  const double off = std::min(at - SecondsAt(tempos, midi.Division, before),
                              SecondsAt(tempos, midi.Division, before + sixteenth) - at);
  return off <= 0.5 / 60 + 0.001;
}

// Whether a bar line of the file falls within `reach` seconds of `seconds`.
bool BarLineNear(const ReadMidi& midi, double seconds, double reach) {
  const std::vector<Tempo> tempos = TemposOf(midi);
  const std::vector<Metre> metres = MetresOf(midi);
  for (std::size_t i = 0; i < metres.size(); ++i) {
    const std::uint64_t bar = static_cast<std::uint64_t>(metres[i].Beats) * 4 * midi.Division >> metres[i].Power;
    const std::uint64_t end = i + 1 < metres.size() ? metres[i + 1].Tick : metres[i].Tick + 64 * bar;
    for (std::uint64_t tick = metres[i].Tick; tick <= end; tick += bar) {
      if (std::abs(SecondsAt(tempos, midi.Division, tick) - seconds) <= reach) return true;
    }
  }
  return false;
}

// The tick of the first whole 4/4 bar: the song's first downbeat.
std::uint64_t FirstDownbeatTick(const ReadMidi& midi) {
  for (const Metre& metre : MetresOf(midi)) {
    if (metre.Beats == 4 && metre.Power == 2) return metre.Tick;
  }
  return 0;
}

struct StepCase {
  const char* name;
  double step;  // frames per 16th
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

class FoundStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(FoundStep, ItsTempoItsPickupAndTheNotesOnTheGrid) {
  const double step = GetParam().step;
  // The first downbeat 4 steps and 2 frames in: a lead-in of a fraction of
  // a step, then the pickup's three 16ths.
  const Bytes log = NotesOnGrid(step, 4 * step + 2, 24, 7);
  const Converted timed = ConvertInMemory(log, WithTempo(TempoSource::Auto));
  ASSERT_TRUE(timed.outcome.Tempo.has_value()) << (timed.outcome.Warnings.empty() ? "" : timed.outcome.Warnings[0]);
  EXPECT_NEAR(timed.outcome.Tempo->StepFrames, step, step / 100);
  EXPECT_NEAR(timed.outcome.Tempo->Bpm, 900 / step, 900 / step / 100);
  EXPECT_EQ(timed.outcome.Tempo->Finest, "");
  EXPECT_EQ(timed.outcome.Tempo->Pickup, "3/16");
  EXPECT_EQ(timed.outcome.Tempo->Changes, 0u);
  EXPECT_EQ(timed.midi.Division, 960);
  const std::vector<Tempo> tempos = TemposOf(timed.midi);
  ASSERT_FALSE(tempos.empty());
  // The song's tempo is the last, and the pickup is at it; only the rests before it may differ.
  const double song = 4 * step / 60 * 1e6;
  EXPECT_NEAR(tempos.back().Microseconds, song, song / 100);
  ExpectTemposOverNotesNear(timed.midi, song, 0.01);
  ExpectTemposInRange(timed.midi);
  ExpectBarsOfWhole16ths(timed.midi);
  EXPECT_TRUE(FirstNoteOnA16th(timed.midi));
  EXPECT_GE(OnGridShare(timed.midi), 1.0);
  // The pickup is the bar before the first downbeat, which is on a bar line.
  // Within half a frame: the notes were rounded to frames, and the lines lie in the middle of them.
  EXPECT_NEAR(SecondsAt(tempos, 960, FirstDownbeatTick(timed.midi)), (4 * step + 2) / 60, 0.5 / 60);
  ExpectSameEventsAtTheirTimes(ConvertInMemory(log, {}).midi, timed.midi);
}

INSTANTIATE_TEST_SUITE_P(Steps, FoundStep,
                         ::testing::Values(StepCase{"5 frames", 5}, StepCase{"6.4 frames", 6.4},
                                           StepCase{"6.85 frames", 6.85}, StepCase{"7.5 frames", 7.5},
                                           StepCase{"9 frames", 9}, StepCase{"11.25 frames", 11.25}),
                         CaseName<::testing::TestParamInfo<StepCase>>);

// A log of three FM channels striking at the given frames.
Bytes NotesAt(std::vector<std::int64_t> frames) {
  std::sort(frames.begin(), frames.end());
  Log log;
  std::int64_t frame = 0;
  int channel = 0;
  for (const std::int64_t at : frames) {
    if (at > frame) {
      log.Frame(static_cast<int>(at - frame));
      frame = at;
    }
    channel = (channel + 1) % 3;
    log.Fm(0, 0xA4 + channel, 0x22).Fm(0, 0xA0 + channel, 0x69).Fm(0, 0x28, channel).Fm(0, 0x28, 0xF0 | channel);
  }
  log.Frame(30);
  return log.Take();
}

TEST(TempoMap, AStepChangeIsATempoChangeAtItsBar) {
  // 16 bars at 6 frames a 16th, then 16 at 8: the change falls 1536 frames in.
  const Bytes log = NotesOnGrid(6, 0, 32, 3, 8, 16);
  const Converted timed = ConvertInMemory(log, WithTempo(TempoSource::Auto));
  ASSERT_TRUE(timed.outcome.Tempo.has_value());
  EXPECT_EQ(timed.outcome.Tempo->Changes, 1u);
  EXPECT_NEAR(timed.outcome.Tempo->Bpm, 150, 1);
  const std::vector<Tempo> tempos = TemposOf(timed.midi);
  ASSERT_GE(tempos.size(), 2u);
  const Tempo& change = tempos.back();
  // On a bar line of 4/4, at the frame the step changes.
  Metre in{};
  for (const Metre& metre : MetresOf(timed.midi)) {
    if (metre.Tick <= change.Tick) in = metre;
  }
  EXPECT_EQ(in.Beats, 4);
  EXPECT_EQ(in.Power, 2);
  EXPECT_EQ((change.Tick - in.Tick) % 3840, 0u);
  EXPECT_NEAR(SecondsAt(tempos, 960, change.Tick), 1536.0 / 60, 0.001);
  EXPECT_NEAR(change.Microseconds, 4 * 8 / 60.0 * 1e6, 500);
  ExpectTemposInRange(timed.midi);
  EXPECT_GE(OnGridShare(timed.midi), 0.99);
  ExpectSameEventsAtTheirTimes(ConvertInMemory(log, {}).midi, timed.midi);
}

TEST(TempoMap, ThirtySecondTurnsKeepTheTempoAMusicianCounts) {
  // 16ths of 6 frames, 150 BPM, and on many a turn a 32nd after: the finest
  // step is 3 frames, a 32nd at 150, not a 16th at 300.
  std::mt19937 random(5);
  std::vector<std::int64_t> frames;
  for (int line = 0; line < 400; ++line) {
    if (random() % 10 < 8) frames.push_back(line * 6);
    if (random() % 10 < 4) frames.push_back(line * 6 + 3);
  }
  const Bytes log = NotesAt(frames);
  const Converted timed = ConvertInMemory(log, WithTempo(TempoSource::Auto));
  ASSERT_TRUE(timed.outcome.Tempo.has_value());
  EXPECT_NEAR(timed.outcome.Tempo->Bpm, 150, 0.5);
  EXPECT_NEAR(timed.outcome.Tempo->StepFrames, 3, 0.03);
  EXPECT_EQ(timed.outcome.Tempo->Finest, "32nds");
  EXPECT_GE(OnGridShare(timed.midi), 1.0);
  ExpectTemposInRange(timed.midi);
}

TEST(TempoMap, AShuffleIsInTripletsOfItsBeat) {
  // Beats of 30 frames (120 BPM), each played on its first and third triplet
  // eighth (the long-short of a shuffle), now and then its second.
  std::mt19937 random(3);
  std::vector<std::int64_t> frames;
  for (int beat = 0; beat < 128; ++beat) {
    if (random() % 10 < 9) frames.push_back(12 + beat * 30);
    if (random() % 10 < 7) frames.push_back(12 + beat * 30 + 20);
    if (random() % 10 < 2) frames.push_back(12 + beat * 30 + 10);
  }
  const Bytes log = NotesAt(frames);
  const Converted timed = ConvertInMemory(log, WithTempo(TempoSource::Auto));
  ASSERT_TRUE(timed.outcome.Tempo.has_value());
  EXPECT_NEAR(timed.outcome.Tempo->Bpm, 120, 0.5);
  EXPECT_EQ(timed.outcome.Tempo->Finest, "triplets");
  EXPECT_GE(OnGridShare(timed.midi, 6), 1.0);
  ExpectTemposInRange(timed.midi);
  ExpectSameEventsAtTheirTimes(ConvertInMemory(log, {}).midi, timed.midi);
}

struct LeadInCase {
  const char* name;
  double firstLine;  // the frame of the line of the first note
  int pickup;        // 16ths of it before the first downbeat
  double leadInTempoOff;  // how far the tempo over the first 16th may be from the song's (0: the song's)
  std::size_t offLine;    // onsets that may be off the lines: those of a lead-in taken up by the first 16th
};

void PrintTo(const LeadInCase& c, std::ostream* out) { *out << c.name; }

class LeadIn : public ::testing::TestWithParam<LeadInCase> {};

TEST_P(LeadIn, IsRestsOfWhole16thsOrTakenUpByTheFirstBar) {
  // 16ths of 7.5 frames (120 BPM), every bar's downbeat, most beats and some 16ths played, the
  // first note on a line a fraction of a frame or a few frames in.
  const LeadInCase& c = GetParam();
  std::mt19937 random(9);
  std::vector<std::int64_t> frames;
  for (int line = 0; line < 16 * 24 + c.pickup; ++line) {
    // The bars' downbeats always played, so that the first bar line is the song's own.
    const int place = (line - c.pickup + 16) % 16;
    if (line == 0 || place == 0 || random() % 10 < (place % 4 == 0 ? 6 : 4)) {
      frames.push_back(std::llround(c.firstLine + line * 7.5));
    }
  }
  const Bytes log = NotesAt(frames);
  const Converted timed = ConvertInMemory(log, WithTempo(TempoSource::Auto));
  ASSERT_TRUE(timed.outcome.Tempo.has_value());
  EXPECT_NEAR(timed.outcome.Tempo->Bpm, 120, 0.5);
  const std::vector<Tempo> tempos = TemposOf(timed.midi);
  ASSERT_FALSE(tempos.empty());
  ExpectTemposInRange(timed.midi);
  ExpectBarsOfWhole16ths(timed.midi);
  // No spike: a tempo for the rests or the first 16th, then the song's.
  EXPECT_LE(tempos.size(), 2u);
  EXPECT_NEAR(tempos.back().Microseconds, 500000, 5000);
  EXPECT_NEAR(tempos.front().Microseconds, 500000, 500000 * (c.leadInTempoOff + 0.01)) << "at tick 0";
  // The first downbeat on a bar line, the rests and the pickup before it in one bar or two.
  EXPECT_TRUE(BarLineNear(timed.midi, (c.firstLine + 7.5 * c.pickup) / 60, 0.6 / 60));
  if (c.offLine == 0) {
    EXPECT_TRUE(FirstNoteOnA16th(timed.midi));
  }
  std::size_t notes = 0;
  for (const ReadEvent& event : ChannelEvents(timed.midi)) notes += (event.Message[0] & 0xF0) == 0x90 && event.Message[2] > 0 ? 1 : 0;
  EXPECT_GE(OnGridShare(timed.midi), 1.0 - static_cast<double>(c.offLine) / static_cast<double>(notes));
  ExpectSameEventsAtTheirTimes(ConvertInMemory(log, {}).midi, timed.midi);
}

INSTANTIATE_TEST_SUITE_P(
    FirstBars, LeadIn,
    ::testing::Values(LeadInCase{"none", 0, 0, 0.1, 0},
                      // A hair of a frame: the pickup's bar a little slower.
                      LeadInCase{"a fifth of a frame", 0.2, 3, 0.1, 0},
                      // Too short for a 16th at 300 BPM: the first 16th slower, its note alone off its line.
                      LeadInCase{"a frame and a half", 1.5, 1, 0.3, 1},
                      // A 16th of rests, faster than the song.
                      LeadInCase{"3 frames", 3, 1, 0.6, 0},
                      // A 16th of rests near the tempo, in one bar of 4/4 with the pickup of 15.
                      LeadInCase{"7 frames", 7, 15, 0.1, 0},
                      LeadInCase{"20.5 frames", 20.5, 5, 0.1, 0}),
    CaseName<::testing::TestParamInfo<LeadInCase>>);

TEST(TempoMap, AShortJingleOnAStepOf15FramesGetsAMap) {
  // 80 notes, chords of three, mostly 15 frames apart (8ths at 120 BPM),
  // now and then 30, 7.5 or 22.5 rounded to frames, one chord played 3
  // frames late: 27 frames with a note, too few for chance to be judged by
  // its spread alone, and the finest lines that hold them all take in much by chance.
  for (const std::uint32_t seed : {4u, 5u, 6u, 7u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<std::int64_t> frames;
    constexpr int kLines[] = {2, 2, 2, 2, 4, 1, 3};
    int line = 0;
    for (int chord = 0; frames.size() < 80; ++chord) {
      for (int i = 0; i < 3 && frames.size() < 80; ++i) frames.push_back(std::llround(21 + 7.5 * line) + (chord == 13 ? 3 : 0));
      line += kLines[random() % 7];
    }
    const Bytes log = NotesAt(frames);
    const Converted timed = ConvertInMemory(log, WithTempo(TempoSource::Auto));
    ASSERT_TRUE(timed.outcome.Tempo.has_value()) << (timed.outcome.Warnings.empty() ? "" : timed.outcome.Warnings[0]);
    // The jingle's step of 15 frames a whole number of the map's 32nds.
    const double lines = 15 / (3600 / timed.outcome.Tempo->Bpm / 8);
    EXPECT_NEAR(lines, std::round(lines), 0.02) << timed.outcome.Tempo->Bpm << " BPM";
    EXPECT_GE(OnGridShare(timed.midi), 79.0 / 80);
    // Where its finest lines are 32nds, the first note may start on one.
    EXPECT_TRUE(FirstNoteOnA16th(timed.midi, timed.outcome.Tempo->Finest == "32nds" ? 8 : 4));
    ExpectBarsOfWhole16ths(timed.midi);
    ExpectSameEventsAtTheirTimes(ConvertInMemory(log, {}).midi, timed.midi);
  }
}

TEST(TempoMap, AStepThatDriftsIsFollowedSectionBySection) {
  // 16ths of 6.43 frames whose lines drift a frame ahead and back over the
  // song, as a driver's timer may: no constant holds them, a map that follows does.
  std::mt19937 random(1);
  std::vector<std::int64_t> frames;
  constexpr int kLines = 860;
  for (int line = 0; line < kLines; ++line) {
    const double drift = std::sin(3.14159265 * line / kLines);
    if (line % 4 == 0 || random() % 10 < 6) frames.push_back(std::llround(20 + 6.43 * line + drift));
  }
  const Bytes log = NotesAt(frames);
  const Converted timed = ConvertInMemory(log, WithTempo(TempoSource::Auto));
  ASSERT_TRUE(timed.outcome.Tempo.has_value());
  EXPECT_GE(timed.outcome.Tempo->Changes, 1u);
  EXPECT_GE(OnGridShare(timed.midi), 0.9);
  // Each tempo a hair from the step's own, never a new reading of it.
  ExpectTemposOverNotesNear(timed.midi, 4 * 6.43 / 60 * 1e6, 0.05);
  ExpectBarsOfWhole16ths(timed.midi);
  ExpectTemposInRange(timed.midi);
  ExpectSameEventsAtTheirTimes(ConvertInMemory(log, {}).midi, timed.midi);
}

TEST(TempoMap, AStretchOffTheGridByHalfAStepKeepsTheTempo) {
  // Eighths on a 7-frame 16th, then six bars of them half a 16th late, then
  // on the grid again: the one step holds the song, and every segment's
  // quarter stays within 60 to 200 BPM.
  std::vector<std::int64_t> onsets;
  for (int line = 0; line < 8 * 16; line += 2) onsets.push_back(line * 7);
  for (int line = 0; line < 6 * 16; line += 2) onsets.push_back(static_cast<std::int64_t>((8 * 16 + line) * 7.0 + 3.5));
  for (int line = 0; line < 8 * 16; line += 2) onsets.push_back((14 * 16 + line) * 7);
  const velmora::convert::FoundTempo found = velmora::convert::FindTempo(onsets);
  ASSERT_TRUE(found.Found);
  for (std::size_t i = 0; i < found.Segments.size(); ++i) {
    EXPECT_GE(found.Segments[i].Quarter, velmora::convert::kShortestQuarter);
    EXPECT_LE(found.Segments[i].Quarter, velmora::convert::kLongestQuarter);
    if (i > 0) {
      EXPECT_GT(found.Segments[i].Downbeat, found.Segments[i - 1].Downbeat);
    }
  }
}

TEST(TempoMap, RandomOnsetsWarnAndKeepTheTimingOfFrames) {
  std::mt19937 random(11);
  Log log;
  for (int i = 0; i < 300; ++i) {
    log.Frame(1 + static_cast<int>(random() % 23));
    const int channel = static_cast<int>(random() % 3);
    log.Fm(0, 0xA4 + channel, 0x22).Fm(0, 0xA0 + channel, 0x69).Fm(0, 0x28, channel).Fm(0, 0x28, 0xF0 | channel);
  }
  const Converted timed = ConvertInMemory(log.bytes(), WithTempo(TempoSource::Auto));
  EXPECT_FALSE(timed.outcome.Tempo.has_value());
  ASSERT_EQ(timed.outcome.Warnings.size(), 1u);
  EXPECT_EQ(timed.outcome.Warnings[0],
            "'song.gym': no steady step stands out in its notes, so it keeps the timing of its frames");
  EXPECT_EQ(timed.outcome.File, ConvertInMemory(log.bytes(), {}).outcome.File);
}

TEST(TempoMap, AGivenTempoIsWrittenAsItStands) {
  const Bytes log = NotesOnGrid(6.4, 20, 8, 5);
  const Converted timed = ConvertInMemory(log, WithTempo(TempoSource::Fixed, 150));
  const std::vector<Tempo> tempos = TemposOf(timed.midi);
  ASSERT_EQ(tempos.size(), 1u);
  EXPECT_EQ(tempos[0].Tick, 0u);
  EXPECT_EQ(tempos[0].Microseconds, 400000u);
  ASSERT_TRUE(timed.outcome.Tempo.has_value());
  EXPECT_EQ(timed.outcome.Tempo->Bpm, 150);
  EXPECT_EQ(timed.outcome.Tempo->StepFrames, 6);
  // The 4/4 time signature opens the track with it.
  const Bytes& signature = timed.midi.Tracks.front().Events.front().Message;
  EXPECT_EQ(signature, (Bytes{0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}));
  ExpectSameEventsAtTheirTimes(ConvertInMemory(log, {}).midi, timed.midi);
}

TEST(TempoMap, SplitFilesKeepTheMapInTheirFirstTrack) {
  const Bytes log = NotesOnGrid(7.5, 30, 12, 9);
  const Converted timed =
      ConvertInMemory(log, WithTempo(TempoSource::Auto), velmora::midi::Layout::TrackPerChannel);
  ASSERT_TRUE(timed.outcome.Tempo.has_value());
  EXPECT_EQ(timed.midi.Format, 1);
  EXPECT_EQ(timed.midi.Division, 960);
  EXPECT_FALSE(TemposOf(timed.midi).empty());
  for (std::size_t i = 1; i < timed.midi.Tracks.size(); ++i) {
    for (const ReadEvent& event : timed.midi.Tracks[i].Events) {
      EXPECT_FALSE(event.Message[0] == 0xFF && (event.Message[1] == 0x51 || event.Message[1] == 0x58));
    }
  }
  ExpectSameEventsAtTheirTimes(ConvertInMemory(log, {}, velmora::midi::Layout::TrackPerChannel).midi, timed.midi);
  const std::string dir = TempDir("tempo");
  WriteFile(dir + "/split.mid", timed.outcome.File);
  KeepForReader(dir + "/split.mid", "tempo-split");
  WriteFile(dir + "/single.mid", ConvertInMemory(log, WithTempo(TempoSource::Auto)).outcome.File);
  KeepForReader(dir + "/single.mid", "tempo-single");
}

TEST(TempoMap, IsNotTheDefault) {
  EXPECT_EQ(Options{}.Tempo.Source, TempoSource::Frames);
  const Converted plain = ConvertInMemory(NotesOnGrid(6, 0, 4, 1), {});
  EXPECT_EQ(plain.midi.Division, 30);
  EXPECT_TRUE(TemposOf(plain.midi).empty());
  EXPECT_FALSE(plain.outcome.Tempo.has_value());
}

TEST(TempoMap, RealRipsKeepEveryEventAtItsTime) {
  const std::vector<std::string> rips = RealRips(VELMORA_CORPUS_DIR);
  if (rips.empty()) GTEST_SKIP() << "no corpus at " << VELMORA_CORPUS_DIR;
  std::size_t found = 0;
  for (const std::string& rip : rips) {
    const Bytes file = ReadFile(rip);
    const Converted timed = ConvertInMemory(file, WithTempo(TempoSource::Auto));
    if (!timed.outcome.Tempo) continue;
    ++found;
    SCOPED_TRACE(rip);
    ExpectSameEventsAtTheirTimes(ConvertInMemory(file, {}).midi, timed.midi);
    ExpectTemposInRange(timed.midi);
    EXPECT_GE(timed.outcome.Tempo->Bpm, 60 - 0.05);
    EXPECT_LE(timed.outcome.Tempo->Bpm, 200 + 0.05);
  }
  // Most real songs play on a steady step.
  EXPECT_GE(found * 2, rips.size());
}

TEST(TempoMap, ATrackRetimedInStretchesIsTheTrackRetimedInOne) {
  // Random tracks on random maps: tempo changes between and at events,
  // changes of metre, events at one frame, pauses too long for a tick's
  // delta, stretches cut after every event or few.
  std::mt19937 random(17);
  namespace midi = velmora::midi;
  for (int round = 0; round < 300; ++round) {
    midi::Track track;
    const int events = static_cast<int>(random() % 300);
    for (int i = 0; i < events; ++i) {
      const std::int32_t delta = random() % 60 == 0 ? midi::kMaxDelta / 3 : static_cast<std::int32_t>(random() % 3 == 0 ? 0 : random() % 40);
      track.AddMidiEvent(delta, midi::kNoteOn, static_cast<int>(random() % 16), 60, 100);
    }
    ASSERT_FALSE(midi::FinishTrack(track));
    std::vector<midi::TempoChange> changes;
    std::vector<midi::MetreChange> metres;
    std::uint64_t tick = 0;
    for (int c = static_cast<int>(random() % 6); c > 0; --c) {
      tick += random() % 20000;
      changes.push_back({tick, 200000 + static_cast<std::uint32_t>(random() % 800000)});
      if (random() % 2 == 0) metres.push_back({tick, static_cast<std::uint8_t>(1 + random() % 7), 2});
    }
    std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.Tick < b.Tick; });
    changes.erase(std::unique(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.Tick == b.Tick; }), changes.end());
    metres.erase(std::unique(metres.begin(), metres.end(), [](const auto& a, const auto& b) { return a.Tick == b.Tick; }), metres.end());
    const midi::TempoMap map(changes, metres);
    for (const bool withTempo : {true, false}) {
      const midi::RetimedTrack one = midi::RetimeTrack(track.Bytes(), map, withTempo);
      for (const std::size_t stretch : {1u, 13u, 1u << 20}) {
        const midi::RetimedTrack pieces = midi::RetimeTrackSideBySide(track.Bytes(), map, withTempo, stretch);
        SCOPED_TRACE("round " + std::to_string(round) + ", stretches of " + std::to_string(stretch));
        EXPECT_EQ(pieces.Bytes, one.Bytes);
        EXPECT_EQ(pieces.Fault.Kind, one.Fault.Kind);
        if (!one.Fault) {
          EXPECT_EQ(pieces.EndTick, one.EndTick);
        }
      }
    }
  }
  // A damaged track is refused alike.
  const Bytes cut{0x00, 0x90, 60};
  EXPECT_EQ(velmora::midi::RetimeTrackSideBySide(cut, velmora::midi::TempoMap({}), true).Fault.Kind,
            velmora::midi::FaultKind::NotATrack);
}

TEST(NoteOnsets, ReadSideBySideAreTheOnsetsOfOneRead) {
  // Notes struck again a frame or two after the last on their channel, on
  // the drum channel, at velocity 0, with stretches cut after every event or
  // few: a channel's first note in a stretch is judged by its last before.
  namespace midi = velmora::midi;
  namespace convert = velmora::convert;
  std::mt19937 random(31);
  auto expectBoth = [](std::span<const std::uint8_t> track, const std::string& what) {
    const std::vector<std::int64_t> one = convert::NoteOnsets(track);
    for (const std::size_t stretch : {1u, 7u, 300u, 1u << 20}) {
      EXPECT_EQ(convert::NoteOnsetsSideBySide(track, stretch), one) << what << ", stretches of " << stretch;
    }
  };
  for (int round = 0; round < 200; ++round) {
    midi::Track track;
    const int events = static_cast<int>(random() % 2000);
    for (int i = 0; i < events; ++i) {
      const auto delta = static_cast<std::int32_t>(random() % 4 == 0 ? 0 : random() % 4);
      const int channel = static_cast<int>(random() % 4 == 0 ? 9 : random() % 3);
      if (random() % 5 == 0) {
        track.AddMidiEvent(delta, midi::kControlChange, channel, 7, 100);
      } else {
        track.AddMidiEvent(delta, midi::kNoteOn, channel, 60, random() % 6 == 0 ? 0 : 100);
      }
    }
    ASSERT_FALSE(midi::FinishTrack(track));
    expectBoth(track.Bytes(), "round " + std::to_string(round));
  }
  // A damaged track gives the onsets read up to the damage.
  const Bytes cut{0x00, 0x90, 60, 100, 0x05, 0x91, 62, 100, 0x00, 0x90};
  expectBoth(cut, "a track cut short");
  for (const std::string& rip : RealRips(VELMORA_CORPUS_DIR)) {
    const Converted plain = ConvertInMemory(ReadFile(rip), {});
    // The format 0 file's one track, after its header and the track's own.
    const std::span<const std::uint8_t> file = plain.outcome.File;
    ASSERT_GT(file.size(), 22u);
    expectBoth(file.subspan(22), rip);
  }
}

}  // namespace
