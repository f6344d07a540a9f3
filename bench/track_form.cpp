// Measures what the track would cost carried between the scan and the
// writer as timed messages at absolute ticks rather than as delta-coded MIDI
// bytes: the memory of each form, and the time of the scan that makes the
// bytes against the time of turning them into messages and back.
//   track-form [MIB] [RIPS FOLDER]   (the rips joined end to end, 300 MiB by default)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/real_rips.h"
#include "convert/option_table.h"
#include "convert/scan/scan_in_pieces.h"
#include "midi/track_messages.h"

namespace {

namespace convert = velmora::convert;
namespace midi = velmora::midi;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? static_cast<std::size_t>(std::atol(argv[1])) : 300;
  const std::string folder = argc > 2 ? argv[2] : VELMORA_CORPUS_DIR;
  const std::vector<std::uint8_t> log = velmora::bench::RepeatedRips(folder, mib << 20);
  if (log.empty()) {
    std::fprintf(stderr, "track-form: no rips in %s\n", folder.c_str());
    return 1;
  }
  // The track the passes over the whole track read: that of the file for sequencers.
  convert::Choices choices;
  choices.Sequencer = true;
  const convert::Options options = convert::Resolve(choices).Options;
  double scan = 1e9, read = 1e9, write = 1e9;
  std::size_t bytes = 0, messages = 0;
  for (int round = 0; round < 5; ++round) {
    convert::Conversion conversion(options);
    conversion.ReserveFor(log.size());
    auto start = Clock::now();
    convert::ScanGymLogInPieces(conversion, log);
    const convert::FinishedTrack finished = conversion.Finish();
    scan = std::min(scan, Seconds(start));
    bytes = finished.Track.Bytes().size();
    start = Clock::now();
    const midi::TrackMessages timed = midi::ReadTrackMessages(finished.Track.Bytes());
    read = std::min(read, Seconds(start));
    messages = timed.Messages.size();
    start = Clock::now();
    bool tooLong = false;
    const std::vector<std::uint8_t> again = midi::WriteTrackMessages(timed, tooLong);
    write = std::min(write, Seconds(start));
    if (again.size() != bytes) std::fprintf(stderr, "track-form: the track written again differs\n");
  }
  const double inMib = static_cast<double>(log.size()) / (1 << 20);
  const double bytesMib = static_cast<double>(bytes) / (1 << 20);
  const double timedMib = static_cast<double>(messages * sizeof(midi::TimedMessage)) / (1 << 20);
  std::printf("log %.0f MiB; track %.1f MiB as bytes, %zu messages, %.1f MiB as timed messages (%zu bytes each)\n",
              inMib, bytesMib, messages, timedMib, sizeof(midi::TimedMessage));
  std::printf("scan to bytes %.3f s; bytes to messages %.3f s; messages to bytes %.3f s (best of 5)\n", scan, read,
              write);
  std::printf("messages from the scan to the writer: %.0f%% more memory than the bytes, the writing alone %.0f%% of "
              "the scan's time\n",
              100.0 * (timedMib - bytesMib) / bytesMib, 100.0 * write / scan);
  return 0;
}
