// The output file under a full disk, a killed run, and a very large log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "convert/formats/load_input.h"
#include "tests/drum_song.h"
#include "tests/test_support.h"

extern char** environ;

namespace {

using namespace velmora::test;

// A log of `writes` key writes with a frame after each: about 4 track bytes a write.
Bytes KeyWrites(std::size_t writes) {
  Bytes log;
  log.reserve(writes * 4);
  for (std::size_t i = 0; i < writes; ++i)
    log.insert(log.end(), {0x01, 0x28, static_cast<std::uint8_t>(i % 2 ? 0xF0 : 0x00), 0x00});
  return log;
}

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

bool OnlyTheseEntries(const std::string& dir, std::initializer_list<std::string> names) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    ++count;
    if (std::find(names.begin(), names.end(), entry.path().filename().string()) == names.end()) return false;
  }
  return count == names.size();
}

// A small disk of `bytes`, mounted for one test.
struct SmallDisk {
  std::string Path;
  bool Mounted = false;
  SmallDisk(const std::string& dir, std::size_t bytes) : Path(dir + "/disk") {
    std::filesystem::create_directories(Path);
    const std::string size = "size=" + std::to_string(bytes);
    Mounted = ::mount("tmpfs", Path.c_str(), "tmpfs", 0, size.c_str()) == 0;
  }
  ~SmallDisk() {
    if (Mounted) ::umount2(Path.c_str(), MNT_DETACH);
  }
};

// Converts `log` onto a disk that cannot hold the file, over an old one.
void ExpectTheFullDiskToFailTheWrite(const Bytes& log, std::size_t diskBytes, const Options& options = {}) {
  const std::string dir = TempDir("full");
  const SmallDisk disk(dir, diskBytes);
  if (!disk.Mounted) GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  WriteFile(dir + "/song.gym", log);
  WriteFile(disk.Path + "/song.mid", {1, 2, 3});
  const auto outcome = ConvertFile(dir + "/song.gym", disk.Path + "/song.mid", options);
  EXPECT_FALSE(outcome.Succeeded);
  EXPECT_NE(outcome.Error.find("No space left on device"), std::string::npos) << outcome.Error;
  EXPECT_NE(outcome.Error.find(disk.Path + "/song.mid"), std::string::npos) << outcome.Error;
  EXPECT_EQ(ReadFile(disk.Path + "/song.mid"), (Bytes{1, 2, 3}));
  EXPECT_TRUE(OnlyTheseEntries(disk.Path, {"song.mid"}));
}

// The track is written while it is made, a piece at a time, or at the end
// when it is short: the disk may fill up in either.
class FullDisk : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FullDisk, FailsTheWriteAndKeepsTheOldFile) { ExpectTheFullDiskToFailTheWrite(KeyWrites(GetParam()), 256 << 10); }

// About 800 KB of track, written at the end; about 3 MB, written as made.
INSTANTIATE_TEST_SUITE_P(TrackSizes, FullDisk, ::testing::Values(200000, 750000));

// With drums, the track is written whole and then written over with the
// hits merged in: a disk that holds the track without the hits fills up in
// that last write.
TEST(OutputSafety, ADiskFullOnceTheDrumsAreMergedKeepsTheOldFile) {
  std::vector<Play> hats;
  for (int i = 0; i < 2000; ++i) hats.push_back({0, 10 + 4 * i});
  const Bytes log = Concat({KeyWrites(20000), DrumSong({Hat()}, hats, 8020).Gym()});
  const Options drums = SampleDrums();
  namespace convert = velmora::convert;
  auto fileSize = [&](const Options& options) {
    const convert::Outcome made =
        convert::Convert({.In = convert::InputBytes{log, "song.gym"}, .Out = convert::OutputToMemory{}, .Options = options});
    EXPECT_TRUE(made.Succeeded());
    return made.File.size();
  };
  const std::size_t plain = fileSize({}), withHits = fileSize(drums);
  // Room for the old file's page, the track without the hits, and one page more.
  constexpr std::size_t kPage = 4096;
  ASSERT_GT(withHits, plain + 3 * kPage);
  ExpectTheFullDiskToFailTheWrite(log, kPage * (1 + (plain + kPage - 1) / kPage + 1), drums);
}

