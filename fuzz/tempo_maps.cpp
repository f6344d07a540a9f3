/*
 * Turns arbitrary bytes into sorted onset frames, runs the tempo search on them, and aborts at the
 * first rule the result breaks. The segments are checked first, then the tempo changes and time
 * signatures of the map built from them, and last each onset is timed through that map. A failed
 * check does not return, so later steps can rely on the earlier ones.
 */
#include "fuzz/tempo_maps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "convert/analysis/tempo_finder.h"
#include "midi/tempo_map.h"

namespace velmora::fuzz {
namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "tempo map: %s\n", what);
  std::abort();
}

}  // namespace

std::vector<std::int64_t> OnsetsOf(const std::uint8_t* data, std::size_t size) {
  std::vector<std::int64_t> onsets;
  if (size < 2) return onsets;
  // 2 to 17.9 frames a line, from a phase of up to 64 frames.
  double step = 2 + data[0] / 16.0;
  double at = data[1] % 64;
  // For example, the bytes 32, 5, 0x00, 0x42, 0x00 give a step of 4 from frame 5: onsets at 5, at
  // 9 moved to 10, and at 13.
  for (std::size_t i = 2; i < size; ++i) {
    const std::uint8_t byte = data[i];
    switch (byte >> 6) {
      case 0:  // a line played, on time
        onsets.push_back(std::llround(at));
        break;
      case 1:  // played a frame or two off it
        // The shift is -1 to +2 frames and leaves `at` on its line, so shifts do not add up.
        onsets.push_back(std::llround(at) + (byte & 3) - 1);
        break;
      case 2:  // a pause of some lines, or a new step
        // With bit 0x20 set the low five bits serve twice: 0xA4 makes the step 4 and skips 4 lines
        // of it, 20 frames with the advance after the switch.
        if ((byte & 0x20) != 0) step = 2 + (byte & 0x1F) / 2.0;
        at += (byte & 0x1F) * step;
        break;
      default:  // a rest
        break;
    }
    at += step;
  }
  // At a step of 2, an onset moved by +2 passes a next one moved by -1; a phase of 0 moved by -1
  // falls before the start.
  std::sort(onsets.begin(), onsets.end());
  while (!onsets.empty() && onsets.front() < 0) onsets.erase(onsets.begin());
  return onsets;
}

void CheckTempoMapOf(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::int64_t> onsets = OnsetsOf(data, size);
  const convert::FoundTempo found = convert::FindTempo(onsets);
  if (!found.Found) return;
  if (found.Segments.empty()) Fail("found, with no segment");
  for (std::size_t i = 0; i < found.Segments.size(); ++i) {
    const convert::GridSegment& segment = found.Segments[i];
    // The negated range also catches a NaN, which fails every ordered comparison.
    if (!(segment.Quarter >= convert::kShortestQuarter - 0.01 && segment.Quarter <= convert::kLongestQuarter + 0.01)) {
      Fail("a quarter outside 60 to 200 BPM");
    }
    if (!(segment.Step > 0) || !(segment.Downbeat >= 0)) Fail("a segment with no step or before the start");
    if (i > 0 && !(segment.Downbeat > found.Segments[i - 1].Downbeat)) Fail("segments out of order");
  }
  const convert::TempoLayout layout = convert::TempoMapFor(found);
  const midi::TempoMap& map = layout.Map;
  std::uint64_t tick = 0;
  for (const midi::TempoChange& change : map.Changes()) {
    if (change.MicrosecondsPerQuarter < convert::kFastestMicroseconds ||
        change.MicrosecondsPerQuarter > convert::kSlowestMicroseconds) {
      Fail("a tempo outside 30 to 300 BPM");
    }
    if (change.Tick < tick) Fail("tempo changes out of order");
    tick = change.Tick;
  }
  tick = 0;
  const std::vector<midi::MetreChange>& metres = map.Metres();
  constexpr std::uint64_t kSixteenth = midi::kTempoTicksPerQuarter / 4;
  for (std::size_t i = 0; i < metres.size(); ++i) {
    const midi::MetreChange& metre = metres[i];
    if (metre.Beats == 0 || metre.Power > 7) Fail("a time signature no bar has");
    if (metre.Tick < tick) Fail("time signatures out of order");
    // Bars as a musician writes them: whole 16ths, none cut shorter.
    if (metre.Power > 4 || metre.BarTicks() % kSixteenth != 0) Fail("a time signature of notes finer than 16ths");
    // What is left of the last bar before the next signature must be whole 16ths: two bars and
    // three 16ths pass.
    if (i + 1 < metres.size() && (metres[i + 1].Tick - metre.Tick) % metre.BarTicks() % kSixteenth != 0) {
      Fail("a bar cut to less than whole 16ths");
    }
    tick = metre.Tick;
  }
  // The onsets keep their order on the map's ticks, and the forward reading agrees with the search.
  midi::TempoMap::Reader reader(map);
  std::uint64_t last = 0;
  for (const std::int64_t frame : onsets) {
    // Frames run at 60 a second: frame 3 is at 50,000 microseconds.
    const double microseconds = static_cast<double>(frame) * 1e6 / 60;
    const std::uint64_t at = map.TickAt(microseconds);
    if (at < last) Fail("onsets out of order on the map");
    last = at;
    // The reader is asked for times that never go back, since the onsets are sorted.
    if (reader.TickAt(microseconds) != at) Fail("the forward reading differs from the search");
    if (std::abs(map.MicrosecondsAt(at) - microseconds) > 1000) Fail("an onset moved by more than a millisecond");
  }
  const std::size_t on = convert::OnWrittenLines(map, found.Finest == convert::Subdivision::Triplets ? 6 : 8, onsets);
  if (on > onsets.size()) Fail("more onsets on the lines than there are");
}

}  // namespace velmora::fuzz
