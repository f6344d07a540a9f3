/*
 * Checks MIDI files on disk byte for byte, and what writing does to files, links, pipes and
 * devices already at the path. Tests of whole tracks go through WriteMidiFile and compare the
 * result with an image that ExpectedFile builds by hand. That image adds the closing event itself,
 * so a track's bytes are copied before the track is written. The FileBeside tests drive the lower
 * layer directly: Begin, then appends, reads and overwrites, then Commit, which puts the new file
 * in place.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "midi/destination.h"
#include "midi/file_layout.h"
#include "midi/track.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;
using velmora::midi::ReplacePolicy;
using velmora::midi::Track;

struct Written {
  bool Succeeded = false;
  std::string Error;
};

// Closes the track and writes it as a format 0 file, the way a conversion does.
Written WriteMidiFile(Track& track, const std::string& path, ReplacePolicy policy = ReplacePolicy::ReplaceExisting) {
  // A fault returns before anything is written, so a file already at the path keeps its contents.
  if (const velmora::midi::Fault fault = velmora::midi::FinishTrack(track)) return {false, fault.Message};
  const auto file = velmora::midi::LayOutFile({}, track.Bytes());
  const auto written = velmora::midi::WriteFileAtomically(path, file.Image.Blocks(), policy);
  return {written.Succeeded(), written.Message};
}

Bytes Of(const Track& track) { return Bytes(track.Bytes().begin(), track.Bytes().end()); }

// Format 0, one track, and a division of 0x1E, which is 30 ticks per quarter note.
const Bytes kHeaderChunk = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x1E};

Bytes ExpectedFile(const Bytes& track) {
  Bytes out = kHeaderChunk;
  // The chunk length also counts the four bytes of the end-of-track event, so an empty track gives
  // 4 and a file of 14 + 8 + 4 = 26 bytes.
  const auto n = static_cast<std::uint32_t>(track.size() + 4);
  out.insert(out.end(), {'M', 'T', 'r', 'k', static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                         static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  out.insert(out.end(), track.begin(), track.end());
  out.insert(out.end(), {0x00, 0xFF, 0x2F, 0x00});
  return out;
}

// Fills the track with `count` control changes (4 bytes each).
Track FillTrack(int count) {
  Track track;
  for (int i = 0; i < count; ++i) track.AddMidiEvent(0, 176, 0, 7, i % 128);
  return track;
}

TEST(WriteMidiFile, AnEmptyTrackGivesTheTwentySixByteFile) {
  const std::string path = TempDir("midi") + "/empty.mid";
  Track track;
  ASSERT_TRUE(WriteMidiFile(track, path).Succeeded);
  EXPECT_EQ(ReadFile(path), ExpectedFile({}));
  KeepForReader(path, "empty-track");
}

// The lengths reach into the second and third byte, so a swapped byte order or a cut to 16 bits
// shows: 70000 cut that way would read 0x1170.
struct LengthCase {
  int events;
  Bytes lengthBytes;
};

class TrackLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(TrackLengths, AreWrittenBigEndianAfterMTrk) {
  const std::string path = TempDir("midi") + "/len.mid";
  Track filled = FillTrack(GetParam().events);
  const Bytes track = Of(filled);
  ASSERT_TRUE(WriteMidiFile(filled, path).Succeeded);
  const Bytes file = ReadFile(path);
  ASSERT_EQ(file.size(), 26 + track.size());
  // The length follows the 14 header bytes and the four letters of MTrk, at offsets 18 to 21.
  EXPECT_EQ(Bytes(file.begin() + 18, file.begin() + 22), GetParam().lengthBytes);
  EXPECT_EQ(file, ExpectedFile(track));
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 14), kHeaderChunk);
}

// 74 events: 296 + 4 = 300 bytes; 17499 events: 69996 + 4 = 70000 bytes.
INSTANTIATE_TEST_SUITE_P(Lengths, TrackLengths,
                         ::testing::Values(LengthCase{74, {0x00, 0x00, 0x01, 0x2C}},
                                           LengthCase{17499, {0x00, 0x01, 0x11, 0x70}},
                                           LengthCase{0, {0x00, 0x00, 0x00, 0x04}}));

TEST(WriteMidiFile, ReplacesALongerFileCompletelyAndKeepsItsPermissions) {
  const std::string path = TempDir("midi") + "/old.mid";
  // The new file has only 14 + 8 + 12 + 4 = 38 bytes, so old bytes left behind it would fail the
  // comparison.
  WriteFile(path, Bytes(5000, 0xAA));
  ::chmod(path.c_str(), 0640);
  Track filled = FillTrack(3);
  const Bytes track = Of(filled);
  ASSERT_TRUE(WriteMidiFile(filled, path).Succeeded);
  EXPECT_EQ(ReadFile(path), ExpectedFile(track));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// A file written in pieces can be read back before it takes its place, and
// written over and past its end from there.
TEST(FileBeside, ReadsBackWhatWasWrittenAndWritesOverIt) {
  const std::string path = TempDir("midi") + "/beside.mid";
  WriteFile(path, {9, 9});
  velmora::midi::FileBeside file;
  ASSERT_TRUE(file.Begin(path, ReplacePolicy::ReplaceExisting).Succeeded());
  const Bytes first(5000, 1), second = {2, 3, 4, 5};
  ASSERT_TRUE(file.Append({first, second}).Succeeded());
  velmora::midi::ReadBackBytes back;
  // The range crosses the seam between the two blocks: two ones at 4998 and 4999, then 2 to 5 at
  // 5000 to 5003.
  ASSERT_TRUE(file.ReadBack(4998, 6, back).Succeeded());
  EXPECT_EQ(Bytes(back.Bytes().begin(), back.Bytes().end()), (Bytes{1, 1, 2, 3, 4, 5}));
  // Offset 5004 is the end of the data. Reading nothing there must succeed and drop the six bytes
  // read before.
  ASSERT_TRUE(file.ReadBack(5004, 0, back).Succeeded());
  EXPECT_TRUE(back.Bytes().empty());
  // Over the last four bytes and three more, in two blocks.
  const Bytes over = {6, 7, 8}, past = {10, 11, 12, 13};
  // Seven bytes cover offsets 5000 to 5006: four replace 2, 3, 4, 5 and three lengthen the file
  // from 5004 to 5007 bytes.
  ASSERT_TRUE(file.WriteAt(5000, {over, past}).Succeeded());
  EXPECT_EQ(ReadFile(path), (Bytes{9, 9}));  // still the old file until the commit
  ASSERT_TRUE(file.Commit().Succeeded());
  Bytes expected = first;
  expected.insert(expected.end(), {6, 7, 8, 10, 11, 12, 13});
  EXPECT_EQ(ReadFile(path), expected);
}

TEST(WriteMidiFile, KeepExistingRefusesAnExistingFileAndLeavesItUntouched) {
  const std::string path = TempDir("midi") + "/keep.mid";
  WriteFile(path, {1, 2, 3});
  Track filled = FillTrack(1);
  const auto result = WriteMidiFile(filled, path, ReplacePolicy::KeepExisting);
  EXPECT_FALSE(result.Succeeded);
  EXPECT_NE(result.Error.find("already exists"), std::string::npos) << result.Error;
  EXPECT_NE(result.Error.find(path), std::string::npos);
  EXPECT_EQ(ReadFile(path), (Bytes{1, 2, 3}));
}

TEST(WriteMidiFile, WritesADeviceInPlaceWithoutReplacingIt) {
  Track filled = FillTrack(2);
  // KeepExisting must not refuse a device, although its path exists. Had a file been moved over
  // it, the check below would find no character device.
  ASSERT_TRUE(WriteMidiFile(filled, "/dev/null", ReplacePolicy::KeepExisting).Succeeded);
  struct stat info {};
  ASSERT_EQ(::stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST(WriteMidiFile, WritesIntoANamedPipeWithoutReplacingIt) {
  const std::string pipe = TempDir("midi") + "/pipe.mid";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  Track filled = FillTrack(2);
  const Bytes expected = ExpectedFile(Of(filled));
  Bytes received;
  // The reader needs its own thread: opening a pipe normally blocks until the other end is opened
  // too, and the data ends only when the writer closes its end.
  std::thread reader([&] { received = ReadFile(pipe); });
  const auto result = WriteMidiFile(filled, pipe, ReplacePolicy::KeepExisting);
  reader.join();
  EXPECT_TRUE(result.Succeeded) << result.Error;
  EXPECT_EQ(received, expected);
  struct stat info {};
  ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Many blocks, more than one call to the system takes and some empty, come
// out whole and in order: into a file, and into a pipe read a little at a
// time, which takes them in parts.
TEST(FileBeside, WritesManyBlocksWholeAndInOrder) {
  std::vector<Bytes> parts;
  // Every seventh block, from the first on, is empty; the others hold 1 to 300 bytes, such as 1 +
  // 370 % 300 = 71 for i = 10. The fill byte is i modulo 256, so neighbouring blocks differ, which
  // helps the comparison catch lost or reordered data.
  for (std::size_t i = 0; i < 3000; ++i) parts.push_back(Bytes(i % 7 == 0 ? 0 : 1 + i * 37 % 300, static_cast<std::uint8_t>(i)));
  velmora::midi::ByteBlocks blocks;
  Bytes expected;
  for (const Bytes& part : parts) {
    blocks.push_back(part);
    expected.insert(expected.end(), part.begin(), part.end());
  }
  const std::string dir = TempDir("midi");
  velmora::midi::FileBeside file;
  ASSERT_TRUE(file.Begin(dir + "/blocks.mid", ReplacePolicy::ReplaceExisting).Succeeded());
  ASSERT_TRUE(file.Append(blocks).Succeeded());
  ASSERT_TRUE(file.Commit().Succeeded());
  EXPECT_EQ(ReadFile(dir + "/blocks.mid"), expected);

  const std::string pipe = dir + "/blocks-pipe.mid";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  Bytes received;
  std::thread reader([&] {
    std::FILE* in = std::fopen(pipe.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    // Without a stdio buffer the pipe is drained at most 97 bytes at a time, so the writer meets
    // it full. The call has to come before the first read.
    std::setvbuf(in, nullptr, _IONBF, 0);
    std::uint8_t some[97];
    for (std::size_t got; (got = std::fread(some, 1, sizeof some, in)) > 0;) received.insert(received.end(), some, some + got);
    std::fclose(in);
  });
  const auto written = velmora::midi::WriteFileAtomically(pipe, blocks, ReplacePolicy::KeepExisting);
  reader.join();
  EXPECT_TRUE(written.Succeeded()) << written.Message;
  EXPECT_EQ(received, expected);
}

// Files written side by side get the permissions the process's mask gives,
// every one, and the mask is left as it was.
TEST(FileBeside, FilesWrittenSideBySideKeepTheProcessMask) {
  // The mask belongs to the whole process, so a writer that changed it even briefly would disturb
  // the others. New files start from 0666, and 0666 & ~027 = 0640.
  const mode_t mask = ::umask(027);
  const std::string dir = TempDir("midi-masks");
  constexpr int kThreads = 12, kFiles = 150;
  {
    // Each jthread joins in its destructor, so the inner block ends only when the work on all 1800
    // paths is over.
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&, t] {
        for (int f = 0; f < kFiles; ++f) {
          velmora::midi::FileBeside file;
          const std::string path = dir + "/" + std::to_string(t) + "-" + std::to_string(f) + ".mid";
          // A failure is not reported from the thread; the file is then missing and the stat below
          // fails.
          if (file.Begin(path, ReplacePolicy::KeepExisting).Succeeded()) (void)file.Commit();
        }
      });
    }
  }
  // The mask can't be read without setting it, so one call restores the old one and returns the
  // one in force.
  const mode_t left = ::umask(mask);
  EXPECT_EQ(left, 027u);
  for (int t = 0; t < kThreads; ++t) {
    for (int f = 0; f < kFiles; ++f) {
      struct stat info {};
      const std::string path = dir + "/" + std::to_string(t) + "-" + std::to_string(f) + ".mid";
      ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
      EXPECT_EQ(info.st_mode & 0777, 0640u) << path;
    }
  }
}

TEST(WriteMidiFile, FollowsASymbolicLinkToTheFileItNames) {
  const std::string dir = TempDir("midi");
  WriteFile(dir + "/target.mid", {9});
  // A relative link target is resolved from the link's own folder, not from the working directory.
  ASSERT_EQ(::symlink("target.mid", (dir + "/link.mid").c_str()), 0);
  Track filled = FillTrack(1);
  const Bytes track = Of(filled);
  ASSERT_TRUE(WriteMidiFile(filled, dir + "/link.mid").Succeeded);
  struct stat info {};
  ASSERT_EQ(::lstat((dir + "/link.mid").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadFile(dir + "/target.mid"), ExpectedFile(track));
}

struct BadOutputCase {
  const char* name;
  const char* relative;
  const char* reason;
};

class BadOutputs : public ::testing::TestWithParam<BadOutputCase> {};

TEST_P(BadOutputs, FailWithTheReasonAndLeaveNoFileBehind) {
  const std::string dir = TempDir("midi");
  ::mkdir((dir + "/folder").c_str(), 0755);
  const std::string path = dir + "/" + GetParam().relative;
  Track filled = FillTrack(1);
  const auto result = WriteMidiFile(filled, path);
  EXPECT_FALSE(result.Succeeded);
  EXPECT_NE(result.Error.find(path), std::string::npos) << result.Error;
  EXPECT_NE(result.Error.find(GetParam().reason), std::string::npos) << result.Error;
  EXPECT_TRUE(FileExists(dir + "/folder"));
}

INSTANTIATE_TEST_SUITE_P(Paths, BadOutputs,
                         ::testing::Values(BadOutputCase{"missing folder", "nowhere/out.mid", "No such file"},
                                           BadOutputCase{"a directory", "folder", "directory"}));

TEST(WriteMidiFile, AFaultedTrackIsNotWritten) {
  const std::string path = TempDir("midi") + "/fault.mid";
  WriteFile(path, {7, 7});
  Track track;
  // 0x10000000 is 2^28, one more than the four 7-bit groups of a delta time can hold. The fault is
  // not looked at here; it comes out through WriteMidiFile.
  track.AddMidiEvent(0x10000000, 144, 0, 1, 1);
  const auto result = WriteMidiFile(track, path);
  EXPECT_FALSE(result.Succeeded);
  EXPECT_NE(result.Error.find("2^28"), std::string::npos) << result.Error;
  EXPECT_EQ(ReadFile(path), (Bytes{7, 7}));
}

}  // namespace
