#include "ui/path_case.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/test_support.h"

namespace {

using namespace velmora::test;
using velmora::ui::LowerCaseWhereCaseIsIgnored;

TEST(PathCase, KeepsTheCaseOnAFileSystemThatHonoursIt) {
  const std::string dir = TempDir("case");
  WriteFile(dir + "/Song.GYM", {});
  EXPECT_EQ(LowerCaseWhereCaseIsIgnored(dir + "/Song.GYM"), dir + "/Song.GYM");
  EXPECT_EQ(LowerCaseWhereCaseIsIgnored(dir + "/New.MID"), dir + "/New.MID");
}

TEST(PathCase, LowerCasesWhenTheLowerCaseSpellingReachesTheSameFile) {
  // A folder spelled in lower case throughout, so that only the name's case differs.
  const std::string dir = "/tmp/velmora-case-" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  WriteFile(dir + "/song.gym", {});
  // A link stands in for a file system that ignores case: both spellings reach one file.
  ASSERT_EQ(::symlink("song.gym", (dir + "/Song.GYM").c_str()), 0);
  EXPECT_EQ(LowerCaseWhereCaseIsIgnored(dir + "/Song.GYM"), dir + "/song.gym");
  std::filesystem::remove_all(dir);
}

TEST(PathCase, LeavesLowerCasePathsAlone) {
  EXPECT_EQ(LowerCaseWhereCaseIsIgnored("/tmp/x/song.gym"), "/tmp/x/song.gym");
}

}  // namespace
