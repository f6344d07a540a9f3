// Scans a log in pieces as the converter does and prints how many pieces
// it was cut into and how many of them were scanned again because their
// guessed state was wrong; each rescan is time spent one piece after another.
//   piece-rescans LOG [THREADS] [--sample-drums] [--psg-audible-notes]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/analysis/dac_sample_follower.h"
#include "convert/formats/load_input.h"
#include "convert/scan/scan_in_pieces.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: piece-rescans LOG [THREADS] [--sample-drums] [--psg-audible-notes]\n");
    return 2;
  }
  namespace convert = velmora::convert;
  convert::Options options;
  convert::ScanSplit split;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sample-drums") == 0) {
      options.Drums = convert::DrumSource::Samples;
    } else if (std::strcmp(argv[i], "--psg-audible-notes") == 0) {
      options.Psg = convert::PsgNotes::Audible;
    } else {
      split.Threads = static_cast<unsigned>(std::atoi(argv[i]));
    }
  }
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
