// The song's loop: read from a VGM's header, found in a log that repeats,
// marked in the file, and played a number of times.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "convert/analysis/loop_finder.h"
#include "convert/commands/log_loop.h"
#include "convert/convert.h"
#include "convert/formats/load_input.h"
#include "midi/markers.h"
#include "tests/midi_reader.h"
#include "tests/test_support.h"
#include "tests/vgm_builder.h"

namespace {

using namespace velmora::test;
using velmora::convert::FindLoop;
using velmora::convert::LogLoop;

// A made-up song: every six frames a note on one of three FM channels and a
// PSG tone, the pitches drawn from `seed` with no period of their own, for
// `frames` frames.
struct SongPart {
  int Seed = 1;
  int Frames = 0;
  bool Fading = false;     // the levels fall frame by frame, as a rip's ending does
  bool TimerDrift = false;  // a timer register written with a value that differs each pass
};

void Play(Log& log, const SongPart& part, int pass) {
  static constexpr int kNotes[12] = {0x269, 0x28E, 0x2B5, 0x2DE, 0x30A, 0x338, 0x369, 0x39C, 0x3D3, 0x40C, 0x449, 0x48A};
  std::uint32_t draw = static_cast<std::uint32_t>(part.Seed);
  for (int f = 0; f < part.Frames; ++f) {
    if (f % 6 == 0) {
      const int step = f / 6;
      const int channel = step % 3;
      draw = draw * 1103515245u + 12345u;
      const int note = kNotes[(draw >> 16) % 12];
      log.Fm(0, 0xA4 + channel, 0x20 | note >> 8).Fm(0, 0xA0 + channel, note & 0xFF).Fm(0, 0x28, 0xF0 | channel);
      log.Psg(0x80 | (note & 0x0F)).Psg(note >> 4 & 0x3F);
    }
    if (f % 6 == 3) log.Fm(0, 0x28, (f / 6) % 3);
    if (part.Fading) log.Fm(0, 0x4C, std::min(127, f / 4)).Psg(0x90 | std::min(15, f / 40));
    if (part.TimerDrift) log.Fm(0, 0x26, (f + pass * 37) & 0xFF);
    log.Frame();
  }
}

// An intro, then the loop played `passes` times, the last of them fading when asked.
Bytes Song(int introFrames, const SongPart& loop, int passes, bool fadeLast = false) {
  Log log;
  Play(log, {.Seed = 5, .Frames = introFrames}, 0);
  for (int pass = 0; pass < passes; ++pass) {
    SongPart part = loop;
    part.Fading = fadeLast && pass == passes - 1;
    Play(log, part, pass);
  }
  return log.Take();
}

// An intro of `introFrames`, then a loop of 20 notes 6.175 frames apart
// (123.5 frames) played `passes` times: each note in the frame its time falls
// in, so that one pass is 123 frames long and the next 124, or the other way
// round as `late` moves every note by half a frame.
Bytes DriftingSong(int introFrames, int passes, bool late) {
  static constexpr int kNotes[12] = {0x269, 0x28E, 0x2B5, 0x2DE, 0x30A, 0x338, 0x369, 0x39C, 0x3D3, 0x40C, 0x449, 0x48A};
  Log log;
  Play(log, {.Seed = 5, .Frames = introFrames}, 0);
  constexpr int kLoopNotes = 20;
  constexpr double kApart = 6.175;
  int frame = 0;
  for (int pass = 0; pass < passes; ++pass) {
    for (int n = 0; n < kLoopNotes; ++n) {
      const auto at = static_cast<int>((pass * kLoopNotes + n) * kApart + (late ? 0.5 : 0.0));
      for (; frame < at; ++frame) log.Frame();
      const int channel = n % 3, note = kNotes[(n * 7) % 12];
      log.Fm(0, 0x28, channel).Fm(0, 0xA4 + channel, 0x20 | note >> 8).Fm(0, 0xA0 + channel, note & 0xFF);
      log.Fm(0, 0x28, 0xF0 | channel).Psg(0x80 | (note & 0x0F)).Psg(note >> 4 & 0x3F);
    }
  }
  log.Frame(8);
  return log.Take();
}

struct FoundCase {
  const char* name;
  Bytes log;
  std::optional<std::int64_t> start;  // the loop's first frame; none for no loop
  std::int64_t frames = 0;
  bool halfFrames = false;  // `frames` counts half frames
};

void PrintTo(const FoundCase& c, std::ostream* out) { *out << c.name; }

class LoopInTheLog : public ::testing::TestWithParam<FoundCase> {};

TEST_P(LoopInTheLog, IsFoundWhereTheMusicRepeats) {
  const FoundCase& c = GetParam();
  const std::optional<LogLoop> loop = FindLoop(c.log);
  if (!c.start) {
    EXPECT_FALSE(loop) << loop->StartFrame << "-" << loop->EndFrame;
    return;
  }
  ASSERT_TRUE(loop);
  if (c.halfFrames) {
    // A loop of a fraction of a frame is as long as either whole number of frames around it.
    EXPECT_TRUE(loop->Frames() == c.frames / 2 || loop->Frames() == c.frames / 2 + 1) << loop->Frames();
  } else {
    EXPECT_EQ(loop->Frames(), c.frames);
  }
  // No later than the loop's first frame; a few frames earlier where the
  // intro ends as the loop does (frames with no writes repeat too).
  EXPECT_GE(loop->StartFrame, *c.start - 3);
  EXPECT_LE(loop->StartFrame, *c.start);
  // The loop's bytes are those of its frames.
  const std::vector<std::uint8_t> log(c.log.begin(), c.log.end());
  const velmora::convert::FrameDigests digests = velmora::convert::DigestFrames(log);
  EXPECT_EQ(loop->StartOffset, digests.Offsets[static_cast<std::size_t>(loop->StartFrame)]);
  EXPECT_EQ(loop->EndOffset, digests.Offsets[static_cast<std::size_t>(loop->EndFrame)]);
}

INSTANTIATE_TEST_SUITE_P(
    Logs, LoopInTheLog,
    ::testing::Values(FoundCase{"an intro and a loop played twice", Song(90, {.Seed = 2, .Frames = 300}, 2), 90, 300},
                      FoundCase{"no intro", Song(0, {.Seed = 2, .Frames = 300}, 2), 0, 300},
                      // Over half an hour: the periods are tried side by side.
                      FoundCase{"a loop of 17 minutes played twice", Song(90, {.Seed = 2, .Frames = 60000}, 2), 90, 60000},
                      FoundCase{"played three times", Song(90, {.Seed = 3, .Frames = 240}, 3), 90, 240},
                      FoundCase{"the second pass fading out", Song(90, {.Seed = 2, .Frames = 300}, 2, true), 90, 300},
                      FoundCase{"a timer written otherwise each pass",
                                Song(60, {.Seed = 4, .Frames = 300, .TimerDrift = true}, 2), 60, 300},
                      // 123.5 frames, its passes' frames rounded either way.
                      FoundCase{"a loop of a fraction of a frame", DriftingSong(60, 3, false), 60, 247, true},
                      FoundCase{"a loop of a fraction of a frame, rounded the other way", DriftingSong(60, 3, true), 60, 247, true},
                      FoundCase{"a song played once", Song(90, {.Seed = 2, .Frames = 600}, 1), std::nullopt, 0},
                      FoundCase{"a loop heard a second time only in part",
                                Concat({Song(90, {.Seed = 2, .Frames = 300}, 1), Song(0, {.Seed = 2, .Frames = 150}, 1),
                                        Song(0, {.Seed = 6, .Frames = 300}, 1)}),
                                std::nullopt, 0},
                      FoundCase{"a phrase repeated, then something else",
                                Concat({Song(0, {.Seed = 2, .Frames = 150}, 2), Song(0, {.Seed = 7, .Frames = 400}, 1)}),
                                std::nullopt, 0},
                      FoundCase{"silence", Bytes(2000, 0x00), std::nullopt, 0}),
    [](const auto& info) { return SafeName(info.param.name); });

// The log digested in parts side by side against one part: the same frames
// at the same offsets, and the same writes in each, wherever a part's start
// is found out of step in a run of data bytes.
TEST(DigestFrames, InPartsAsInOne) {
  Log log;
  std::uint32_t draw = 9;
  for (int f = 0; f < 60; ++f) {
    draw = draw * 1103515245u + 12345u;
    log.Fm(0, 0xA0, static_cast<int>(draw >> 24)).Fm(0, 0x28, 0xF0).Psg(0x80 | (f & 0x0F)).Psg(f & 0x3F);
    // Long runs of samples of the bytes commands start with: a reading out
    // of step takes them for writes over kilobytes, and a 0 for a frame end.
    if (f % 2 == 0) {
      for (int s = 0; s < 20000; ++s) log.Fm(0, 0x2A, s % 1500 == 1499 ? 0 : 1 + (s & 1));
    }
    log.Frame(1 + static_cast<int>(draw >> 30 == 3));
  }
  const Bytes bytes = log.Take();
  const auto one = velmora::convert::DigestFrames(bytes, bytes.size());
  for (const std::size_t part : {std::size_t{4096}, std::size_t{10000}, std::size_t{65536}}) {
    const auto parts = velmora::convert::DigestFrames(bytes, part);
    EXPECT_EQ(parts.Offsets, one.Offsets) << part;
    EXPECT_EQ(parts.Written, one.Written) << part;
    ASSERT_EQ(parts.Sound.size(), one.Sound.size()) << part;
  }
}

// A VGM of `frames` frames of notes, its header's loop at frame `loopFrame`
// when there is one.
Bytes LoopingVgm(int frames, std::optional<int> loopFrame, std::uint32_t loopSamples = 1) {
  Vgm vgm;
  std::size_t loopAt = 0;
  for (int f = 0; f < frames; ++f) {
    if (loopFrame && f == *loopFrame) loopAt = vgm.DataSize();
    vgm.Fm(0, 0xA4, 0x22).Fm(0, 0xA0, 0x69 + f % 7).Fm(0, 0x28, f % 2 == 0 ? 0xF0 : 0x00).Wait(735);
  }
  vgm.Raw({0x66});
  if (loopFrame) vgm.LoopAt(loopAt, loopSamples);
  return vgm.Build();
}

TEST(LoopInTheHeader, IsReadFromAVgmThatHasOne) {
  const auto loaded = velmora::convert::DecodeInput(LoopingVgm(200, 50), "song.vgm");
  ASSERT_FALSE(loaded.Failure);
  ASSERT_TRUE(loaded.Loop);
  EXPECT_EQ(loaded.Loop->StartFrame, 50);
  EXPECT_EQ(loaded.Loop->EndFrame, 200);
  // Its commands begin with the loop's first write and run to the end of the log.
  EXPECT_EQ(loaded.Commands[loaded.Loop->StartOffset], 0x01);
  EXPECT_EQ(loaded.Commands[loaded.Loop->StartOffset + 1], 0xA4);
  EXPECT_EQ(loaded.Loop->EndOffset, loaded.Commands.size());
  for (const Bytes& none : {LoopingVgm(200, std::nullopt), LoopingVgm(200, 50, 0)}) {
    const auto without = velmora::convert::DecodeInput(none, "song.vgm");
    ASSERT_FALSE(without.Failure);
    EXPECT_FALSE(without.Loop);
  }
}

TEST(PlayLoop, RepeatsTheLoopsCommandsAndStreamedSamplesAndDropsWhatComesAfter) {
  const std::vector<std::uint8_t> commands{1, 2, 3, 4, 5, 6, 7, 8};
  const LogLoop loop{.StartFrame = 10, .EndFrame = 20, .StartOffset = 2, .EndOffset = 6};
  EXPECT_EQ(velmora::convert::PlayLoop(commands, loop, 1), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(velmora::convert::PlayLoop(commands, loop, 3),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 3, 4, 5, 6, 3, 4, 5, 6}));
  velmora::convert::DacStreams streams;
  streams.Plays = {{.Frame = 5, .EndFrame = 8}, {.Frame = 12, .EndFrame = 14}, {.Frame = 25, .EndFrame = 26}};
  const auto played = velmora::convert::PlayLoop(streams, loop, 2);
  ASSERT_EQ(played.Plays.size(), 3u);
  EXPECT_EQ(played.Plays[0].Frame, 5);
  EXPECT_EQ(played.Plays[1].Frame, 12);
  EXPECT_EQ(played.Plays[2].Frame, 22);
  EXPECT_EQ(played.Plays[2].EndFrame, 24);
}

