/*
 * Runs made-up logs through the converter and checks what comes out: the MIDI bytes, the kind and
 * text of errors, the warnings and the stages reported. The file tests write a log into a
 * temporary folder, call ConvertFile and read the output back; others hand bytes to Convert and
 * look at its outcome in memory. SongLog is the shared input and MidiFile wraps expected events
 * into a whole file, so a change to the log's timing must be matched in the event lists.
 */
#include <unistd.h>

#include "convert/convert.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <filesystem>

#include <algorithm>
#include <functional>

#include "tests/test_support.h"

namespace {

using namespace velmora::test;

Bytes MidiFile(const Bytes& events) {
  // The end-of-track event has a delta of 0, so a wait before the end of the log has to sit in the
  // last expected event, as the 3 in NoteOff(3, 10, 69) does.
  Bytes track = Concat({SetUpEvents(), events, Bytes{0x00, 0xFF, 0x2F, 0x00}});
  // Header chunk: 6 bytes of data, format 0, one track, 30 ticks to the quarter note. One log
  // frame is one tick, so Frame(10) shows up as a delta of 10.
  Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 30, 'M', 'T', 'r', 'k'};
  const auto n = static_cast<std::uint32_t>(track.size());
  // The chunk length is big-endian and counts the end-of-track bytes too: 300 is 0x12C and goes
  // out as 00 00 01 2C.
  out.insert(out.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                         static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  return Concat({out, track});
}

// A log that touches every option: algorithm, stereo, a carrier level, a
// slide under a held note, the DAC channel, and the PSG.
Bytes SongLog() {
  // The waits put the slide at frame 10, the key off and the DAC hit at 15, the PSG note at 17 and
  // the end at 20. A pitch is written high byte first, since the chip takes it over with the low
  // one: 0x22 is block 4 and top bits 2, and 0x84 completes 0x284, or 644.
  return Log()
      .Fm(0, 0xB0, 0x02)  // program
      .Fm(0, 0xB4, 0x80)  // pan 31
      .Fm(0, 0x4C, 0x1F)  // volume 72
      .Fm(0, 0xA4, 0x22)
      .Fm(0, 0xA0, 0x84)
      .Fm(0, 0x28, 0xF0)  // note 60
      .Frame(10)
      .Fm(0, 0xA4, 0x22)
      .Fm(0, 0xA0, 0xD3)  // 723: note 62
      .Frame(5)
      .Fm(0, 0x28, 0x00)
      .Fm(0, 0x2B, 0x80)
      .Fm(1, 0xB6, 0xC0)  // DAC hit
      .Frame(2)
      .Psg(0x8E)
      .Psg(0x0F)  // PSG note 69
      .Psg(0x92)  // volume 110
      .Frame(3)
      .bytes();
}

struct OptionCase {
  const char* name;
  velmora::convert::Options options;
  Bytes events;
};

class WholeFiles : public ::testing::TestWithParam<OptionCase> {};

TEST_P(WholeFiles, AreExactlyTheBytesOfTheConversion) {
  const auto& c = GetParam();
  const std::string dir = TempDir("run");
  WriteFile(dir + "/song.gym", SongLog());
  const auto outcome = ConvertFile(dir + "/song.gym", dir + "/song.mid", c.options);
  ASSERT_TRUE(outcome.Succeeded) << outcome.Error;
  EXPECT_TRUE(outcome.Warnings.empty());
  EXPECT_EQ(ReadFile(dir + "/song.mid"), MidiFile(c.events)) << c.name;
  KeepForReader(dir + "/song.mid", std::string("options-") + c.name);
}

// The slide of two semitones is a bend of 256 units, and the bend returns to the centre in the
// same tick as the note off. These vectors are built at start-up in the order written, so the
// parts must stay above the lists that join them.
const Bytes kNoteAndSlideBend =
    Concat({Bend(0, 0, 8192), NoteOn(0, 0, 60), Bend(10, 0, 8448), NoteOff(5, 0, 60), Bend(0, 0, 8192)});
const Bytes kPsg = Concat({NoteOff(2, 10, 0), NoteOn(0, 10, 69), Control(0, 10, 7, 110)});

// The PSG note, and the drum note where there is one, still sound when the
// log ends three frames later.
const Bytes kPsgHeld = Concat({kPsg, NoteOff(3, 10, 69)});
// kPsgHeld does not fit here: the drum note is ended first and takes the wait of 3, which leaves
// the PSG note off with a delta of 0.
const Bytes kDefaultEvents = Concat({Program(0, 0, 87), Control(0, 0, 10, 31), kNoteAndSlideBend, Control(0, 9, 10, 63),
                                     NoteOff(0, 9, 42), NoteOn(0, 9, 42), kPsg, NoteOff(3, 9, 42), NoteOff(0, 10, 69)});

// Where the slide is not followed, note 60 lasts all 15 frames; with restrike it ends after 10 and
// note 62 sounds for the other 5. Without stereo the 0xB6 write gives neither pan nor drum note,
// so the last case expects nothing on channel 9.
INSTANTIATE_TEST_SUITE_P(
    Options, WholeFiles,
    ::testing::Values(OptionCase{"defaults", Options{}, kDefaultEvents},
                      OptionCase{"everything-off", Switched(false, false, false, false, false, false),
                                 Concat({Bend(0, 0, 8192), NoteOn(0, 0, 60), NoteOff(15, 0, 60), kPsgHeld})},
                      OptionCase{"volumes-restrike", Switched(false, false, true, true, true, false),
                                 Concat({Control(0, 0, 7, 72), Bend(0, 0, 8192), NoteOn(0, 0, 60), NoteOff(10, 0, 60),
                                         NoteOn(0, 0, 62), NoteOff(5, 0, 62), kPsgHeld})},
                      OptionCase{"stereo-without-dac", Switched(true, false, false, false, false, false),
                                 Concat({Control(0, 0, 10, 31), Bend(0, 0, 8192), NoteOn(0, 0, 60), NoteOff(15, 0, 60),
                                         Control(0, 9, 10, 63), kPsgHeld})},
                      OptionCase{"dac-without-stereo", Switched(false, true, false, true, false, true),
                                 Concat({Program(0, 0, 87), kNoteAndSlideBend, kPsgHeld})}),
    CaseName<::testing::TestParamInfo<OptionCase>>);

TEST(Convert, ReadsAndWritesPathsExactlyAsNamedBlanksIncluded) {
  const std::string dir = TempDir("run");
  WriteFile(dir + "/ lead.gym", SongLog());
  // An empty decoy at the name without the blank: a converter that trimmed the name would read
  // this one and fail, as an empty file is no log.
  WriteFile(dir + "/lead.gym", {});
  const auto outcome = ConvertFile(dir + "/ lead.gym", dir + "/ lead.mid");
  ASSERT_TRUE(outcome.Succeeded) << outcome.Error;
  EXPECT_EQ(ReadFile(dir + "/ lead.mid"), MidiFile(kDefaultEvents));
  EXPECT_FALSE(FileExists(dir + "/lead.mid"));
}

TEST(Convert, TwoRunsOfOneLogGiveIdenticalFiles) {
  const std::string dir = TempDir("run");
  WriteFile(dir + "/song.gym", SongLog());
  ASSERT_TRUE(ConvertFile(dir + "/song.gym", dir + "/1.mid").Succeeded);
  ASSERT_TRUE(ConvertFile(dir + "/song.gym", dir + "/2.mid").Succeeded);
  EXPECT_EQ(ReadFile(dir + "/1.mid"), ReadFile(dir + "/2.mid"));
}

TEST(Convert, BytesInGiveTheSameFileInMemoryAsOnDisk) {
  namespace convert = velmora::convert;
  const std::string dir = TempDir("run");
  const Bytes log = SongLog();
  WriteFile(dir + "/song.gym", log);
  ASSERT_TRUE(ConvertFile(dir + "/song.gym", dir + "/song.mid").Succeeded);
  const convert::Outcome outcome =
      convert::Convert({.In = convert::InputBytes{log, "song.gym"}, .Out = convert::OutputToMemory{}});
  ASSERT_TRUE(outcome.Succeeded());
  EXPECT_EQ(outcome.File, ReadFile(dir + "/song.mid"));
}

TEST(Convert, ReportsEachStageOnceInOrder) {
  namespace convert = velmora::convert;
  std::vector<convert::Stage> stages;
  // The temporary log lives until the end of the full expression, and so through the whole call.
  // Written is reported even when the output goes to memory.
  const convert::Outcome outcome =
      convert::Convert({.In = convert::InputBytes{SongLog(), "song.gym"}, .Out = convert::OutputToMemory{}},
                       [&](convert::Stage stage) { stages.push_back(stage); });
  ASSERT_TRUE(outcome.Succeeded());
  EXPECT_EQ(stages, (std::vector{convert::Stage::Loaded, convert::Stage::Scanned, convert::Stage::Written}));
}

struct KindCase {
  const char* name;
  std::function<void(const std::string& dir)> prepare;
  std::string input, output;
  velmora::midi::ReplacePolicy policy;
  velmora::convert::ErrorKind kind;
};

class ErrorKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(ErrorKinds, TellTheFailuresApart) {
  const auto& c = GetParam();
  const std::string dir = TempDir("kinds");
  c.prepare(dir);
  const auto outcome =
      ConvertFile(dir + "/" + c.input, dir + "/" + c.output, {}, velmora::midi::Layout::SingleTrack, c.policy);
  EXPECT_FALSE(outcome.Succeeded);
  EXPECT_EQ(outcome.Kind, c.kind) << outcome.Error;
}

const auto kKeep = velmora::midi::ReplacePolicy::KeepExisting;
const auto kReplace = velmora::midi::ReplacePolicy::ReplaceExisting;
using velmora::convert::ErrorKind;

// The link to /dev/zero opens like a file but never ends, so a reader waiting for the end would
// hang. The empty and the text file can be read, and so count as no log rather than unreadable.
INSTANTIATE_TEST_SUITE_P(
    Failures, ErrorKinds,
    ::testing::Values(
        KindCase{"missing input", [](const std::string&) {}, "gone.gym", "out.mid", kReplace, ErrorKind::Unreadable},
        KindCase{"damaged packed log",
                 [](const std::string& dir) {
                   Bytes header(428, 0);
                   std::copy_n("GYMX", 4, header.begin());
                   // The packed size is little-endian in the last four header bytes, so this byte
                   // alone makes it 100. The file ends right after the header, so the size cannot
                   // be met.
                   header[424] = 100;  // 100 packed bytes promised, none there
                   WriteFile(dir + "/packed.gym", header);
                 },
                 "packed.gym", "out.mid", kReplace, ErrorKind::Damaged},
        KindCase{"output exists",
                 [](const std::string& dir) {
                   // A single 0x00 is a complete log of one frame, so the input gives no cause to
                   // fail and the existing output is what decides.
                   WriteFile(dir + "/in.gym", {0x00});
                   WriteFile(dir + "/out.mid", {1});
                 },
                 "in.gym", "out.mid", kKeep, ErrorKind::OutputExists},
        KindCase{"an empty file", [](const std::string& dir) { WriteFile(dir + "/in.gym", {}); }, "in.gym", "out.mid",
                 kReplace, ErrorKind::NotALog},
        KindCase{"a device", [](const std::string& dir) { ::symlink("/dev/zero", (dir + "/in.gym").c_str()); }, "in.gym",
                 "out.mid", kReplace, ErrorKind::Unreadable},
        KindCase{"a text file", [](const std::string& dir) { WriteFile(dir + "/notes.txt", AsBytes("buy milk\n")); },
                 "notes.txt", "out.mid", kReplace, ErrorKind::NotALog},
        KindCase{"output folder missing", [](const std::string& dir) { WriteFile(dir + "/in.gym", {0x00}); }, "in.gym",
                 "nowhere/out.mid", kReplace, ErrorKind::Unwritable}),
    CaseName<::testing::TestParamInfo<KindCase>>);

// Replacing is allowed here, yet the three old bytes must stay: the input has to prove a log
// before the output is touched.
TEST(Convert, AFileThatIsNoLogIsNamedAndWritesNothing) {
  const std::string dir = TempDir("run");
  WriteFile(dir + "/notes.txt", AsBytes("buy milk\n"));
  WriteFile(dir + "/old.mid", {1, 2, 3});
  const auto outcome =
      ConvertFile(dir + "/notes.txt", dir + "/old.mid", {}, velmora::midi::Layout::SingleTrack, kReplace);
  EXPECT_EQ(outcome.Error, "'" + dir + "/notes.txt' is not a GYM or VGM log");
  EXPECT_EQ(ReadFile(dir + "/old.mid"), (Bytes{1, 2, 3}));
}

struct StrayCase {
  const char* name;
  int stray;     // bytes that are no command
  int commands;  // frame bytes around them
  bool warned;
};

class StrayBytes : public ::testing::TestWithParam<StrayCase> {};

TEST_P(StrayBytes, AreCountedInAWarningAboveOnePercent) {
  const auto& c = GetParam();
  Log log;
  log.Frame(c.commands);
  for (int i = 0; i < c.stray; ++i) log.Raw({0x55});
  const velmora::convert::Outcome outcome = velmora::convert::Convert(
      {.In = velmora::convert::InputBytes{log.bytes(), "odd.gym"}, .Out = velmora::convert::OutputToMemory{}});
  ASSERT_TRUE(outcome.Succeeded());
  const std::string total = std::to_string(c.stray + c.commands);
  // The limit itself gives no warning: 1 stray byte of 100 is exactly one percent and passes
  // quietly, while 1 of 50 is two percent and is reported, with the wording for a single byte.
  if (c.warned) {
    ASSERT_EQ(outcome.Warnings.size(), 1u);
    EXPECT_EQ(outcome.Warnings[0], "'odd.gym': " + std::to_string(c.stray) + " of its " + total + " bytes " +
                                       (c.stray == 1 ? "is no command and was" : "are no commands and were") +
                                       " skipped");
  } else {
    // The streamed element is evaluated only when the check fails, that is when there is a warning
    // to show; on an empty list it is never touched.
    EXPECT_TRUE(outcome.Warnings.empty()) << outcome.Warnings[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StrayBytes,
                         ::testing::Values(StrayCase{"none", 0, 100, false},
                                           StrayCase{"exactly one percent", 1, 99, false},
                                           StrayCase{"one in fifty", 1, 49, true},
                                           StrayCase{"half the log", 50, 50, true}),
                         CaseName<::testing::TestParamInfo<StrayCase>>);

TEST(Convert, AnUnreadableInputWritesNothingAndKeepsTheOldOutput) {
  const std::string dir = TempDir("run");
  WriteFile(dir + "/old.mid", {1, 2, 3});
  for (const std::string& input : {dir + "/missing.gym", dir, dir + "/nofolder/x.gym"}) {
    const auto outcome = ConvertFile(input, dir + "/old.mid");
    EXPECT_FALSE(outcome.Succeeded);
    EXPECT_NE(outcome.Error.find("'" + input + "'"), std::string::npos) << outcome.Error;
    EXPECT_TRUE(outcome.Error.find("No such file") != std::string::npos ||
                outcome.Error.find("Is a directory") != std::string::npos)
        << outcome.Error;
    EXPECT_EQ(ReadFile(dir + "/old.mid"), (Bytes{1, 2, 3}));
  }
  EXPECT_FALSE(FileExists(dir + "/missing.mid"));
}

// A log cut short or written to by another program while it is converted:
// the run fails naming it, and nothing is written.
TEST(Convert, ALogChangedWhileItIsReadFailsAndWritesNothing) {
  namespace convert = velmora::convert;
  Bytes log = SongLog();
  // Long enough to be mapped and scanned in pieces.
  while (log.size() < (std::size_t{8} << 20)) {
    log.insert(log.end(), log.begin(), log.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(log.size(), 1 << 20)));
  }
  const struct {
    const char* Name;
    std::function<void(const std::string&)> Change;
  } cases[] = {
      {"cut", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 4096), 0); }},
      {"cut-to-nothing", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 0), 0); }},
      {"grown", [](const std::string& path) {
         std::FILE* file = std::fopen(path.c_str(), "ab");
         ASSERT_NE(file, nullptr);
         // Zero is a valid frame command, so the longer file is still a well-formed log and its
         // bytes alone would not give the change away.
         std::fputc(0, file);
         std::fclose(file);
       }},
  };
  const std::string dir = TempDir("changed-while-read");
  // ThreadSanitizer cannot tell the page of zeros mapped in by one thread
  // from a write that another thread's reads race with: one thread there.
