// Replays the fuzzer's seed corpus and every input it ever found a fault with.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fuzz/dac_cuts.h"
#include "fuzz/untrusted_bytes.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;

class FuzzInputs : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzInputs, ConvertWithoutAFault) {
  const Bytes input = ReadFile(GetParam());
  velmora::fuzz::ConvertUntrustedBytes(input.data(), input.size());
  // Every option set, too: the first byte picks them.
  for (int options = 0; options < 64; ++options) {
    Bytes again = input.empty() ? Bytes{0} : input;
    again[0] = static_cast<std::uint8_t>(options);
    velmora::fuzz::ConvertUntrustedBytes(again.data(), again.size());
  }
}

TEST_P(FuzzInputs, FollowTheDacAlikeWhereverTheScanIsCut) {
  const Bytes input = ReadFile(GetParam());
  velmora::fuzz::CheckDacFollowingWhereverCut(input.data(), input.size());
}

std::vector<std::string> Inputs() {
  std::vector<std::string> files;
  for (const char* folder : {VELMORA_FUZZ_CORPUS, VELMORA_FUZZ_REGRESSIONS}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.is_regular_file() && entry.path().filename() != "README") files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

INSTANTIATE_TEST_SUITE_P(Files, FuzzInputs, ::testing::ValuesIn(Inputs()), [](const auto& info) {
  return SafeName(std::filesystem::path(info.param).parent_path().filename().string() + "_" +
                  std::filesystem::path(info.param).filename().string());
});

}  // namespace
