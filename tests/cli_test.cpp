/*
 * Runs the converter's command line on small logs in a temporary folder and checks the exit
 * status, both output streams and the files left on disk. The Cli fixture supplies a demo song,
 * and its helpers convert that song through ConvertFile, so the bytes from a command are compared
 * with what the core gives for the same options. Commands go through RunCommand, except that one
 * test calls RunConvertCommand itself to pass a terminal and three start the built program through
 * the shell. Status 0 covers warnings too, 1 means an input failed, and 2 means the command as a
 * whole was refused.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "tests/run_command.h"
#include "tests/test_support.h"
#include "tools/demo_song.h"

namespace {

using namespace velmora::test;

class Cli : public ::testing::Test {
 protected:
  // googletest builds a new fixture and calls this before each test, parameterized cases included,
  // so no test depends on files another one left.
  void SetUp() override {
    dir = TempDir("cli");
    // The upper-case extension is deliberate: it must be recognized and replaced, while the
    // capital in the stem must survive into Song.mid.
    song = dir + "/Song.GYM";
    WriteFile(song, velmora::MakeDemoSong());
  }
  // What the core writes for the song with `options`.
  Bytes Expected(const Options& options) {
    // A failed conversion is recorded without ending the helper, because EXPECT_TRUE does not
    // return. Both helpers write to expected.mid, so each call replaces the file of the one
    // before; the bytes returned are what a test may keep.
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

// With no options the output path is the input path with its extension replaced, and the exact
// report line is part of the contract, as is an empty error stream.
TEST_F(Cli, WritesBesideTheInputWithTheExtensionReplacedAndKeepsTheCase) {
  const Result r = RunCommand({song});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "converted '" + song + "' -> '" + dir + "/Song.mid'\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(dir + "/Song.mid"), Expected(Options{}));
  KeepForReader(dir + "/Song.mid", "cli-demo-song");
}

// The three bytes put in place beforehand are no MIDI file, so finding them unchanged proves the
// refusal left the old file alone. Refusing is status 1, a failure of that input, not the 2 of a
// usage error. The same command with --force then replaces them.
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
  // A single zero byte is enough for a log that converts, which gives the folder run a cheap
  // second input.
  WriteFile(dir + "/other.gym", {0x00});
  const Result r = RunCommand({"--output-dir", dir + "/out", song, dir + "/other.gym"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(FileExists(dir + "/out/Song.mid"));
  EXPECT_TRUE(FileExists(dir + "/out/other.mid"));
  // The summary appears because there are two inputs; a run with one input prints its report line
  // alone.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3);  // two reports and the summary
}

// Pairs a set of flags with the options they must amount to. The arguments of Switched run in the
// order stereo, patch changes, volume levels, pitch bend, old pitch bend, DAC, as the cases below
// show by flipping them.
struct FlagCase {
  std::vector<std::string> flags;
  Options options;
};

// Cli already derives from testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class CliFlags : public Cli, public ::testing::WithParamInterface<FlagCase> {};

// Compares whole files instead of parsed options: the flags go through the command line, the
// options go straight to the core, and both must end in the same bytes. The status is asserted
// first, since without a file the comparison would say nothing.
TEST_P(CliFlags, GiveTheSameFileAsTheOptionsThemselves) {
  auto args = GetParam().flags;
  args.push_back("-o");
  args.push_back(dir + "/flags.mid");
  args.push_back(song);
  const Result r = RunCommand(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir + "/flags.mid"), Expected(GetParam().options));
}

// The case without flags pins the defaults: volume levels and old pitch bend off, the other four
// on. The second case turns each of those four off and volume levels on. Where both forms of a
// flag are given, the last one wins, so --no-volume-levels followed by --volume-levels leaves them
// on.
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
        FlagCase{{"--no-volume-levels", "--volume-levels"}, Switched(true, true, true, true, false, true)},
        FlagCase{{"--psg-audible-notes"}, [] {
                   // The six switches passed to Switched do not include the PSG notes, so this
                   // case starts from default options and changes that one setting.
                   Options audible;
                   audible.Psg = velmora::convert::PsgNotes::Audible;
                   return audible;
                 }()}));

// The split file must equal the core's per-channel layout and also differ from the default layout.
// Without the second check the test would still pass if both layouts came out the same and the
// flag did nothing.
TEST_F(Cli, SplitChannelsWritesTheFileWithATrackPerChannel) {
  const Result r = RunCommand({"--split-channels", song});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "converted '" + song + "' -> '" + dir + "/Song.mid'\n");
  const Bytes split = ReadFile(dir + "/Song.mid");
  EXPECT_EQ(split, ExpectedSplit());
  EXPECT_NE(split, Expected(Options{}));
  KeepForReader(dir + "/Song.mid", "split-cli-demo-song");
}

// One command that must be refused and the exact sentence it must give. Both placeholders are
// filled in when the test runs, because the table is built before any fixture has a folder.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;  // "SONG" stands for the song, "DIR" for the folder
  std::string message;            // after "velmora-convert: error: "
};

class UsageErrors : public Cli, public ::testing::WithParamInterface<UsageCase> {};

// Checks the entire error stream, so an extra warning or a second error would fail the case.
// Standard output must stay empty, as the run stops before converting anything.
TEST_P(UsageErrors, ExitWithTwoAndASentenceAfterTheProgramsName) {
  std::vector<std::string> args;
  for (std::string arg : GetParam().args) {
    if (arg == "SONG") arg = song;
    // SONG is replaced only when it is the whole argument, DIR wherever it occurs, so
    // \"DIR/x.mid\" becomes a path in the test's folder. Each search starts again from the front,
    // so the folder's own path must not contain DIR or the loop would not end.
    for (auto at = arg.find("DIR"); at != std::string::npos; at = arg.find("DIR")) arg.replace(at, 3, dir);
    args.push_back(arg);
  }
  std::string message = GetParam().message;
  for (auto at = message.find("DIR"); at != std::string::npos; at = message.find("DIR")) message.replace(at, 3, dir);
  const Result r = RunCommand(args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "velmora-convert: error: " + message + "\nRun with --help for more information.\n");
  EXPECT_EQ(r.out, "");
  // These are the two places a conversion could have written to: the file named with -o in some
  // cases, and the default beside the song in the rest.
  EXPECT_FALSE(FileExists(dir + "/x.mid"));
  EXPECT_FALSE(FileExists(dir + "/Song.mid"));
}

// The wording depends on the mistake. A missing or repeated value is reported under the long name,
// so a trailing -o gives \"--output needs a value\", while an empty value is reported under the
// spelling typed, \"-o\". An unknown option is reported ahead of a missing input, as \"--versio\"
// alone shows. The tempos 19.5 and 401 lie just outside the accepted 20 to 400.
INSTANTIATE_TEST_SUITE_P(
    Table, UsageErrors,
    ::testing::Values(
        UsageCase{"no input", {}, "no input given; name one or more GYM, VGM or VGZ logs"},
        UsageCase{"unknown option", {"--bogus", "SONG"}, "unknown option '--bogus'"},
        UsageCase{"mistyped option alone", {"--versio"}, "unknown option '--versio' (did you mean '--version'?)"},
        UsageCase{"mistyped option with an input",
                  {"--spilt-channels", "SONG"},
                  "unknown option '--spilt-channels' (did you mean '--split-channels'?)"},
        UsageCase{"a flag given a value",
                  {"--stereo-sound=banana", "SONG"},
                  "--stereo-sound does not take the value 'banana'"},
        UsageCase{"a flag given a number", {"--split-channels=2x", "SONG"},
                  "--split-channels does not take the value '2x'"},
        UsageCase{"an option given twice",
                  {"-o", "DIR/x.mid", "-o", "DIR/y.mid", "SONG"},
                  "--output is given more than once"},
        UsageCase{"an option given twice in both forms",
                  {"--tempo=120", "--tempo", "auto", "SONG"},
                  "--tempo is given more than once"},
        UsageCase{"an option without its value", {"SONG", "-o"}, "--output needs a value"},
        UsageCase{"no jobs", {"-j", "0", "SONG"}, "--jobs: '0' is not a whole number of 1 or more"},
        UsageCase{"no passes", {"--loops", "0", "SONG"}, "--loops: '0' is not a whole number of passes from 1 to 99"},
        UsageCase{"jobs not a number", {"-j", "many", "SONG"}, "--jobs: 'many' is not a whole number of 1 or more"},
        UsageCase{"an output folder that cannot be made",
                  {"--output-dir", "DIR/Song.GYM/sub", "SONG"},
                  "cannot make the folder 'DIR/Song.GYM/sub': Not a directory"},
        UsageCase{"an output folder that is a file",
                  {"--output-dir", "DIR/Song.GYM", "SONG"},
                  "--output-dir: 'DIR/Song.GYM' is not a folder"},
        UsageCase{"an empty value after the sign", {"--tempo=", "SONG"}, "--tempo needs a value, not an empty one"},
        UsageCase{"an empty value", {"-o", "", "SONG"}, "-o needs a value, not an empty one"},
        UsageCase{"an empty folder", {"SONG", "--output-dir", ""}, "--output-dir needs a value, not an empty one"},
        UsageCase{"the start of an option", {"--split", "SONG"}, "unknown option '--split' (did you mean '--split-channels'?)"},
        UsageCase{"the start of several options",
                  {"--no-psg", "SONG"},
                  "unknown option '--no-psg' (did you mean '--no-psg-drums', '--no-psg-audible-notes' or '--no-psg-bends'?)"},
        UsageCase{"a samples folder that is a file",
                  {"--export-samples", "DIR/Song.GYM", "SONG"},
                  "--export-samples: 'DIR/Song.GYM' is not a folder"},
        UsageCase{"a tempo that is no number",
                  {"--tempo", "fast", "SONG"},
                  "--tempo: 'fast' is neither 'auto' nor a tempo from 20 to 400 BPM"},
        UsageCase{"a tempo too slow", {"--tempo", "19.5", "SONG"},
                  "--tempo: '19.5' is neither 'auto' nor a tempo from 20 to 400 BPM"},
        UsageCase{"a tempo too fast", {"--tempo", "401", "SONG"},
                  "--tempo: '401' is neither 'auto' nor a tempo from 20 to 400 BPM"},
        UsageCase{"one output for two inputs",
                  {"-o", "DIR/x.mid", "SONG", "SONG"},
                  "--output names one file, so it takes a single input"},
        UsageCase{"output and output folder",
                  {"-o", "DIR/x.mid", "--output-dir", "DIR", "SONG"},
                  "--output and --output-dir cannot be used together"}),
    CaseName<::testing::TestParamInfo<UsageCase>>);

// Covers both ways of naming a place that does not exist yet: for --output-dir the folder itself
// and its parent are made, and for -o the folders above the named file.
TEST_F(Cli, MakesTheOutputFolderWithItsParents) {
  const Result r = RunCommand({"--output-dir", dir + "/new/deeper", song});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir + "/new/deeper/Song.mid"), Expected(Options{}));
  const Result named = RunCommand({"-o", dir + "/other/place/song.mid", song});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(ReadFile(dir + "/other/place/song.mid"), Expected(Options{}));
}

// A run that writes nothing into the folders it made leaves none of them;
// a folder that was there, or that holds a file, stays.
TEST_F(Cli, AFailedRunLeavesNoFolderItMade) {
  // Text that is not a log makes the only input fail after the folders have been asked for, which
  // is the situation the cleanup is for.
  WriteFile(dir + "/notes.gym", AsBytes("no log at all"));
  ::mkdir((dir + "/there").c_str(), 0755);
  // Two of the folders are missing together with their parents, and the third exists already and
  // is empty. The checks look at the topmost new folders, so removing only the deepest level would
  // not be enough, and emptiness alone must not cost the third one its place.
  const Result r = RunCommand({"--output-dir", dir + "/out/deeper", "--export-instruments", dir + "/voices/new",
                               "--export-samples", dir + "/there", dir + "/notes.gym"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_FALSE(FileExists(dir + "/out"));
  EXPECT_FALSE(FileExists(dir + "/voices"));
  EXPECT_TRUE(FileExists(dir + "/there"));
  // The same places are used again with a song that converts, so the folders are made anew and
  // this time have to stay.
  const Result written = RunCommand({"--output-dir", dir + "/out/deeper", "--export-instruments", dir + "/voices",
                                     song});
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_TRUE(FileExists(dir + "/out/deeper/Song.mid"));
  // The demo song's voices are written there.
  EXPECT_FALSE(FilesIn(dir + "/voices").empty());
}

TEST_F(Cli, DevicesFoldersAndEmptyFilesAreNoLogs) {
  WriteFile(dir + "/empty.gym", {});
  ::mkdir((dir + "/folder.gym").c_str(), 0755);
  // Each case holds the input, the message after the error prefix, and the path the output would
  // have had. A name without an extension gets one added, so /dev/null would lead to
  // /dev/null.mid.
  const struct {
    std::string Input, Message, Output;
  } cases[] = {
      {"/dev/null", "'/dev/null' is not a regular file", "/dev/null.mid"},
      {"/dev/zero", "'/dev/zero' is not a regular file", "/dev/zero.mid"},
      {dir + "/empty.gym", "'" + dir + "/empty.gym' is empty", dir + "/empty.mid"},
      {dir + "/folder.gym", "cannot read '" + dir + "/folder.gym': Is a directory", dir + "/folder.mid"},
  };
  // A refusal here is status 1 and a single error line. /dev/zero never reports an end, so the
  // device has to be turned down before it is read to the end.
  for (const auto& c : cases) {
    const Result r = RunCommand({c.Input});
    EXPECT_EQ(r.status, 1) << c.Input;
    EXPECT_EQ(r.err, "velmora-convert: error: " + c.Message + "\n") << c.Input;
    EXPECT_FALSE(FileExists(c.Output)) << c.Input;
  }
}

TEST_F(Cli, APipeIsReadAsItComes) {
  const std::string pipe = dir + "/song.pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Opening a FIFO for writing blocks until someone opens it for reading, so the writer needs a
  // thread of its own; on this thread it would wait forever for the command that comes next.
  std::thread writer([&] { WriteFile(pipe, velmora::MakeDemoSong()); });
  const Result r = RunCommand({"-o", dir + "/piped.mid", pipe});
  // The thread must be joined before it goes out of scope, since destroying a joinable std::thread
  // ends the program.
  writer.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir + "/piped.mid"), Expected(Options{}));
}

// The step follows from the tempo at 60 frames a second, four steps to a beat. At 150 BPM a beat
// is 3600 / 150 = 24 frames, so a step is 6; at 112.5 BPM it is 32 frames and the step is 8.
TEST_F(Cli, TheReportLineGivesTheTempoWritten) {
  const Result fixed = RunCommand({"--tempo", "150", song});
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(fixed.out, "converted '" + song + "' -> '" + dir + "/Song.mid'; tempo 150 BPM, step 6 frames\n");
  // The first run left Song.mid behind, so this one needs -f to replace it.
  const Result decimal = RunCommand({"-f", "--tempo", "112.5", song});
  EXPECT_EQ(decimal.status, 0) << decimal.err;
  EXPECT_NE(decimal.out.find("; tempo 112.5 BPM, step 8 frames"), std::string::npos) << decimal.out;
}

TEST_F(Cli, TheReportLineSaysWhereTheLoopIs) {
  const std::string looping = dir + "/Looping.gym";
  WriteFile(looping, LoopingSong());
  const Result marked = RunCommand({"--loop-markers", looping});
  EXPECT_EQ(marked.status, 0) << marked.err;
  // From frame 117: the two silent frames before the loop's first note repeat
  // too, and the frame before them may hold its first writes.
  EXPECT_EQ(marked.out, "converted '" + looping + "' -> '" + dir + "/Looping.mid'; loop 0:01.95\u20130:05.95\n");
  // A song that does not repeat says so, and is written whole when passes are asked for.
  const Result once = RunCommand({"-f", "--loops", "2", song});
  EXPECT_EQ(once.status, 0) << once.err;
  EXPECT_NE(once.out.find("; no loop"), std::string::npos) << once.out;
  EXPECT_EQ(once.err, "velmora-convert: warning: '" + song + "': no loop found, so the song is written whole\n");
}

TEST_F(Cli, HelpAndVersion) {
  const Result help = RunCommand({"--help"});
  EXPECT_EQ(help.status, 0);
  // Only a selection of the options is looked for here; the comparison with the README covers the
  // names in full.
  for (const char* flag : {"--stereo-sound", "--no-patch-changes", "--volume-levels", "--pitch-bend",
                           "--old-pitch-bend", "--dac-support", "--force", "--output-dir", "--split-channels",
                           "--loop-markers", "--loops N"}) {
    EXPECT_NE(help.out.find(flag), std::string::npos) << flag;
  }
  EXPECT_NE(help.out.find("Converts GYM, VGM and VGZ logs"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("GYM, VGM or VGZ logs to convert"), std::string::npos) << help.out;
  // Each on/off pair states its default once, in words.
  EXPECT_EQ(help.out.find('{'), std::string::npos) << help.out;
  for (const char* pair : {"--stereo-sound, --no-stereo-sound", "--volume-levels, --no-volume-levels"}) {
    const auto at = help.out.find(pair);
    ASSERT_NE(at, std::string::npos) << pair;
    // An entry runs to the next line that starts with two blanks and a dash, so wrapped
    // description lines still belong to it. For the last entry the search finds nothing and the
    // substring reaches the end of the text.
    const std::string entry = help.out.substr(at, help.out.find("\n  -", at + 1) - at);
    // The first and last occurrence being the same means the word does not occur twice. It would
    // also hold if the word were absent, which the next check rules out.
    EXPECT_EQ(entry.find("default"), entry.rfind("default")) << entry;
    EXPECT_TRUE(entry.find("(default: on)") != std::string::npos || entry.find("(default: off)") != std::string::npos)
        << entry;
  }
  for (const char* flag : {"--version", "-V"}) {
    const Result version = RunCommand({flag});
    EXPECT_EQ(version.status, 0) << flag;
    EXPECT_EQ(version.out, "velmora 0.75.0014\n") << flag;
  }
}

// The long names of the options in `text`, each `--name` as it stands.
std::set<std::string> LongNames(const std::string& text) {
  std::set<std::string> names;
  // Capitals and digits end a name, so a placeholder after an option, as in \"--loops N\", is left
  // out.
  auto isName = [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; };
  for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
    std::size_t end = at + 2;
    while (end < text.size() && isName(text[end])) ++end;
    while (end > at + 2 && text[end - 1] == '-') --end;
    // Trailing dashes have been trimmed by now, so a bare run of dashes has shrunk to nothing and
    // is skipped.
    if (end > at + 2 && text[at + 2] != '-') names.insert(text.substr(at, end - at));
    // The loop adds 2 before searching again, so this resumes exactly at the end of the name. As
    // end is at least at + 2, the search moves forward on every round.
    at = end - 2;
  }
  return names;
}

// The README's table of options is kept by hand: it must name every option
// the help gives, and no other.
TEST_F(Cli, TheReadmeListsTheOptionsTheHelpGives) {
  const Result help = RunCommand({"--help"});
  ASSERT_EQ(help.status, 0);
  std::string helpNames;
  // Starts at the list of options, so names in the text above it are not counted. Should the
  // heading be absent, substr throws and the test fails.
  std::istringstream helpLines(help.out.substr(help.out.find("Options:")));
  for (std::string line; std::getline(helpLines, line);) {
    // The names of an entry, before its text.
    if (line.starts_with("  -")) helpNames += line.substr(0, line.find("  ", 2)) + "\n";
  }
  const Bytes readme = ReadFile(std::string(VELMORA_TESTS_DIR) + "/../README.md");
  const std::string text(readme.begin(), readme.end());
  const auto table = text.find("| option | meaning |");
  ASSERT_NE(table, std::string::npos);
  std::string readmeNames;
  // The table ends at the first empty line after its heading.
  std::istringstream rows(text.substr(table, text.find("\n\n", table) - table));
  for (std::string row; std::getline(rows, row);) {
    // The first cell of each row.
    if (row.starts_with("| `")) readmeNames += row.substr(0, row.find(" |", 2)) + "\n";
  }
  // Comparing sets ignores order and repetition, so the README may group its options differently
  // from the help.
  EXPECT_EQ(LongNames(readmeNames), LongNames(helpNames)) << readmeNames;
  // Two empty sets would be equal as well; one known name proves that the help was really picked
  // apart.
  EXPECT_TRUE(LongNames(helpNames).contains("--no-gm-programs")) << help.out;
}

struct IneffectiveCase {
  std::vector<std::string> args;
  std::string warning;  // empty: none
};

// Each pair must give exactly one warning, and each option alone none, so the warning depends on
// the combination. The run still succeeds and writes its file.
TEST_F(Cli, OptionsThatDoNothingTogetherAreEachWarnedAbout) {
  for (const IneffectiveCase& c : std::vector<IneffectiveCase>{
           {{"--old-pitch-bend", "--no-pitch-bend"}, "--old-pitch-bend does nothing with --no-pitch-bend"},
           {{"--dac-support", "--no-stereo-sound"}, "--dac-support does nothing with --no-stereo-sound"},
           {{"--no-stereo-sound"}, ""},
           {{"--no-pitch-bend"}, ""},
           {{"--old-pitch-bend"}, ""}}) {
    std::vector<std::string> args = c.args;
    // The cases share one output file, so from the second case on the run would be refused without
    // -f.
    args.insert(args.end(), {"-f", song});
    const Result r = RunCommand(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.warning.empty() ? "" : "velmora-convert: warning: " + c.warning + "\n") << c.args[0];
    EXPECT_TRUE(FileExists(dir + "/Song.mid"));
  }
  const Result both =
      RunCommand({"--old-pitch-bend", "--no-pitch-bend", "--dac-support", "--no-stereo-sound", "-f", song});
  // Two pairs that do nothing in one command give two lines; the first warning does not hide the
  // second.
  EXPECT_EQ(std::count(both.err.begin(), both.err.end(), '\n'), 2) << both.err;
}

TEST_F(Cli, AFailedInputDoesNotStopTheOthers) {
  // The missing file comes first on purpose: the song after it can only be converted if the run
  // goes on past a failure. The status still reports that failure.
  const Result r = RunCommand({dir + "/missing.gym", song});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("error: cannot read '" + dir + "/missing.gym': No such file or directory"), std::string::npos)
      << r.err;
  EXPECT_FALSE(FileExists(dir + "/missing.mid"));
  EXPECT_TRUE(FileExists(dir + "/Song.mid"));
}

TEST_F(Cli, RefusesToWriteOverItsOwnInput) {
  // An input that already ends in .mid gets its own path as the default output. Even --force,
  // which allows replacing a file, does not allow this.
  WriteFile(dir + "/tune.mid", {1});
  const Result r = RunCommand({"--force", dir + "/tune.mid"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("replace the input"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir + "/tune.mid"), (Bytes{1}));
}

TEST_F(Cli, RefusesTwoInputsThatWouldShareAnOutputBeforeConvertingAny) {
  // Its content does not matter, since the clash is found from the paths before any log is read;
  // an empty log would otherwise fail with a different error and status 1.
  WriteFile(dir + "/Song.vgm", {});
  ::mkdir((dir + "/a").c_str(), 0755);
  ::mkdir((dir + "/b").c_str(), 0755);
  ::mkdir((dir + "/out").c_str(), 0755);
  WriteFile(dir + "/a/tune.gym", velmora::MakeDemoSong());
  WriteFile(dir + "/b/tune.gym", velmora::MakeDemoSong());
  ::symlink((dir + "/a").c_str(), (dir + "/link").c_str());
  // The output is given as the message spells it, which follows the second input: \"/./Song.vgm\"
  // leads to \"/./Song.mid\", although the first input leads to the plain spelling of the same
  // place.
  struct ClashCase {
    std::vector<std::string> args;
    std::string first, second, output;
  };
  // The second spelling of the output (or of the input) lands where the first does.
  for (const ClashCase& c : std::vector<ClashCase>{
           {{song, dir + "/Song.vgm"}, song, dir + "/Song.vgm", dir + "/Song.mid"},
           {{"-f", song, dir + "/Song.vgm"}, song, dir + "/Song.vgm", dir + "/Song.mid"},
           {{"-f", song, dir + "/./Song.vgm"}, song, dir + "/./Song.vgm", dir + "/./Song.mid"},
           {{"-f", song, dir + "/a/../Song.vgm"}, song, dir + "/a/../Song.vgm", dir + "/a/../Song.mid"},
           {{"-f", song, dir + "/nowhere/../Song.vgm"}, song, dir + "/nowhere/../Song.vgm", dir + "/nowhere/../Song.mid"},
           {{"--output-dir", dir + "/out", dir + "/a/tune.gym", dir + "/b/tune.gym"},
            dir + "/a/tune.gym",
            dir + "/b/tune.gym",
            dir + "/out/tune.mid"},
           {{"--output-dir", dir + "/out", dir + "/a/tune.gym", dir + "/link/../b/tune.gym"},
            dir + "/a/tune.gym",
            dir + "/link/../b/tune.gym",
            dir + "/out/tune.mid"}}) {
    const Result r = RunCommand(c.args);
    EXPECT_EQ(r.status, 2) << c.second;
    EXPECT_EQ(r.err, "velmora-convert: error: '" + c.first + "' and '" + c.second + "' would both be written to '" +
                         c.output +
                         "'; convert them in separate runs, or rename one of them\n"
                         "Run with --help for more information.\n");
    // Forcing would not help, as one result would still overwrite the other, so the message must
    // not suggest it.
    EXPECT_EQ(r.err.find("--force"), std::string::npos);
    EXPECT_FALSE(FileExists(c.output));
  }
  // Relative spellings, from the folder the run starts in.
  char* const startedIn = ::getcwd(nullptr, 0);
  // The working directory belongs to the whole process, so it has to be put back before anything
  // later relies on a relative path.
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  for (const std::string& second : std::vector<std::string>{"./Song.vgm", "a/../Song.vgm", "nowhere/../Song.vgm", dir + "/Song.vgm"}) {
    // The first input is relative throughout while the last of the second spellings is absolute,
    // so the comparison has to bring both to a common form.
    const Result r = RunCommand({"-f", "Song.GYM", second});
    EXPECT_EQ(r.status, 2) << second;
    EXPECT_NE(r.err.find("'Song.GYM' and '" + second + "' would both be written to"), std::string::npos) << r.err;
  }
  ASSERT_EQ(::chdir(startedIn), 0);
  std::free(startedIn);
  // Checked once more under the plain name, because a path through the folder \"nowhere\", which
  // does not exist, finds no file even if Song.mid is there.
  EXPECT_FALSE(FileExists(dir + "/Song.mid"));
  // One input under two spellings; a link to its folder is one of them.
  WriteFile(dir + "/a/Song.vgm", {});
  // Giving one file twice is told apart from two files that share an output, and has its own
  // message. The song's plain path is among the spellings, so an exact repeat counts too.
  for (const std::string& again : {song, dir + "/./Song.GYM", dir + "/b/../Song.GYM"}) {
    const Result r = RunCommand({"-f", song, again});
    EXPECT_EQ(r.status, 2) << again;
    EXPECT_NE(r.err.find("'" + song + "' and '" + again + "' are one file, given twice"), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(dir + "/Song.mid"));
  }
  // The two paths differ in their text and have no dots to fold, so only following the link shows
  // them to be the same file.
  const Result linked = RunCommand({"-f", dir + "/a/tune.gym", dir + "/link/tune.gym"});
  EXPECT_EQ(linked.status, 2);
  EXPECT_NE(linked.err.find("are one file, given twice"), std::string::npos) << linked.err;
  // An output that is another input is refused before that input is read.
  WriteFile(dir + "/tune.gym", velmora::MakeDemoSong());
  WriteFile(dir + "/tune.mid", {1, 2});
  // With -f the first conversion would replace tune.mid before its turn as an input came. The
  // message gives the output as derived from the first input and the other input as it was typed.
  const Result overInput = RunCommand({"-f", dir + "/tune.gym", dir + "/./tune.mid"});
  EXPECT_EQ(overInput.status, 2);
  EXPECT_NE(overInput.err.find("'" + dir + "/tune.gym' would be written to '" + dir + "/tune.mid', which is the input '" +
                               dir + "/./tune.mid' too"),
            std::string::npos)
      << overInput.err;
  EXPECT_EQ(ReadFile(dir + "/tune.mid"), (Bytes{1, 2}));
}

TEST_F(Cli, ABatchEndsWithASummaryLine) {
  // The bytes 01 28 00 form a complete write, and the closing 03 begins a command whose data never
  // comes.
  WriteFile(dir + "/cut.gym", {0x00, 0x01, 0x28, 0x00, 0x03});
  const Result batch = RunCommand({song, dir + "/missing.gym", dir + "/cut.gym"});
  EXPECT_EQ(batch.status, 1);
  // The counts overlap: the song and the cut log are the 2 converted, the missing file is the 1
  // failed, and the cut log is counted again as the 1 with warnings.
  const std::string summary = "2 converted, 1 failed, 1 with warnings (of 3 inputs)\n";
  ASSERT_GE(batch.out.size(), summary.size());
  EXPECT_EQ(batch.out.substr(batch.out.size() - summary.size()), summary) << batch.out;
  const Result one = RunCommand({"-f", song});
  EXPECT_EQ(one.out, "converted '" + song + "' -> '" + dir + "/Song.mid'\n");
}

TEST_F(Cli, RefusesToWriteTheFileToATerminal) {
  // A pseudo-terminal stands in for a screen, so the test also works where none is attached.
  // O_NOCTTY keeps it from becoming the controlling terminal of the test process, and the other
  // end can be opened only after grantpt and unlockpt.
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const int screen = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
  ASSERT_GE(screen, 0);
  std::ostringstream out, err;
  // Called directly because the descriptor for standard output has to be the terminal; the
  // messages still go to the string streams.
  const int status = velmora::cli::RunConvertCommand({"-o", "-", song}, velmora::cli::Console{out, err, screen});
  EXPECT_EQ(status, 2);
  EXPECT_EQ(err.str(),
            "velmora-convert: error: the MIDI file is not written to a terminal; send standard output to a file or "
            "a pipe, or name a file with -o\nRun with --help for more information.\n");
  // Nothing reached the terminal.
  ::fcntl(terminal, F_SETFL, O_NONBLOCK);
  char byte;
  // With nothing to read, a blocking read would hang here. In non-blocking mode it returns -1
  // instead, while a single byte written to the screen would make it return 1.
  EXPECT_LT(::read(terminal, &byte, 1), 1);
  ::close(screen);
  ::close(terminal);
}

TEST_F(Cli, WarnsAboutACutLogAndStillConverts) {
  WriteFile(dir + "/cut.gym", {0x00, 0x01, 0x28, 0x00, 0x03});
  const Result r = RunCommand({dir + "/cut.gym"});
  // A cut log counts as converted: what came before the cut is written, and the warning leaves the
  // status at 0.
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("warning: '" + dir + "/cut.gym': the log ends inside a command; the last 1 byte was ignored"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(FileExists(dir + "/cut.mid"));
}

// The real program, for what only a process shows: exit codes and standard output.
TEST_F(Cli, TheProgramWritesToStandardOutputWithDash) {
  // Single quotes keep the shell from splitting or expanding the paths. The two streams go to
  // separate files so that each can be checked by itself.
  const std::string command = std::string("'") + VELMORA_CONVERT_BINARY + "' -o - '" + song + "' > '" + dir +
                              "/stdout.mid' 2> '" + dir + "/stderr.txt'";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not an exit code, and WEXITSTATUS has a meaning only if the
  // process exited normally.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(dir + "/stdout.mid"), Expected(Options{}));
  const Bytes report = ReadFile(dir + "/stderr.txt");
  // Standard output carries the MIDI bytes here, so the report line moves to standard error; a
  // single line of text among the bytes would spoil the file.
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

// The blank must survive in the path that is opened, in the report line and in the name of the
// output.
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
    // Every seventh input from number 3 on is never created: 3, 10, 17, 24, 31 and 38, six in all.
    const std::string input = dir + "/in" + std::to_string(i) + (i % 7 == 3 ? ".missing" : ".gym");
    if (i % 7 != 3) {
      Log log;
      // Input i gets i * 5 rounds of writes, each followed by one to three frames, so input 39 has
      // 195 rounds. The uneven lengths let parallel jobs finish out of order, which the report
      // must not show.
      for (int n = 0; n < i * 5; ++n) log.Fm(0, 0xA0, n & 0xFF).Fm(0, 0x28, 0xF0).Frame(1 + n % 3);
      // Input 0 gets no rounds and would be an empty file, which is refused, so it is given one
      // frame.
      if (i == 0) log.Frame();
      if (i % 5 == 1) log.Raw({0x01, 0x28});  // cut short: a warning
      WriteFile(input, log.bytes());
    }
    inputs.push_back(input);
  }
  std::map<std::string, Result> results;
  for (const std::string jobs : {"1", "8"}) {
    const std::string out = dir + "/out" + jobs;
    ::mkdir(out.c_str(), 0755);
    // Each job count writes to its own folder, so the second run meets no existing outputs and the
    // two sets of files can be compared.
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
  // The six missing inputs make the status 1 however many jobs there are.
  EXPECT_EQ(results["1"].status, 1);
  EXPECT_EQ(results["8"].status, results["1"].status);
  EXPECT_EQ(results["8"].out, results["1"].out);
  EXPECT_EQ(results["8"].err, results["1"].err);
  // Forty inputs less the six that fail leave 34 report lines, and the summary makes 35.
  EXPECT_EQ(std::count(results["1"].out.begin(), results["1"].out.end(), '\n'), 35);  // and the summary
  for (int i = 0; i < 40; ++i) {
    const std::string name = "/in" + std::to_string(i) + ".mid";
    // Checking the files of the single job against the inputs that exist gives the comparison with
    // eight jobs a reference known to be complete.
    EXPECT_EQ(FileExists(dir + "/out1" + name), i % 7 != 3) << name;
    EXPECT_EQ(ReadFile(dir + "/out8" + name), ReadFile(dir + "/out1" + name)) << name;
  }
}

// Confirms that the status 2 seen from RunCommand also leaves the real process as its exit code.
TEST_F(Cli, TheProgramExitsWithTwoOnAUsageError) {
  const int status = std::system((std::string("'") + VELMORA_CONVERT_BINARY + "' --bogus 2>/dev/null").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