// The kit's WAV files go to a disk that holds the first of them but not the
// last: the run fails, leaves none of them, and keeps the old files.
TEST(OutputSafety, ADiskFullDuringTheKitLeavesNoneOfItsFiles) {
  namespace convert = velmora::convert;
  const std::string dir = TempDir("full-kit");
  const SmallDisk disk(dir, 24 << 10);
  if (!disk.Mounted) GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  const Bytes log = DrumSong({Kick(), Hat(), VoiceClip()}, {{0, 10}, {1, 40}, {2, 60}}, 600).Gym();
  WriteFile(dir + "/song.gym", log);
  const Options drums = SampleDrums();
  WriteFile(disk.Path + "/old.wav", {1, 2, 3});
  for (const bool written : {true, false}) {
    // Written as it is made, or made whole with the tracks split.
    const convert::Outcome outcome =
        convert::Convert({.In = convert::InputFile{dir + "/song.gym"},
                          .Out = convert::OutputFile{dir + "/song.mid"},
                          .Options = drums,
                          .FileLayout = written ? velmora::midi::Layout::SingleTrack : velmora::midi::Layout::TrackPerChannel,
                          .ExportSamples = convert::FolderExport{disk.Path, "song"}});
    ASSERT_FALSE(outcome.Succeeded());
    EXPECT_NE(outcome.Failure->Message.find("No space left on device"), std::string::npos) << outcome.Failure->Message;
    EXPECT_TRUE(OnlyTheseEntries(disk.Path, {"old.wav"}));
    EXPECT_FALSE(FileExists(dir + "/song.mid"));
  }
  // With room, the same run writes the kit.
  const convert::Outcome roomy = convert::Convert({.In = convert::InputFile{dir + "/song.gym"},
                                                   .Out = convert::OutputFile{dir + "/song.mid"},
                                                   .Options = drums,
                                                   .ExportSamples = convert::FolderExport{dir, "song"}});
  ASSERT_TRUE(roomy.Succeeded());
  ASSERT_TRUE(roomy.Drums.has_value());
  ASSERT_EQ(roomy.Drums->Files.size(), 3u);
  // The disk held the first of them, not all.
  std::uintmax_t total = 0;
  for (const std::string& file : roomy.Drums->Files) total += std::filesystem::file_size(file);
  EXPECT_LT(std::filesystem::file_size(roomy.Drums->Files.front()), 16u << 10);
  EXPECT_GT(total, 24u << 10);
}

TEST(OutputSafety, ATrackWrittenAsItIsMadeIsTheTrackMadeInMemory) {
  const std::string dir = TempDir("pieces");
  // Several pieces, and a last one that is not full.
  const Bytes log = KeyWrites(1234567);
  WriteFile(dir + "/song.gym", log);
  ASSERT_TRUE(ConvertFile(dir + "/song.gym", dir + "/song.mid").Succeeded);
  const auto inMemory = velmora::convert::Convert({.In = velmora::convert::InputBytes{log, "song.gym"},
                                                    .Out = velmora::convert::OutputToMemory{}});
  ASSERT_TRUE(inMemory.Succeeded());
  EXPECT_GT(inMemory.File.size(), std::size_t{3} << 20);
  EXPECT_EQ(ReadFile(dir + "/song.mid"), inMemory.File);
  EXPECT_TRUE(OnlyTheseEntries(dir, {"song.gym", "song.mid"}));
}

// However the file is made, as it goes or whole at the end, a name that may
// not be replaced is refused before the log is scanned, and kept as it was.
struct RefusedCase {
  const char* Name;
  velmora::convert::Options Options;
  velmora::midi::Layout FileLayout;
};

