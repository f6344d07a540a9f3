#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "cli/convert_command.h"
#include "tests/test_support.h"
#include "tools/demo_song.h"

namespace {

using namespace velmora::test;

struct Result {
  int status;
  std::string out;
  std::string err;
};

Result RunCommand(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = velmora::cli::RunConvertCommand(args, out, err);
  return {status, out.str(), err.str()};
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = TempDir("cli");
    song = dir + "/Song.GYM";
    WriteFile(song, velmora::MakeDemoSong());
  }
  // What the core writes for the song with `options`.
  Bytes Expected(const Options& options) {
    EXPECT_TRUE(ConvertFile(song, dir + "/expected.mid", options).Succeeded);
    return ReadFile(dir + "/expected.mid");
  }
  // What the core writes for the song split by channel, with the default options.
  Bytes ExpectedSplit() {
    EXPECT_TRUE(ConvertFile(song, dir + "/expected.mid", {}, velmora::midi::Layout::TrackPerChannel).Succeeded);
    return ReadFile(dir + "/expected.mid");
  }
  std::string dir, song;
};

TEST_F(Cli, WritesBesideTheInputWithTheExtensionReplacedAndKeepsTheCase) {
  const Result r = RunCommand({song});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "converted '" + song + "' -> '" + dir + "/Song.mid'\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(dir + "/Song.mid"), Expected(Options{}));
  KeepForReader(dir + "/Song.mid", "cli-demo-song");
}