TEST(InsertMarkers, PutsEachAheadOfTheEventsAtItsTime) {
  using velmora::midi::Marker;
  const Bytes track = Concat({Bytes{0x00, 0x90, 60, 100}, Bytes{0x0A, 0x80, 60, 0}, Bytes{0x05, 0xFF, 0x2F, 0x00}});
  auto marker = [](int delta, const std::string& text) {
    Bytes bytes{static_cast<std::uint8_t>(delta), 0xFF, 0x06, static_cast<std::uint8_t>(text.size())};
    for (const char c : text) bytes.push_back(static_cast<std::uint8_t>(c));
    return bytes;
  };
  const std::vector<Marker> atTheNotes{{0, "loopStart"}, {10, "loopEnd"}};
  EXPECT_EQ(velmora::midi::InsertMarkers(track, atTheNotes),
            Concat({marker(0, "loopStart"), Bytes{0x00, 0x90, 60, 100}, marker(10, "loopEnd"), Bytes{0x00, 0x80, 60, 0},
                    Bytes{0x05, 0xFF, 0x2F, 0x00}}));
  // One after the last event moves the end of track to it.
  const std::vector<Marker> late{{40, "loopEnd"}};
  EXPECT_EQ(velmora::midi::InsertMarkers(track, late),
            Concat({Bytes{0x00, 0x90, 60, 100}, Bytes{0x0A, 0x80, 60, 0}, marker(30, "loopEnd"), Bytes{0x00, 0xFF, 0x2F, 0x00}}));
  // A track that is cut short, or goes on after its end, takes none.
  EXPECT_TRUE(velmora::midi::InsertMarkers(Bytes{0x00, 0x90, 60}, atTheNotes).empty());
  EXPECT_TRUE(velmora::midi::InsertMarkers(Concat({track, Bytes{0x00, 0x90, 60, 1}}), atTheNotes).empty());
}

