// --soundfont on the command line: where the bank goes, what it replaces,
// and what the report line says of it.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/run_command.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;

// Each test gets a folder with two songs of the same content, runs the command on them and then
// looks at the exit status, the messages and the files left behind. The songs have different names
// so that their outputs can be told apart.
class SoundBankCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = TempDir("sound-bank-cli");
    song = dir + "/tune.gym";
    other = dir + "/other.gym";
    // Two voices on two channels, and a PSG tone.
    const Bytes log = Log()
                          .Fm(0, 0xA4, 0x22).Fm(0, 0xA0, 0x69).Fm(0, 0x28, 0xF0).Frame(30).Fm(0, 0x28, 0x00)
                          .Fm(0, 0xB1, 0x3C).Fm(0, 0x35, 0x02).Fm(0, 0xA5, 0x22).Fm(0, 0xA1, 0x69)
                          .Fm(0, 0x28, 0xF1).Frame(30).Fm(0, 0x28, 0x01).Frame(5)
                          .bytes();
    // The writes to 0xB1 and 0x35 give the second channel an algorithm, feedback and multiple of
    // its own. Without them both channels would hold the same settings, and the report is expected
    // to count 2 FM voices.
    WriteFile(song, log);
    WriteFile(other, log);
  }
  // Whether `path` is a SoundFont: its RIFF form.
  static bool IsSoundFont(const std::string& path) {
    const Bytes bytes = ReadFile(path);
    // The size is checked before the iterators move, so a short file is refused rather than read
    // past its end. Bytes 4 to 7 hold the RIFF size and are not compared.
    return bytes.size() > 12 && std::string(bytes.begin(), bytes.begin() + 4) == "RIFF" &&
           std::string(bytes.begin() + 8, bytes.begin() + 12) == "sfbk";
  }
  std::string dir, song, other;
};

TEST_F(SoundBankCli, TheBankGoesToTheFileNamedAndTheReportSaysSo) {
  const std::string bank = dir + "/tune.sf2";
  const Result r = RunCommand({"--soundfont", bank, song});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(IsSoundFont(bank));
  EXPECT_TRUE(FileExists(dir + "/tune.mid"));
  // The match stops at the bracket, so what the report puts inside it is free to change.
  EXPECT_NE(r.out.find("2 FM voices; sound bank '" + bank + "' ("), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(SoundBankCli, AFolderGetsEachSongsBankNamedAfterItsMidiFile) {
  const std::string banks = dir + "/banks";  // not there yet: made
  // The slash at the end is what marks a folder here, as nothing exists at that path to tell by.
  const Result r = RunCommand({"--soundfont", banks + "/", song, other});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(IsSoundFont(banks + "/tune.sf2"));
  EXPECT_TRUE(IsSoundFont(banks + "/other.sf2"));
  // An existing folder named without the slash is a folder too.
  std::filesystem::remove_all(banks);
  std::filesystem::create_directory(banks);
  // -f is needed because the first run left tune.mid beside the song. The folder was emptied, so
  // the bank found afterwards is this run's.
  ASSERT_EQ(RunCommand({"-f", "--soundfont", banks, song}).status, 0);
  EXPECT_TRUE(IsSoundFont(banks + "/tune.sf2"));
}

TEST_F(SoundBankCli, OneBankFileForSeveralSongsIsRefusedBeforeAnythingIsWritten) {
  // With no slash and no such folder, the path is one file, which both songs would claim.
  const Result r = RunCommand({"--soundfont", dir + "/one.sf2", song, other});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("would both write their sound bank to '" + dir + "/one.sf2'"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(dir + "/tune.mid"));
  EXPECT_FALSE(FileExists(dir + "/one.sf2"));
}

TEST_F(SoundBankCli, ABankThatWouldReplaceTheMidiFileIsRefused) {
  // The bank and -o are given the same path, tune.gym.sf2. The last check shows that neither
  // output was written there.
  const Result onMidi = RunCommand({"--soundfont", song + ".sf2", "-o", song + ".sf2", song});
  EXPECT_NE(onMidi.status, 0);
  EXPECT_NE(onMidi.err.find("would replace its MIDI file"), std::string::npos) << onMidi.err;
  EXPECT_FALSE(FileExists(song + ".sf2"));
}

TEST_F(SoundBankCli, AnExistingBankIsReplacedOnlyWithForceAndAFailedRunLeavesIt) {
  const std::string bank = dir + "/tune.sf2";
  // Three bytes that are no SoundFont serve both halves: unchanged after the refusal, they show
  // the file was left alone, and a SoundFont there after --force shows it was replaced.
  WriteFile(bank, Bytes{1, 2, 3});
  const Result refused = RunCommand({"--soundfont", bank, song});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("'" + bank + "' already exists (use --force to replace it)"), std::string::npos)
      << refused.err;
  EXPECT_EQ(ReadFile(bank), (Bytes{1, 2, 3}));
  // The refusal covers the whole song, so no MIDI file is written without its bank.
  EXPECT_FALSE(FileExists(dir + "/tune.mid"));
  ASSERT_EQ(RunCommand({"--force", "--soundfont", bank, song}).status, 0);
  EXPECT_TRUE(IsSoundFont(bank));
}

TEST_F(SoundBankCli, AFileWhereTheFolderShouldBeIsRefused) {
  // Unlike the existing tune.sf2 above, which is refused as already there, this name has no .sf2
  // ending and is refused as not being a folder, with status 2.
  WriteFile(dir + "/banks", Bytes{0});
  const Result r = RunCommand({"--soundfont", dir + "/banks", song});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("is not a folder"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(dir + "/tune.mid"));
}

TEST_F(SoundBankCli, WithoutGmProgramsItDoesNothingAndSaysSo) {
  // This is a warning and not a failure: the status stays 0, the message goes to the error stream
  // and no bank is written.
  const Result r = RunCommand({"--soundfont", dir + "/tune.sf2", "--no-gm-programs", song});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("--soundfont does nothing with --no-gm-programs"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(dir + "/tune.sf2"));
}

}  // namespace