class ExistingOutput : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ExistingOutput, IsRefusedBeforeTheScanAndKept) {
  namespace convert = velmora::convert;
  const std::string dir = TempDir("refused");
  const Bytes before = {'o', 'l', 'd'};
  WriteFile(dir + "/song.mid", before);
  std::vector<convert::Stage> stages;
  const convert::Outcome outcome =
      convert::Convert({.In = convert::InputBytes{KeyWrites(1000), "song.gym"},
                        .Out = convert::OutputFile{dir + "/song.mid", velmora::midi::ReplacePolicy::KeepExisting},
                        .Options = GetParam().Options,
                        .FileLayout = GetParam().FileLayout},
                       [&](convert::Stage stage) { stages.push_back(stage); });
  ASSERT_FALSE(outcome.Succeeded());
  EXPECT_EQ(outcome.Failure->Kind, convert::ErrorKind::OutputExists);
  EXPECT_EQ(stages, std::vector<convert::Stage>{convert::Stage::Loaded});
  EXPECT_EQ(ReadFile(dir + "/song.mid"), before);
  EXPECT_TRUE(OnlyTheseEntries(dir, {"song.mid"}));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ExistingOutput,
    ::testing::Values(RefusedCase{"AsItIsMade", {}, velmora::midi::Layout::SingleTrack},
                      RefusedCase{"SplitChannels", {}, velmora::midi::Layout::TrackPerChannel},
                      RefusedCase{"SampleDrums", {.Drums = velmora::convert::DrumSource::Samples},
                                  velmora::midi::Layout::SingleTrack},
                      RefusedCase{"TempoMap", {.Tempo = {velmora::convert::TempoSource::Auto, 0}},
                                  velmora::midi::Layout::SingleTrack}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.Name); });

TEST(OutputSafety, AKilledRunLeavesTheOldFileOrTheWholeNewOne) {
  const std::string dir = TempDir("kill");
  WriteFile(dir + "/song.gym", KeyWrites(4000000));
  ASSERT_TRUE(ConvertFile(dir + "/song.gym", dir + "/expected.mid").Succeeded);
  const Bytes complete = ReadFile(dir + "/expected.mid");
  const Bytes old = {9, 9, 9};
  for (int delayMs : {0, 5, 20, 60, 150}) {
    for (int signal : {SIGKILL, SIGTERM}) {
      WriteFile(dir + "/song.mid", old);
      const pid_t pid = Spawn({VELMORA_CONVERT_BINARY, "--force", dir + "/song.gym"});
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      ::kill(pid, signal);
      int status = 0;
      ::waitpid(pid, &status, 0);
      const Bytes now = ReadFile(dir + "/song.mid");
      EXPECT_TRUE(now == old || now == complete) << "killed after " << delayMs << " ms, " << now.size() << " bytes";
      if (signal == SIGTERM) {
        EXPECT_TRUE(OnlyTheseEntries(dir, {"song.gym", "song.mid", "expected.mid"})) << delayMs;
      }
      for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with(".velmora-")) std::filesystem::remove(entry.path());
      }
    }
  }
}

// A song of `frames` frames, notes on three FM channels: a few milliseconds
// of work with --sequencer.
Bytes BusySong(int frames) {
  Log log;
  for (int f = 0; f < frames; ++f) {
    const int channel = (f / 6) % 3;
    if (f % 6 == 0) log.Fm(0, 0xA4 + channel, 0x22).Fm(0, 0xA0 + channel, (f * 37) & 0xFF).Fm(0, 0x28, 0xF0 | channel);
    if (f % 6 == 3) log.Fm(0, 0x28, channel);
    log.Frame();
  }
  return log.Take();
}

