// --gm-programs and --export-instruments on the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "convert/report_line.h"
#include "tests/run_command.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;

// Runs the command line on a small song with two FM voices and checks its exit status, its report
// line and the files it leaves. Each test gets a fresh folder with tune.gym in it, and the MIDI
// file is expected beside the song. The last test skips the command and checks the wording of the
// report line from hand-made results.
class InstrumentsCli : public ::testing::Test {
 protected:
  // On channel 1, 0xB1 = 0x3C sets feedback 7 and algorithm 4, and 0x35 sets one operator's
  // multiple to 2, so its voice differs from channel 0's. The high frequency byte goes before the
  // low one, which puts both into effect.
  void SetUp() override {
    dir = TempDir("instruments-cli");
    song = dir + "/tune.gym";
    // Two voices: the registers as they start, then a brighter one on another channel.
    WriteFile(song, Log()
                        .Fm(0, 0xA4, 0x22).Fm(0, 0xA0, 0x69).Fm(0, 0x28, 0xF0).Frame(30).Fm(0, 0x28, 0x00)
                        .Fm(0, 0xB1, 0x3C).Fm(0, 0x35, 0x02).Fm(0, 0xA5, 0x22).Fm(0, 0xA1, 0x69)
                        .Fm(0, 0x28, 0xF1).Frame(30).Fm(0, 0x28, 0x01).Frame(5)
                        .bytes());
    // Only a path: the command has to make the folder.
    voices = dir + "/voices";
  }
  std::string dir, song, voices;
};

TEST_F(InstrumentsCli, TheVoicesAreCountedAndWrittenIntoAFolderMadeForThem) {
  const Result r = RunCommand({"--export-instruments", voices, song});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "converted '" + song + "' -> '" + dir + "/tune.mid'; 2 FM voices, 2 TFI files written\n");
  const std::vector<std::string> files = FilesIn(voices);
  ASSERT_EQ(files.size(), 2u);
  for (const std::string& file : files) {
    EXPECT_TRUE(file.starts_with("tune - FM ") && file.ends_with(".tfi")) << file;
    // Two bytes for algorithm and feedback, then ten for each of four operators: 2 + 4 * 10 = 42.
    EXPECT_EQ(ReadFile(voices + "/" + file).size(), 42u);
  }
  // The first run left tune.mid behind, so this one needs -f.
  const Result programs = RunCommand({"--gm-programs", "-f", song});
  EXPECT_EQ(programs.out, "converted '" + song + "' -> '" + dir + "/tune.mid'; 2 FM voices\n");
}

TEST_F(InstrumentsCli, ExistingFilesAreReplacedOnlyWithForce) {
  ASSERT_EQ(RunCommand({"--export-instruments", voices, song}).status, 0);
  const std::vector<std::string> files = FilesIn(voices);
  const std::string first = voices + "/" + files[0];
  WriteFile(first, Bytes{1, 2, 3});
  // With the MIDI file gone, only the voice file can cause the refusal.
  std::filesystem::remove(dir + "/tune.mid");
  const Result refused = RunCommand({"--export-instruments", voices, song});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("'" + first + "' already exists (use --force to replace it)"), std::string::npos) << refused.err;
  // Nothing was written: neither the other voice nor the MIDI file.
  EXPECT_EQ(ReadFile(first), (Bytes{1, 2, 3}));
  EXPECT_FALSE(FileExists(dir + "/tune.mid"));
  EXPECT_EQ(RunCommand({"--force", "--export-instruments", voices, song}).status, 0);
  EXPECT_EQ(ReadFile(first).size(), 42u);
  // The same names as before: forcing replaces files and adds none.
  EXPECT_EQ(FilesIn(voices), files);
}

TEST_F(InstrumentsCli, AFileWhereTheFolderShouldBeIsRefused) {
  WriteFile(voices, Bytes{0});
  const Result r = RunCommand({"--export-instruments", voices, song});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(voices), std::string::npos) << r.err;
  // The folder is refused before the MIDI file is written.
  EXPECT_FALSE(FileExists(dir + "/tune.mid"));
}

}  // namespace

namespace {

// A song of more voices than are kept says what became of the rest.
TEST(InstrumentsReport, SaysTheVoicesBeyondTheCapArePlayedAsTheClosest) {
  velmora::convert::Outcome outcome;
  // 154 voices found and 64 kept leave 154 - 64 = 90 for the report to explain.
  outcome.Voices = velmora::convert::VoiceSummary{154, 64, std::vector<std::string>(64, "voice.tfi")};
  EXPECT_EQ(velmora::convert::ReportLine("song.gym", "song.mid", outcome),
            "converted 'song.gym' -> 'song.mid'; 154 FM voices, the 90 beyond the first 64 played as the closest of "
            "those, 64 TFI files written");
  // With as many kept as found and no files, both extra clauses disappear.
  outcome.Voices = velmora::convert::VoiceSummary{8, 8, {}};
  EXPECT_EQ(velmora::convert::ReportLine("song.gym", "song.mid", outcome), "converted 'song.gym' -> 'song.mid'; 8 FM voices");
}

}  // namespace
