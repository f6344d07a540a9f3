// --sample-drums and --export-samples on the command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "tests/drum_song.h"
#include "tests/midi_reader.h"
#include "tests/run_command.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;

// Gives each test a song and an existing folder for its samples, which has to start empty because
// tests count the files in it or check that none appeared. The song strikes sample 0 once and
// sample 1 twice, hence the 2 samples and 3 hits expected below.
class SampleDrumsCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = TempDir("sample-drums-cli");
    song = dir + "/drums.gym";
    // A kick, and a hat heard twice.
    WriteFile(song, DrumSong({Kick(), Hat()}, {{0, 10}, {1, 40}, {1, 60}}, 80).Gym());
    samples = dir + "/kit";
    std::filesystem::create_directory(samples);
  }
  std::string dir, song, samples;
};

TEST_F(SampleDrumsCli, TheReportLineCountsTheKitAndItsHits) {
  const Result r = RunCommand({"--sample-drums", song});
  EXPECT_EQ(r.status, 0) << r.err;
  // With no -o, the MIDI file lands beside the song under the same stem.
  EXPECT_EQ(r.out, "converted '" + song + "' -> '" + dir + "/drums.mid'; 2 drum samples, 3 hits\n");
  KeepForReader(dir + "/drums.mid", "cli-sample-drums");
}

TEST_F(SampleDrumsCli, ALogWithNoDacSaysSo) {
  const std::string quiet = dir + "/quiet.gym";
  WriteFile(quiet, Log().Fm(0, 0xA4, 0x22).Fm(0, 0xA0, 0x69).Fm(0, 0x28, 0xF0).Frame(30).bytes());
  // Finding no samples is not a failure: the status is 0, the MIDI file is still reported, and the
  // folder is left empty.
  const Result r = RunCommand({"--export-samples", samples, quiet});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "converted '" + quiet + "' -> '" + dir + "/quiet.mid'; no DAC drum samples found\n");
  EXPECT_TRUE(FilesIn(samples).empty());
}

TEST_F(SampleDrumsCli, TheKitIsWrittenAsWavFilesThatReadBack) {
  const Result r = RunCommand({"--export-samples", samples, song});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("; 2 drum samples, 3 hits, 2 WAV files written"), std::string::npos) << r.out;
  // Named by the song, the key and the order first heard.
  const std::vector<std::string> files = FilesIn(samples);
  ASSERT_EQ(files.size(), 2u);
  // Only the key's first digit is checked, 3 for the kick and 4 for the hat. The files must come
  // in this order, as the loop below pairs them with the expected samples by index.
  EXPECT_TRUE(files[0].starts_with("drums-3") && files[0].ends_with("-01.wav")) << files[0];
  EXPECT_TRUE(files[1].starts_with("drums-4") && files[1].ends_with("-02.wav")) << files[1];
  const DrumSample expected[] = {Kick(), Hat()};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string raw = dir + "/expected-" + std::to_string(i) + ".raw";
    WriteFile(raw, expected[i].Levels);
    // The script is given the WAV file, the sample rate (DAC writes per frame times 60 frames a
    // second) and the raw levels; the test passes on exit status 0. The paths are quoted for the
    // shell.
    const std::string check = "/usr/bin/python3 " + std::string(VELMORA_TESTS_DIR) + "/check_wav.py '" + samples + "/" +
                              files[i] + "' " + std::to_string(expected[i].WritesPerFrame * 60) + " '" + raw + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << check;
  }
}

TEST_F(SampleDrumsCli, AMissingFolderIsMadeWithItsParents) {
  // Both new and the kit inside it are missing; SetUp made only the other kit folder.
  const std::string deeper = dir + "/new/kit";
  const Result r = RunCommand({"--export-samples", deeper, song});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FilesIn(deeper).size(), 2u);
}