// Runs velmora-convert with standard output into `out`, and stops it with
// `signal` after `delay`; returns its exit status.
int RunAndStop(const std::vector<std::string>& args, const std::string& out, int signal,
               std::chrono::milliseconds delay) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  std::this_thread::sleep_for(delay);
  ::kill(pid, signal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(OutputSafety, AStoppedBatchReportsAllItFinishedAndLeavesNoPartOfTheRest) {
  const std::string dir = TempDir("stopped-batch");
  const Bytes song = BusySong(400000);
  std::vector<std::string> inputs;
  for (int i = 0; i < 60; ++i) {
    inputs.push_back(dir + "/in/song" + std::to_string(i) + ".gym");
    std::filesystem::create_directories(dir + "/in");
    WriteFile(inputs.back(), song);
  }
  // With more jobs than inputs, every input is under way when the signal comes.
  const struct {
    const char* Jobs;
    int Signal;
    int DelayMs;
  } cases[] = {{"2", SIGINT, 400}, {"300", SIGTERM, 100}, {"1", SIGHUP, 300}};
  for (const auto& c : cases) {
    const std::string out = dir + "/out-" + c.Jobs;
    std::vector<std::string> args{VELMORA_CONVERT_BINARY, "-j", c.Jobs, "--sequencer", "--output-dir", out};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const int status = RunAndStop(args, dir + "/report.txt", c.Signal, std::chrono::milliseconds(c.DelayMs));
    EXPECT_EQ(status, 128 + c.Signal) << c.Jobs;
    std::size_t written = 0, leftBeside = 0;
    // The folder the run made goes again when it was stopped before writing anything there.
    std::error_code none;
    for (const auto& entry : std::filesystem::directory_iterator(out, none)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".velmora-")) ++leftBeside;
      if (name.ends_with(".mid")) ++written;
    }
    EXPECT_EQ(leftBeside, 0u) << c.Jobs;
    const Bytes reportBytes = ReadFile(dir + "/report.txt");
    const std::string report(reportBytes.begin(), reportBytes.end());
    std::size_t reported = 0;
    for (auto at = report.find("converted '"); at != std::string::npos; at = report.find("converted '", at + 1)) {
      ++reported;
    }
    EXPECT_EQ(reported, written) << c.Jobs << ":\n" << report;
    // The last line sums it up: every input converted, failed, stopped or not started.
    std::size_t converted = 0, failed = 0, warned = 0, stopped = 0, notStarted = 0;
    const std::string last = report.substr(report.rfind('\n', report.size() - 2) + 1);
    std::istringstream words(last);
    std::string word;
    std::size_t number = 0;
    while (words >> word) {
      if (std::isdigit(static_cast<unsigned char>(word[0]))) {
        number = std::stoul(word);
      } else if (word.starts_with("converted")) {
        converted = number;
      } else if (word.starts_with("failed")) {
        failed = number;
      } else if (word.starts_with("with")) {
        warned = number;
      } else if (word.starts_with("stopped")) {
        stopped = number;
      } else if (word == "not") {
        notStarted = number;
      }
    }
    EXPECT_NE(last.find("(of 60 inputs)"), std::string::npos) << last;
    EXPECT_EQ(converted, written) << last;
    EXPECT_EQ(failed, 0u) << last;
    EXPECT_EQ(warned, 0u) << last;
    EXPECT_EQ(converted + stopped + notStarted, 60u) << last;
    EXPECT_LT(converted, 60u) << "the run ended before it was stopped: " << last;
  }
}

