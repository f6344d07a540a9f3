// Scans a log in pieces as the converter does and prints how many pieces
// it was cut into and how many of them were scanned again because their
// guessed state was wrong; each rescan is time spent one piece after another.
//   piece-rescans LOG [THREADS] [CONVERTER OPTIONS...]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "convert/analysis/dac_sample_follower.h"
#include "convert/formats/load_input.h"
#include "convert/option_table.h"
#include "convert/scan/scan_in_pieces.h"

namespace {

namespace convert = velmora::convert;

// The converter's own option, by name, or nothing.
const convert::OptionEntry* Find(std::string_view name) {
  for (const convert::OptionEntry& entry : convert::ConversionOptions()) {
    if (entry.Name == name) return &entry;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: piece-rescans LOG [THREADS] [CONVERTER OPTIONS...]\n");
    return 2;
  }
  convert::Choices choices;
  convert::ScanSplit split;
  for (int i = 2; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (!word.starts_with("--")) {
      split.Threads = static_cast<unsigned>(std::atoi(argv[i]));
      continue;
    }
    std::string_view name = word.substr(2);
    const bool off = name.starts_with("no-") && Find(name) == nullptr;
    if (off) name.remove_prefix(3);
    const convert::OptionEntry* entry = Find(name);
    if (entry == nullptr) {
      std::fprintf(stderr, "piece-rescans: no option %s\n", argv[i]);
      return 2;
    }
    if (entry->Form != convert::OptionForm::Value) {
      entry->Turn(choices, !off);
    } else if (i + 1 >= argc || !entry->Take(choices, argv[i + 1]).empty()) {
      std::fprintf(stderr, "piece-rescans: %s needs a value it can take\n", argv[i]);
      return 2;
    } else {
      ++i;
    }
  }
  const convert::Options options = convert::Resolve(choices).Options;
  const convert::LoadedLog loaded = convert::LoadInput(argv[1]);
  if (loaded.Failure) {
    std::fprintf(stderr, "piece-rescans: %s\n", loaded.Failure->Message.c_str());
    return 1;
  }
  convert::Conversion conversion(options);
  convert::DacSampleFollower follower;
  if (options.Drums == convert::DrumSource::Samples) conversion.FollowDacSamples(follower);
  const convert::PieceScan scan =
      convert::ScanGymLogInPieces(conversion, {loaded.Commands.data(), loaded.Commands.size()}, split);
  std::printf("%zu pieces, %zu scanned again\n", scan.Pieces, scan.Rescanned);
  return 0;
}
