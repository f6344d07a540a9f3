// Replays the fuzzer's seed corpus and every input it ever found a fault with.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "fuzz/dac_cuts.h"
#include "fuzz/option_bits.h"
#include "fuzz/piece_scan.h"
#include "fuzz/tempo_maps.h"
#include "convert/scan/scan_in_pieces.h"
#include "fuzz/untrusted_bytes.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;

// Runs four properties over files on disk, one file path per test parameter. Inputs gathers the
// paths before any test runs, and each test reads its file afresh and hands the raw bytes to one
// of the fuzzers' own check functions, so a stored input goes through the same checks here as
// under the fuzzer.
class FuzzInputs : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzInputs, ConvertWithoutAFault) {
  const Bytes input = ReadFile(GetParam());
  velmora::fuzz::ConvertUntrustedBytes(input.data(), input.size());
  // Each option alone, none and all, too: the first bytes pick them.
  constexpr auto kBytes = static_cast<std::size_t>(velmora::fuzz::kOptionBytes);
  // The run above keeps the option bytes the file came with; these runs overwrite them and leave
  // the rest of the input alone. Here -2 stands for no option, -1 for all of them, and 0 upwards
  // for a single bit.
  for (int bit = -2; bit < velmora::fuzz::kOptionBits; ++bit) {
    const std::uint32_t options = bit == -2 ? 0 : bit == -1 ? 0xFFFFFFFF : 1u << bit;
    Bytes again = input;
    // An input shorter than the option bytes is padded with zeros, so the writes below stay in
    // bounds.
    again.resize(std::max(again.size(), kBytes));
    // Lowest byte first: bit 9 gives 0x200, so byte 0 is 0 and byte 1 is 2.
    for (std::size_t i = 0; i < kBytes; ++i) again[i] = static_cast<std::uint8_t>(options >> (8 * i));
    velmora::fuzz::ConvertUntrustedBytes(again.data(), again.size());
  }
}

TEST_P(FuzzInputs, ScanInPiecesAsInOne) {
  const Bytes input = ReadFile(GetParam());
  velmora::fuzz::CheckPiecesAgainstOneScan(input.data(), input.size());
}

TEST_P(FuzzInputs, FollowTheDacAlikeWhereverTheScanIsCut) {
  const Bytes input = ReadFile(GetParam());
  velmora::fuzz::CheckDacFollowingWhereverCut(input.data(), input.size());
}

TEST_P(FuzzInputs, MakeATempoMapWithinItsBounds) {
  const Bytes input = ReadFile(GetParam());
  velmora::fuzz::CheckTempoMapOf(input.data(), input.size());
}

std::vector<std::string> Inputs() {
  std::vector<std::string> files;
  for (const char* folder : {VELMORA_FUZZ_CORPUS, VELMORA_FUZZ_REGRESSIONS}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.is_regular_file() && entry.path().filename() != "README") files.push_back(entry.path().string());
    }
  }
  // Directory order is unspecified; sorting keeps the order of the tests the same between runs.
  std::sort(files.begin(), files.end());
  return files;
}

// The parent folder is part of the name because gtest needs unique names and both folders may hold
// a file of the same name.
INSTANTIATE_TEST_SUITE_P(Files, FuzzInputs, ::testing::ValuesIn(Inputs()), [](const auto& info) {
  return SafeName(std::filesystem::path(info.param).parent_path().filename().string() + "_" +
                  std::filesystem::path(info.param).filename().string());
});

}  // namespace

namespace {

// The piece fuzzer proves something only if its logs are cut into pieces and
// pieces are joined as scanned, not all scanned again.
TEST(TempoMapFuzzNotes, KeepTheirBoundsAndOrderOnRandomSongs) {
  // The fuzzer's property, over songs of random lines, rests, pauses and steps.
  std::mt19937 random(41);
  for (int round = 0; round < 300; ++round) {
    // From 2 to 1501 bytes; the fixed seed gives the same songs on each run.
    std::vector<std::uint8_t> bytes(2 + random() % 1500);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    velmora::fuzz::CheckTempoMapOf(bytes.data(), bytes.size());
  }
}

TEST(PieceScanFuzzLogs, AreCutIntoPiecesThatJoinAsScanned) {
  std::vector<std::uint8_t> recipe(6000);
  std::uint32_t seed = 12345;
  for (auto& byte : recipe) {
    seed = seed * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  const std::vector<std::uint8_t> log = velmora::fuzz::ChipLogOf(recipe.data(), recipe.size());
  velmora::convert::Conversion conversion{velmora::convert::Options{}};
  velmora::convert::ScanSplit split;
  split.Threads = 4;
  split.SmallestPiece = 512;
  split.LeadIn = 1024;
  const velmora::convert::PieceScan scan = velmora::convert::ScanGymLogInPieces(conversion, log, split);
  EXPECT_EQ(scan.Pieces, 4u);
  // Four pieces allow at most two rescans, so at least one piece after the first must have been
  // joined as scanned.
  EXPECT_LT(scan.Rescanned, scan.Pieces - 1);
}

}  // namespace
