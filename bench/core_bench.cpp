// Micro-benchmarks of the encoder, the note mapping and the scanner.
#include <benchmark/benchmark.h>

#include "bench/realistic_log.h"
#include "convert/conversion_options.h"
#include "convert/converter_state.h"
#include "convert/frequency_to_note.h"
#include "convert/log_scanner.h"
#include "convert/register_log.h"
#include "midi/track_buffer.h"

namespace {

void AddEvents(benchmark::State& state, int status, int channel, int data1, int data2) {
  constexpr int kEvents = 4096;
  for (auto _ : state) {
    MIDI::ClearTrackBuffer();
    MIDI::ReserveTrackBuffer(kEvents * 8);
    for (int i = 0; i < kEvents; ++i) MIDI::AddMidiEvent(i & 0x3FF, status, channel, data1, data2);
    benchmark::DoNotOptimize(MIDI::TrackBuffer.Bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(MIDI::TrackBuffer.Bytes.size()));
}

BENCHMARK_CAPTURE(AddEvents, NoteOn, 144, 3, 60, 127);
BENCHMARK_CAPTURE(AddEvents, NoteOff, 128, 3, 60, 0);
BENCHMARK_CAPTURE(AddEvents, ControlChange, 176, 10, 7, 100);
BENCHMARK_CAPTURE(AddEvents, ProgramChange, 192, 13, 125, 0);
BENCHMARK_CAPTURE(AddEvents, PitchBend, 224, 0, 8448, 0);
BENCHMARK_CAPTURE(AddEvents, EndOfTrack, 255, 47, 0, 0);

void FrequencyToNoteFm(benchmark::State& state) {
  for (auto _ : state) {
    unsigned sum = 0;
    for (std::int32_t v = 0; v <= 262016; ++v) sum += basVelmora::FrequencyToNote(v, 0);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 262017);
}
BENCHMARK(FrequencyToNoteFm);

void FrequencyToNotePsg(benchmark::State& state) {
  for (auto _ : state) {
    unsigned sum = 0;
    for (std::int32_t v = 0; v <= 1023; ++v) sum += basVelmora::FrequencyToNote(v, 1);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(FrequencyToNotePsg);

void Scan(benchmark::State& state, velmora::bench::Traffic traffic) {
  const auto log = velmora::bench::MakeLog(traffic, 8 << 20);
  basVelmora::ConversionOptions = basVelmora::DefaultConversionOptions();
  basVelmora::ConversionOptions.VolumeLevels = true;
  for (auto _ : state) {
    state.PauseTiming();
    basVelmora::ResetConverter();
    basVelmora::RegisterLog.Bytes = log;
    MIDI::ReserveTrackBuffer(log.size() * 6);
    state.ResumeTiming();
    benchmark::DoNotOptimize(basVelmora::ScanGymLog());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
}

BENCHMARK_CAPTURE(Scan, Mixed, velmora::bench::Traffic::Mixed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Scan, FmNotes, velmora::bench::Traffic::FmNotes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Scan, Psg, velmora::bench::Traffic::Psg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Scan, Dac, velmora::bench::Traffic::Dac)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Scan, FramesOnly, velmora::bench::Traffic::FramesOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