// The markers of a converted file's first track, at their ticks.
std::vector<std::pair<std::uint64_t, std::string>> MarkersOf(const Bytes& file) {
  const ReadMidi midi = ReadMidiBytes(file);
  EXPECT_EQ(midi.Error, "");
  std::vector<std::pair<std::uint64_t, std::string>> markers;
  if (midi.Tracks.empty()) return markers;
  for (const ReadEvent& event : midi.Tracks.front().Events) {
    if (event.Message.size() >= 3 && event.Message[0] == 0xFF && event.Message[1] == 0x06) {
      markers.emplace_back(event.Time, std::string(event.Message.begin() + 3, event.Message.end()));
    }
  }
  return markers;
}

std::uint64_t EndOf(const Bytes& file) {
  const ReadMidi midi = ReadMidiBytes(file);
  std::uint64_t end = 0;
  for (const ReadTrack& track : midi.Tracks) end = std::max(end, track.Events.back().Time);
  return end;
}

velmora::convert::Outcome ConvertInMemory(const Bytes& input, const std::string& name,
                                          const velmora::convert::Options& options,
                                          velmora::midi::Layout layout = velmora::midi::Layout::SingleTrack) {
  velmora::convert::Request request;
  request.In = velmora::convert::InputBytes{input, name};
  request.Out = velmora::convert::OutputToMemory{};
  request.Options = options;
  request.FileLayout = layout;
  return velmora::convert::Convert(request);
}