TEST_F(Cli, NeverReplacesAnExistingOutputWithoutForce) {
  WriteFile(dir + "/Song.mid", {1, 2, 3});
  const Result refused = RunCommand({song});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("already exists"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(ReadFile(dir + "/Song.mid"), (Bytes{1, 2, 3}));
  EXPECT_EQ(RunCommand({"--force", song}).status, 0);
  EXPECT_EQ(ReadFile(dir + "/Song.mid"), Expected(Options{}));
}

TEST_F(Cli, WritesToANamedFileOrIntoAFolder) {
  EXPECT_EQ(RunCommand({"-o", dir + "/named.mid", song}).status, 0);
  EXPECT_TRUE(FileExists(dir + "/named.mid"));
  ::mkdir((dir + "/out").c_str(), 0755);
  WriteFile(dir + "/other.gym", {});
  const Result r = RunCommand({"--output-dir", dir + "/out", song, dir + "/other.gym"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(FileExists(dir + "/out/Song.mid"));
  EXPECT_TRUE(FileExists(dir + "/out/other.mid"));
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
}

struct FlagCase {
  std::vector<std::string> flags;
  Options options;
};

class CliFlags : public Cli, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(CliFlags, GiveTheSameFileAsTheOptionsThemselves) {
  auto args = GetParam().flags;
  args.push_back("-o");
  args.push_back(dir + "/flags.mid");
  args.push_back(song);
  const Result r = RunCommand(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir + "/flags.mid"), Expected(GetParam().options));
}

INSTANTIATE_TEST_SUITE_P(
    Flags, CliFlags,
    ::testing::Values(
        FlagCase{{}, Switched(true, true, false, true, false, true)},
        FlagCase{{"--no-stereo-sound", "--no-patch-changes", "--volume-levels", "--no-pitch-bend", "--no-dac-support"},
                 Switched(false, false, true, false, false, false)},
        FlagCase{{"--old-pitch-bend"}, Switched(true, true, false, true, true, true)},
        // Old pitch bend takes effect only together with pitch bend.
        FlagCase{{"--old-pitch-bend", "--no-pitch-bend"}, Switched(true, true, false, false, false, true)},
        FlagCase{{"--no-stereo-sound", "--dac-support"}, Switched(false, true, false, true, false, true)},
        FlagCase{{"--no-volume-levels", "--volume-levels"}, Switched(true, true, true, true, false, true)}));

TEST_F(Cli, SplitChannelsWritesTheFileWithATrackPerChannel) {
  const Result r = RunCommand({"--split-channels", song});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "converted '" + song + "' -> '" + dir + "/Song.mid'\n");
  const Bytes split = ReadFile(dir + "/Song.mid");
  EXPECT_EQ(split, ExpectedSplit());
  EXPECT_NE(split, Expected(Options{}));
  KeepForReader(dir + "/Song.mid", "split-cli-demo-song");
}

TEST_F(Cli, UsageErrorsExitWithTwo) {
  for (const auto& args : std::vector<std::vector<std::string>>{{},
                                                                {"--bogus", song},
                                                                {"-o", dir + "/x.mid", song, song},
                                                                {"--output-dir", dir + "/missing", song},
                                                                {"-o", dir + "/x.mid", "--output-dir", dir, song}}) {
    const Result r = RunCommand(args);
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_FALSE(FileExists(dir + "/x.mid"));
}

TEST_F(Cli, HelpAndVersion) {
  const Result help = RunCommand({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* flag : {"--stereo-sound", "--no-patch-changes", "--volume-levels", "--pitch-bend",
                           "--old-pitch-bend", "--dac-support", "--force", "--output-dir", "--split-channels"}) {
    EXPECT_NE(help.out.find(flag), std::string::npos) << flag;
  }
  const Result version = RunCommand({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "velmora 0.75.0014\n");
}

TEST_F(Cli, AFailedInputDoesNotStopTheOthers) {
  const Result r = RunCommand({dir + "/missing.gym", song});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("error: cannot read '" + dir + "/missing.gym': No such file or directory"), std::string::npos)
      << r.err;
  EXPECT_FALSE(FileExists(dir + "/missing.mid"));
  EXPECT_TRUE(FileExists(dir + "/Song.mid"));
}

TEST_F(Cli, RefusesToWriteOverItsOwnInput) {
  WriteFile(dir + "/tune.mid", {1});
  const Result r = RunCommand({"--force", dir + "/tune.mid"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("replace the input"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir + "/tune.mid"), (Bytes{1}));
}

TEST_F(Cli, RefusesTwoInputsThatWouldShareAnOutput) {
  WriteFile(dir + "/Song.vgm", {});
  const Result r = RunCommand({song, dir + "/Song.vgm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("already written by this run"), std::string::npos) << r.err;
}

TEST_F(Cli, WarnsAboutACutLogAndStillConverts) {
  WriteFile(dir + "/cut.gym", {0x00, 0x01, 0x28, 0x00, 0x03});
  const Result r = RunCommand({dir + "/cut.gym"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("warning: '" + dir + "/cut.gym': the log ends inside a command; the last 1 byte was ignored"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(FileExists(dir + "/cut.mid"));
}

// The real program, for what only a process shows: exit codes and standard output.
TEST_F(Cli, TheProgramWritesToStandardOutputWithDash) {
  const std::string command = std::string("'") + VELMORA_CONVERT_BINARY + "' -o - '" + song + "' > '" + dir +
                              "/stdout.mid' 2> '" + dir + "/stderr.txt'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(dir + "/stdout.mid"), Expected(Options{}));
  const Bytes report = ReadFile(dir + "/stderr.txt");
  EXPECT_EQ(std::string(report.begin(), report.end()), "converted '" + song + "' -> '-'\n");
  EXPECT_FALSE(FileExists(dir + "/Song.mid"));
}

TEST_F(Cli, TheProgramWritesASplitFileToStandardOutput) {
  const std::string command = std::string("'") + VELMORA_CONVERT_BINARY + "' --split-channels -o - '" + song + "' > '" +
                              dir + "/stdout.mid' 2>/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(dir + "/stdout.mid"), ExpectedSplit());
}

TEST_F(Cli, ReadsAnInputWhoseNameStartsWithABlank) {
  WriteFile(dir + "/ lead.gym", velmora::MakeDemoSong());
  const Result found = RunCommand({dir + "/ lead.gym"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(found.out, "converted '" + dir + "/ lead.gym' -> '" + dir + "/ lead.mid'\n");
  EXPECT_EQ(ReadFile(dir + "/ lead.mid"), Expected(Options{}));
}

TEST_F(Cli, ParallelJobsGiveTheFilesAndTheReportOfOneJob) {
  // Forty inputs of different lengths, some that fail, all in two folders.
  std::vector<std::string> inputs;
  for (int i = 0; i < 40; ++i) {
    const std::string input = dir + "/in" + std::to_string(i) + (i % 7 == 3 ? ".missing" : ".gym");
    if (i % 7 != 3) {
      Log log;
      for (int n = 0; n < i * 5; ++n) log.Fm(0, 0xA0, n & 0xFF).Fm(0, 0x28, 0xF0).Frame(1 + n % 3);
      if (i % 5 == 1) log.Raw({0x01, 0x28});  // cut short: a warning
      WriteFile(input, log.bytes());
    }
    inputs.push_back(input);
  }
  std::map<std::string, Result> results;
  for (const std::string jobs : {"1", "8"}) {
    const std::string out = dir + "/out" + jobs;
    ::mkdir(out.c_str(), 0755);
    std::vector<std::string> args = {"-j", jobs, "--output-dir", out};
    args.insert(args.end(), inputs.begin(), inputs.end());
    Result r = RunCommand(args);
    // The folders differ by name only.
    for (std::string* text : {&r.out, &r.err}) {
      for (auto at = text->find(out); at != std::string::npos; at = text->find(out))
        text->replace(at, out.size(), "OUT");
    }
    results[jobs] = r;
  }
  EXPECT_EQ(results["1"].status, 1);
  EXPECT_EQ(results["8"].status, results["1"].status);
  EXPECT_EQ(results["8"].out, results["1"].out);
  EXPECT_EQ(results["8"].err, results["1"].err);
  EXPECT_EQ(std::count(results["1"].out.begin(), results["1"].out.end(), '\n'), 34);
  for (int i = 0; i < 40; ++i) {
    const std::string name = "/in" + std::to_string(i) + ".mid";
    EXPECT_EQ(FileExists(dir + "/out1" + name), i % 7 != 3) << name;
    EXPECT_EQ(ReadFile(dir + "/out8" + name), ReadFile(dir + "/out1" + name)) << name;
  }
}

TEST_F(Cli, TheProgramExitsWithTwoOnAUsageError) {
  const int status = std::system((std::string("'") + VELMORA_CONVERT_BINARY + "' --bogus 2>/dev/null").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
