// Micro-benchmarks of the encoder, the note mapping and the scanner.
#include <benchmark/benchmark.h>

#include "bench/real_rips.h"
#include "bench/realistic_log.h"
#include "convert/scan/conversion.h"
#include "convert/scan/register_shadow.h"
#include "convert/chips/frequency_to_note.h"
#include "midi/track.h"

namespace {

// Each iteration fills a new track with 4096 events that differ only in their first argument,
// which runs from 0 to 1023 four times over: event 1024 gets 0 again, since 1024 & 0x3FF is 0.
void AddEvents(benchmark::State& state, int status, int channel, int data1, int data2) {
  constexpr int kEvents = 4096;
  std::size_t bytes = 0;
  for (auto _ : state) {
    velmora::midi::Track track;
    // Eight per event, 32768 in all, is reserved up front so that growing the track weighs less in
    // the time of adding events.
    track.Reserve(kEvents * 8);
    for (int i = 0; i < kEvents; ++i) track.AddMidiEvent(i & 0x3FF, status, channel, data1, data2);
    benchmark::DoNotOptimize(track.Bytes().data());
    bytes = track.Size();
  }
  // Every iteration builds the same track, so the size of the last one times the iterations gives
  // the bytes of them all.
  state.SetItemsProcessed(state.iterations() * kEvents);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// The numbers are status, channel and two data values, the statuses in decimal: 144 is 0x90, a
// note on.
BENCHMARK_CAPTURE(AddEvents, NoteOn, 144, 3, 60, 127);
BENCHMARK_CAPTURE(AddEvents, NoteOff, 128, 3, 60, 0);
BENCHMARK_CAPTURE(AddEvents, ControlChange, 176, 10, 7, 100);
BENCHMARK_CAPTURE(AddEvents, ProgramChange, 192, 13, 125, 0);
// A pitch bend passes its whole 14-bit value as the first data argument: 8448 is 256 above the
// centre, 8192.
BENCHMARK_CAPTURE(AddEvents, PitchBend, 224, 0, 8448, 0);
// For this meta event the channel argument carries the type instead: 47 is 0x2F, the end of a
// track.
BENCHMARK_CAPTURE(AddEvents, EndOfTrack, 255, 47, 0, 0);

void FrequencyToNoteFm(benchmark::State& state) {
  for (auto _ : state) {
    unsigned sum = 0;
    // Both ends are included, hence 262017 items an iteration. The sum makes every result count,
    // so no call can be dropped as unused; being unsigned, it may wrap.
    for (std::int32_t v = 0; v <= 262016; ++v) sum += velmora::convert::FrequencyToNote(v, 0);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 262017);
}
BENCHMARK(FrequencyToNoteFm);

void FrequencyToNotePsg(benchmark::State& state) {
  for (auto _ : state) {
    unsigned sum = 0;
    for (std::int32_t v = 0; v <= 1023; ++v) sum += velmora::convert::FrequencyToNote(v, 1);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(FrequencyToNotePsg);

void ScanLog(benchmark::State& state, const std::vector<std::uint8_t>& log) {
  if (log.empty()) {
    state.SkipWithError("no log");
    return;
  }
  const velmora::convert::Options options{.VolumeLevels = true};
  for (auto _ : state) {
    state.PauseTiming();
    // A new conversion for each iteration, so that no scan starts from the state the one before it
    // left.
    velmora::convert::Conversion conversion(options);
    conversion.ReserveFor(log.size());
    state.ResumeTiming();
    benchmark::DoNotOptimize(conversion.ScanGymLog(log));
    // The local's destructor runs after timing resumes, so the scanned conversion is replaced by
    // an empty one before that.
    state.PauseTiming();
    conversion = velmora::convert::Conversion(options);  // the track's memory is given back untimed
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
}

void Scan(benchmark::State& state, velmora::bench::Traffic traffic) {
  // The log is made before the timed loop starts; 8 << 20 is 8388608 bytes.
  ScanLog(state, velmora::bench::MakeLog(traffic, 8 << 20));
}

// The real rips beside the project, their command streams repeated.
void ScanRealRips(benchmark::State& state) { ScanLog(state, velmora::bench::RepeatedRips(VELMORA_CORPUS_DIR, 8 << 20)); }

// The same rips scanned with the DAC samples followed: in full, as a
// conversion with drums does, or for the samples first heard only, as the
// scan that learns a piece's writes does.
void FollowRealRips(benchmark::State& state, bool headsOnly) {
  const std::vector<std::uint8_t> log = velmora::bench::RepeatedRips(VELMORA_CORPUS_DIR, 8 << 20);
  if (log.empty()) {
    state.SkipWithError("no log");
    return;
  }
  const velmora::convert::Options options{.VolumeLevels = true};
  for (auto _ : state) {
    // The follower is declared before the conversion that is given it, so it is destroyed after
    // it. Making and destroying both is part of the time here, unlike in ScanLog.
    velmora::convert::DacSampleFollower follower;
    if (headsOnly) follower.LearnHeadsOnly();
    velmora::convert::Conversion conversion(options);
    conversion.FollowDacSamples(follower);
    benchmark::DoNotOptimize(headsOnly ? conversion.ListenGymLog(log) : conversion.ScanGymLog(log));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
}

// The last writes to each register of the same rips, as the pieces after them learn them.
void ShadowRealRips(benchmark::State& state) {
  const std::vector<std::uint8_t> log = velmora::bench::RepeatedRips(VELMORA_CORPUS_DIR, 8 << 20);
  if (log.empty()) {
    state.SkipWithError("no log");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(velmora::convert::RegisterShadow::Of(log, 0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
}

BENCHMARK(ScanRealRips)->Unit(benchmark::kMillisecond);
BENCHMARK(ShadowRealRips)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FollowRealRips, Full, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FollowRealRips, HeadsOnly, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Scan, Mixed, velmora::bench::Traffic::Mixed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Scan, FmNotes, velmora::bench::Traffic::FmNotes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Scan, Psg, velmora::bench::Traffic::Psg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Scan, Dac, velmora::bench::Traffic::Dac)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Scan, FramesOnly, velmora::bench::Traffic::FramesOnly)->Unit(benchmark::kMillisecond);

}  // namespace

// This defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