using Markers = std::vector<std::pair<std::uint64_t, std::string>>;

// The markers of the loop found in `log`, on a tick a frame or `ticksPerFrame`.
Markers MarkersAt(const Bytes& log, std::uint64_t ticksPerFrame = 1) {
  const std::optional<LogLoop> loop = FindLoop(log);
  if (!loop) return {};
  return {{static_cast<std::uint64_t>(loop->StartFrame) * ticksPerFrame, "loopStart"},
          {static_cast<std::uint64_t>(loop->EndFrame) * ticksPerFrame, "loopEnd"}};
}

TEST(LoopMarkers, MarkTheLoopInEveryLayoutAndSayWhereItIs) {
  const Bytes song = Song(90, {.Seed = 2, .Frames = 300}, 2);
  const std::optional<LogLoop> loop = FindLoop(song);
  ASSERT_TRUE(loop);
  ASSERT_EQ(loop->Frames(), 300);
  velmora::convert::Options options;
  options.LoopMarkers = true;
  for (const auto layout : {velmora::midi::Layout::SingleTrack, velmora::midi::Layout::TrackPerChannel}) {
    const auto outcome = ConvertInMemory(song, "song.gym", options, layout);
    ASSERT_TRUE(outcome.Succeeded());
    ASSERT_TRUE(outcome.Loop && outcome.Loop->Found);
    EXPECT_EQ(MarkersOf(outcome.File), MarkersAt(song));
    EXPECT_DOUBLE_EQ(outcome.Loop->StartSeconds, static_cast<double>(loop->StartFrame) / 60);
    EXPECT_DOUBLE_EQ(outcome.Loop->EndSeconds, static_cast<double>(loop->EndFrame) / 60);
  }
  // On a tempo map's ticks: 120 BPM, 960 ticks a quarter, 32 ticks a frame.
  options.Tempo = {velmora::convert::TempoSource::Fixed, 120};
  const auto timed = ConvertInMemory(song, "song.gym", options);
  ASSERT_TRUE(timed.Succeeded());
  EXPECT_EQ(MarkersOf(timed.File), MarkersAt(song, 32));
  // No loop, no markers, and the outcome says so.
  options.Tempo = {};
  const auto once = ConvertInMemory(Song(90, {.Seed = 2, .Frames = 600}, 1), "once.gym", options);
  ASSERT_TRUE(once.Succeeded());
  ASSERT_TRUE(once.Loop);
  EXPECT_FALSE(once.Loop->Found);
  EXPECT_TRUE(MarkersOf(once.File).empty());
  // The default file has neither.
  const auto plain = ConvertInMemory(song, "song.gym", {});
  EXPECT_FALSE(plain.Loop);
  EXPECT_TRUE(MarkersOf(plain.File).empty());
}

