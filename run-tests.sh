#!/bin/sh
# Builds velmora twice (plain, and with AddressSanitizer and UBSan) and runs every test in both.
set -eu
cd "$(dirname "$0")"
tools/install-deps.sh --tests
jobs="$(nproc)"

cmake -S . -B build -DVELMORA_WERROR=ON -DVELMORA_BUILD_GUI=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest -j"$jobs" --output-on-failure)

cmake -S . -B build-sanitize -DVELMORA_WERROR=ON -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_GUI=ON -DVELMORA_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest -j"$jobs" --output-on-failure)