TEST_F(SampleDrumsCli, ExistingWavFilesAreReplacedOnlyWithForce) {
  ASSERT_EQ(RunCommand({"--export-samples", samples, song}).status, 0);
  const std::vector<std::string> files = FilesIn(samples);
  const std::string first = samples + "/" + files[0];
  // Three known bytes show whether the refused run touched the file, and later whether the forced
  // run replaced it.
  WriteFile(first, {1, 2, 3});
  // With the first run's MIDI file gone, only WAV files stand in the way of the next run, and its
  // absence afterwards shows that the refusal came before any output.
  std::filesystem::remove(dir + "/drums.mid");
  const Result refused = RunCommand({"--export-samples", samples, song});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("'" + first + "' already exists (use --force to replace it)"), std::string::npos)
      << refused.err;
  // Nothing was written: neither the other samples nor the MIDI file.
  EXPECT_EQ(ReadFile(first), (Bytes{1, 2, 3}));
  EXPECT_FALSE(FileExists(dir + "/drums.mid"));
  EXPECT_EQ(RunCommand({"--force", "--export-samples", samples, song}).status, 0);
  EXPECT_NE(ReadFile(first), (Bytes{1, 2, 3}));
  // The forced run writes over the same names instead of adding files beside them.
  EXPECT_EQ(FilesIn(samples), files);
}

TEST_F(SampleDrumsCli, TwoSongsOfOneNameCannotShareTheFolder) {
  // Sample names take the song's stem but not its folder, so these two clash in a shared folder
  // although their MIDI files, each beside its song, would not.
  std::filesystem::create_directories(dir + "/a");
  std::filesystem::create_directories(dir + "/b");
  WriteFile(dir + "/a/tune.gym", ReadFile(song));
  WriteFile(dir + "/b/tune.gym", ReadFile(song));
  // The drums' samples and the FM voices' instruments alike.
  const struct {
    const char* Option;
    const char* Files;
  } cases[] = {{"--export-samples", "samples as 'tune-...wav'"}, {"--export-instruments", "instruments as 'tune - ....tfi'"}};
  for (const auto& c : cases) {
    const Result r = RunCommand({c.Option, samples, dir + "/a/tune.gym", dir + "/b/tune.gym"});
    // The clash is found before anything is written and gives status 2, where samples that already
    // exist give 1.
    EXPECT_EQ(r.status, 2) << c.Option;
    EXPECT_NE(r.err.find("'" + dir + "/a/tune.gym' and '" + dir + "/b/tune.gym' would both write their " + c.Files),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(FilesIn(samples).empty()) << c.Option;
  }
}

TEST_F(SampleDrumsCli, AFolderThatCannotBeWrittenIsRefusedFirst) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  // Mode 0500 lets the owner list and enter the folder but not write into it.
  ASSERT_EQ(::chmod(samples.c_str(), 0500), 0);
  // The mode is put back straight after the run, so the folder does not stay read-only whatever
  // the checks below find.
  const Result r = RunCommand({"--export-samples", samples, song});
  ::chmod(samples.c_str(), 0700);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the folder '" + samples + "' cannot be written to"), std::string::npos)
      << r.err;
  EXPECT_FALSE(FileExists(dir + "/drums.mid"));
}

TEST_F(SampleDrumsCli, DacSupportWarnsThatTheSamplesReplaceItsHits) {
  const Result r = RunCommand({"--sample-drums", "--dac-support", song});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "velmora-convert: warning: --dac-support does nothing with --sample-drums, whose hits replace its own\n");
  // The first run left drums.mid behind, hence -f here; without --dac-support the error stream
  // must stay empty.
  EXPECT_EQ(RunCommand({"-f", "--sample-drums", song}).err, "");
}

TEST_F(SampleDrumsCli, WorksWithEveryOtherOption) {
  const Result r = RunCommand({"--sample-drums", "--split-channels", "--psg-audible-notes", "--volume-levels",
                               "--old-pitch-bend", "--no-patch-changes", "-o", dir + "/all.mid", song});
  ASSERT_EQ(r.status, 0) << r.err;
  const ReadMidi midi = ReadMidiBytes(ReadFile(dir + "/all.mid"));
  ASSERT_EQ(midi.Error, "");
  bool drums = false;
  // Looks only at the first event of each track, so the name has to come before everything else in
  // it.
  for (const ReadTrack& track : midi.Tracks) drums = drums || TrackNameOf(track.Events.front()) == "DAC drums";
  EXPECT_TRUE(drums);
  KeepForReader(dir + "/all.mid", "split-cli-sample-drums-all-options");
}

}  // namespace