TEST(Loops, PlayTheLoopAsManyTimesAsAsked) {
  const Bytes twice = Song(90, {.Seed = 2, .Frames = 300}, 2, true);
  const std::optional<LogLoop> loop = FindLoop(twice);
  ASSERT_TRUE(loop);
  const auto end = static_cast<std::uint64_t>(loop->EndFrame);
  velmora::convert::Options options;
  options.Loops = 1;
  const auto one = ConvertInMemory(twice, "song.gym", options);
  ASSERT_TRUE(one.Succeeded());
  EXPECT_TRUE(one.Warnings.empty());
  // The intro and one pass, the fade left out.
  EXPECT_EQ(EndOf(one.File), end);
  options.Loops = 3;
  options.LoopMarkers = true;
  const auto three = ConvertInMemory(twice, "song.gym", options);
  ASSERT_TRUE(three.Succeeded());
  EXPECT_EQ(EndOf(three.File), end + 2 * 300);
  // The markers mark the first pass.
  EXPECT_EQ(MarkersOf(three.File), MarkersAt(twice));
  // A song with no loop is written whole, with a warning.
  options.LoopMarkers = false;
  const Bytes once = Song(90, {.Seed = 2, .Frames = 600}, 1);
  const auto whole = ConvertInMemory(once, "once.gym", options);
  ASSERT_TRUE(whole.Succeeded());
  ASSERT_EQ(whole.Warnings.size(), 1u);
  EXPECT_EQ(whole.Warnings.front(), "'once.gym': no loop found, so the song is written whole");
  EXPECT_EQ(EndOf(whole.File), EndOf(ConvertInMemory(once, "once.gym", {}).File));
}

// A log cut inside a command at its end says so, whether or not the passes
// played stop before the cut.
TEST(Loops, ALogThatEndsInsideACommandIsWarnedOfWithAnyNumberOfPasses) {
  Bytes cut = Song(90, {.Seed = 2, .Frames = 300}, 2, true);
  cut.insert(cut.end(), {0x01, 0x28});
  for (const int loops : {0, 1, 3}) {
    velmora::convert::Options options;
    options.Loops = loops;
    const auto outcome = ConvertInMemory(cut, "cut.gym", options);
    ASSERT_TRUE(outcome.Succeeded()) << loops;
    EXPECT_EQ(outcome.Warnings,
              std::vector<std::string>{"'cut.gym': the log ends inside a command; the last 2 bytes were ignored"})
        << loops;
  }
}

