#!/bin/sh
# Builds velmora three times (plain, with AddressSanitizer and UBSan, and with ThreadSanitizer)
# and runs every test in each, then runs the fuzzers: a minute over the whole conversion
# (VELMORA_FUZZ_SECONDS sets how long), half a minute over the DAC follower cut anywhere
# (VELMORA_DAC_FUZZ_SECONDS), and half a minute over the scan in pieces against one scan
# (VELMORA_PIECE_FUZZ_SECONDS).
set -eu
cd "$(dirname "$0")"
tools/install-deps.sh --tests
jobs="$(nproc)"
# A test that hangs fails rather than holding up the rest.
timeout=600

cmake -S . -B build -DVELMORA_WERROR=ON -DVELMORA_BUILD_GUI=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest -j"$jobs" --timeout "$timeout" --output-on-failure)

cmake -S . -B build-sanitize -DVELMORA_WERROR=ON -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_GUI=ON -DVELMORA_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest -j"$jobs" --timeout "$timeout" --output-on-failure)

# Qt itself is not built for ThreadSanitizer, so its own worker threads would
# only give false reports: this build checks the core and the command line.
cmake -S . -B build-thread -DVELMORA_WERROR=ON -DVELMORA_THREAD_SANITIZE=ON -DVELMORA_BUILD_GUI=OFF -DVELMORA_BUILD_BENCH=OFF >/dev/null
cmake --build build-thread -j"$jobs"
(cd build-thread && TSAN_OPTIONS=halt_on_error=1 ctest -j"$jobs" --timeout "$timeout" --output-on-failure)

# The fuzzer, for a bounded time, over loading, headers, inflating and scanning.
CXX=clang++ cmake -S . -B build-fuzz -DVELMORA_BUILD_FUZZ=ON -DVELMORA_WERROR=ON \
  -DVELMORA_BUILD_GUI=OFF -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target velmora_fuzz velmora_fuzz_dac_cuts velmora_fuzz_piece_scan velmora_fuzz_tempo_maps
mkdir -p build-fuzz/corpus build-fuzz/corpus-dac build-fuzz/corpus-pieces build-fuzz/corpus-tempo build-fuzz/findings
build-fuzz/fuzz/velmora_fuzz -max_total_time="${VELMORA_FUZZ_SECONDS:-60}" -rss_limit_mb=2048 -max_len=65536 \
  -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 build-fuzz/corpus tests/fuzz_corpus
# The drums found wherever the scan is cut, against the writes taken one at a time.
build-fuzz/fuzz/velmora_fuzz_dac_cuts -max_total_time="${VELMORA_DAC_FUZZ_SECONDS:-30}" -rss_limit_mb=2048 \
  -max_len=4096 -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 build-fuzz/corpus-dac tests/fuzz_corpus
# The scan in pieces against one scan, under options the bytes choose.
build-fuzz/fuzz/velmora_fuzz_piece_scan -max_total_time="${VELMORA_PIECE_FUZZ_SECONDS:-30}" -rss_limit_mb=2048 \
  -max_len=8192 -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 build-fuzz/corpus-pieces tests/fuzz_corpus
# The tempo map for any notes: its bounds, its order, its forward reading against its search.
build-fuzz/fuzz/velmora_fuzz_tempo_maps -max_total_time="${VELMORA_TEMPO_FUZZ_SECONDS:-30}" -rss_limit_mb=2048 \
  -max_len=4096 -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 build-fuzz/corpus-tempo
echo "fuzzers: no fault found"