// A sanitizer's shadow memory would be counted as the program's own.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(OutputSafety, AVeryLargeLogConvertsWithMemoryCloseToItsInputAndOutput) {
  const std::string dir = TempDir("large");
  const std::string input = dir + "/large.gym";
  {
    // 192 MiB of key writes, frames and PSG volumes.
    std::ofstream out(input, std::ios::binary);
    Bytes chunk;
    for (int i = 0; i < (1 << 18); ++i) {
      chunk.insert(chunk.end(), {0x01, 0x28, static_cast<std::uint8_t>(i % 2 ? 0xF1 : 0x01), 0x00, 0x03,
                                 static_cast<std::uint8_t>(0x90 | (i & 15)), 0x00, 0x00});
    }
    for (int i = 0; i < 96; ++i)
      out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
  }
  const pid_t pid = Spawn({VELMORA_CONVERT_BINARY, "--force", input});
  int status = 0;
  struct rusage usage {};
  ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto inputSize = std::filesystem::file_size(input);
  const auto outputSize = std::filesystem::file_size(dir + "/large.mid");
  const auto peak = static_cast<std::uintmax_t>(usage.ru_maxrss) * 1024;
  EXPECT_LE(peak, inputSize + outputSize + (24u << 20))
      << "peak " << (peak >> 20) << " MiB for " << (inputSize >> 20) << " MiB in, " << (outputSize >> 20) << " MiB out";
  std::filesystem::remove_all(dir);
}

// The options that read the log before the scan (the loop's frames, the
// voices) let its memory go as they read it, as the scan does, and hold
// what they keep small: real songs joined end to end to 96 MiB convert in
// the memory the file's size and its output's promise.
TEST(OutputSafety, OptionsThatReadTheLogBeforeTheScanKeepItsMemoryClose) {
  const std::vector<std::string> rips = RealRips(VELMORA_CORPUS_DIR);
  if (rips.empty()) GTEST_SKIP() << "no real rips beside the project";
  const std::string dir = TempDir("joined");
  const std::string input = dir + "/joined.gym";
  {
    std::vector<Bytes> songs;
    for (const std::string& rip : rips) {
      const velmora::convert::LoadedLog loaded = velmora::convert::LoadInput(rip);
      if (!loaded.Failure) songs.emplace_back(loaded.Commands.begin(), loaded.Commands.end());
    }
    ASSERT_FALSE(songs.empty());
    std::ofstream out(input, std::ios::binary);
    for (std::size_t written = 0, s = 0; written < (std::size_t{96} << 20); ++s) {
      const Bytes& song = songs[s % songs.size()];
      out.write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
      written += song.size();
    }
  }
  const auto inputSize = std::filesystem::file_size(input);
  // The peak memory of a conversion of the joined songs with `options`, and its output's size.
  auto converted = [&](const std::vector<std::string>& options) -> std::pair<std::uintmax_t, std::uintmax_t> {
    std::vector<std::string> command{VELMORA_CONVERT_BINARY, "--force"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(input);
    const pid_t pid = Spawn(command);
    int status = 0;
    struct rusage usage {};
    EXPECT_EQ(::wait4(pid, &status, 0, &usage), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << options.front();
    return {static_cast<std::uintmax_t>(usage.ru_maxrss) * 1024, std::filesystem::file_size(dir + "/joined.mid")};
  };
  // --loops 2 plays the song up to its loop's end into a copy, which the scan reads instead of the log.
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
           {"--loop-markers"}, {"--gm-programs"}, {"--sequencer"}, {"--loops", "2"}}) {
    const auto [peak, outputSize] = converted(options);
    EXPECT_LE(peak, inputSize + outputSize + (16u << 20)) << options.front() << ": peak " << (peak >> 20) << " MiB for "
                                                          << (inputSize >> 20) << " MiB in, " << (outputSize >> 20)
                                                          << " MiB out";
  }
  // A conversion that holds its track whole for the passes never holds the
  // log whole too: what the scan learns its pieces' states from goes as it
  // is learned, and the voices are read a stretch at a time.
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"--tempo", "auto"}, {"--sequencer"}, {"--gm-programs"}}) {
    const auto [peak, outputSize] = converted(options);
    EXPECT_LE(peak, inputSize * 3 / 4 + outputSize + (16u << 20))
        << options.front() << ": peak " << (peak >> 20) << " MiB for " << (inputSize >> 20) << " MiB in";
  }
  std::filesystem::remove_all(dir);
}
#endif

}  // namespace