TEST(Loops, PassesThatWouldMakeALogOver2GiBAreRefused) {
  // A loop of 300 frames, each with 30,000 DAC samples: 27 MB, 90 passes of it over 2 GiB.
  Log log;
  for (int pass = 0; pass < 2; ++pass) {
    for (int f = 0; f < 300; ++f) {
      if (f % 6 == 0) log.Fm(0, 0xA4, 0x22).Fm(0, 0xA0, (f * 37) & 0xFF).Fm(0, 0x28, 0xF0);
      for (int s = 0; s < 30000; ++s) log.Fm(0, 0x2A, s & 0xFF);
      log.Frame();
    }
  }
  velmora::convert::Options options;
  options.Loops = 90;
  const auto outcome = ConvertInMemory(log.Take(), "long.gym", options);
  ASSERT_TRUE(outcome.Failure) << (outcome.Warnings.empty() ? "" : outcome.Warnings.front());
  EXPECT_EQ(outcome.Failure->Kind, velmora::convert::ErrorKind::TooLong);
  EXPECT_EQ(outcome.Failure->Message,
            "cannot convert 'long.gym': its loop played 90 times would make a log larger than 2 GiB");
}

// Every corpus VGM with a loop in its header: markers at that loop, and the
// same loop found in a GYM log of its writes with the loop played twice.
TEST(LoopsOfRealRips, AreMarkedWhereTheHeaderSaysAndFoundInTheirWritesPlayedTwice) {
  const std::vector<std::string> rips = RealRips(VELMORA_CORPUS_DIR);
  if (rips.empty()) GTEST_SKIP() << "no corpus at " << VELMORA_CORPUS_DIR;
  int looped = 0;
  for (const std::string& rip : rips) {
    const velmora::convert::LoadedLog loaded = velmora::convert::LoadInput(rip);
    ASSERT_FALSE(loaded.Failure) << rip;
    if (!loaded.Loop) continue;
    ++looped;
    const LogLoop header = *loaded.Loop;
    const Bytes file = ReadFile(rip);
    velmora::convert::Options options;
    options.LoopMarkers = true;
    const auto marked = ConvertInMemory(file, rip, options);
    ASSERT_TRUE(marked.Succeeded()) << rip;
    EXPECT_EQ(MarkersOf(marked.File),
              (std::vector<std::pair<std::uint64_t, std::string>>{
                  {static_cast<std::uint64_t>(header.StartFrame), "loopStart"},
                  {static_cast<std::uint64_t>(header.EndFrame), "loopEnd"}}))
        << rip;

    const Bytes log(loaded.Commands.data(), loaded.Commands.data() + loaded.Commands.size());
    const Bytes twice = Concat({log, Bytes(log.begin() + static_cast<std::ptrdiff_t>(header.StartOffset),
                                           log.begin() + static_cast<std::ptrdiff_t>(header.EndOffset))});
    const std::optional<LogLoop> found = FindLoop(twice);
    ASSERT_TRUE(found) << rip;
    EXPECT_NEAR(static_cast<double>(found->Frames()), static_cast<double>(header.Frames()), 1) << rip;
    // No later than the header's point; a little earlier is the same loop, where the intro ends as the loop does.
    EXPECT_LE(found->StartFrame, header.StartFrame) << rip;
    EXPECT_GE(found->StartFrame, header.StartFrame - 60) << rip;

    // One pass of the GYM lasts the intro and the loop; two of the VGM, the
    // intro and twice the loop. A file ends at its last event, so frames
    // with nothing in them at the end of a pass may come short of it.
    velmora::convert::Options passes;
    passes.Loops = 1;
    const auto one = ConvertInMemory(twice, "twice.gym", passes);
    ASSERT_TRUE(one.Succeeded()) << rip;
    EXPECT_NEAR(static_cast<double>(EndOf(one.File)), static_cast<double>(found->EndFrame), 4) << rip;
    passes.Loops = 2;
    const auto two = ConvertInMemory(file, rip, passes);
    ASSERT_TRUE(two.Succeeded()) << rip;
    EXPECT_NEAR(static_cast<double>(EndOf(two.File)), static_cast<double>(header.EndFrame + header.Frames()), 4)
        << rip;
  }
  EXPECT_GT(looped, 0);
}

}  // namespace