#if defined(__SANITIZE_THREAD__)
  const std::vector<unsigned> threadCounts{1};
#else
  const std::vector<unsigned> threadCounts{1, 4};
#endif
  for (const auto& c : cases) {
    for (const unsigned threads : threadCounts) {
      const std::string input = dir + "/" + c.Name + ".gym", output = dir + "/" + c.Name + ".mid";
      WriteFile(input, log);
      const convert::Outcome outcome = convert::Convert(
          {.In = convert::InputFile{input}, .Out = convert::OutputFile{output}, .Threads = threads},
          [&](convert::Stage stage) {
            if (stage == convert::Stage::Loaded) c.Change(input);
          });
      ASSERT_FALSE(outcome.Succeeded()) << c.Name;
      EXPECT_EQ(outcome.Failure->Message, "'" + input + "' changed while it was read") << c.Name;
      EXPECT_FALSE(FileExists(output)) << c.Name;
      // Nothing beside the output either: the input is all there is.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1)
          << c.Name;
      // Each run counts the entries of this shared folder and expects its own input alone, so the
      // last one's must go first.
      std::filesystem::remove(input);
    }
  }
  // Left alone, the same log converts.
  WriteFile(dir + "/kept.gym", log);
  EXPECT_TRUE(ConvertFile(dir + "/kept.gym", dir + "/kept.mid").Succeeded);
}

TEST(Convert, ACutLogIsConvertedUpToItsLastCommandWithAWarning) {
  const std::string dir = TempDir("run");
  // An FM write takes three bytes: marker, register and value. The log is 00, then 01 28 00, then
  // 01 28, whose value is missing, so two bytes are left over.
  WriteFile(dir + "/cut.gym", Log().Frame(1).Fm(0, 0x28, 0x00).Raw({0x01, 0x28}).bytes());
  const auto outcome = ConvertFile(dir + "/cut.gym", dir + "/cut.mid");
  ASSERT_TRUE(outcome.Succeeded) << outcome.Error;
  ASSERT_EQ(outcome.Warnings.size(), 1u);
  EXPECT_NE(outcome.Warnings[0].find("last 2 bytes were ignored"), std::string::npos) << outcome.Warnings[0];
  EXPECT_NE(outcome.Warnings[0].find("cut.gym"), std::string::npos);
  // The key off finds no note sounding and adds no note off; what remains is the bend to the
  // centre, one tick in after the single frame.
  EXPECT_EQ(ReadFile(dir + "/cut.mid"), MidiFile(Bend(1, 0, 8192)));
  KeepForReader(dir + "/cut.mid", "cut-log");
}

}  // namespace
