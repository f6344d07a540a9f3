#!/bin/sh
# Builds velmora three times (plain, with AddressSanitizer and UBSan, and with ThreadSanitizer)
# and runs every test in each, then runs the fuzzer for a minute (VELMORA_FUZZ_SECONDS sets how long).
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
cmake --build build-fuzz -j"$jobs" --target velmora_fuzz
mkdir -p build-fuzz/corpus build-fuzz/findings
build-fuzz/fuzz/velmora_fuzz -max_total_time="${VELMORA_FUZZ_SECONDS:-60}" -rss_limit_mb=2048 -max_len=65536 \
  -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 build-fuzz/corpus tests/fuzz_corpus
echo "fuzzer: no fault found"
