#!/bin/sh
# Converts a batch of small logs (the rips of ../shared/corpus copied COPIES
# times) with -j 1, -j 8 and -j on every processor, inputs and outputs on a
# tmpfs, and prints the medians of three runs and the speed-ups against the
# target: -j 8 at least 6 times as fast as -j 1, every processor faster still;
# and the run on every processor against `cp -r` of the same files (for
# --sequencer, the target is at most 3 times). OPTIONS go to the converter.
#   bench/batch_jobs.sh [BUILD_DIR] [COPIES] [OPTIONS...]
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build-release}"
copies="${2:-50}"
[ $# -ge 2 ] && shift 2 || shift $#
options="$*"  # words without spaces, as the converter's options are
rips="${VELMORA_RIPS:-$here/../../shared/corpus}"
shm="${TMPDIR_SHM:-/dev/shm}"
work="$(mktemp -d "$shm/velmora-batch.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out"
for i in $(seq 1 "$copies"); do
  for rip in "$rips"/*.gym "$rips"/*.vgm "$rips"/*.vgz; do
    [ -e "$rip" ] && cp "$rip" "$work/in/${i}_$(basename "$rip")"
  done
done
inputs=$(ls "$work/in" | wc -l)
processors=$(nproc)

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# seconds JOBS: the median wall time of three runs of the whole batch.
seconds() {
  times=""
  for round in 1 2 3; do
    rm -f "$work/out"/*
    start=$(date +%s%N)
    # shellcheck disable=SC2086
    "$build/cli/velmora-convert" -j "$1" $options --output-dir "$work/out" "$work/in"/* >/dev/null 2>&1
    end=$(date +%s%N)
    times="$times $(( (end - start) / 1000 ))e-6"
  done
  echo "$times" | median
}

# copied: the median wall time of three copies of the inputs with cp -r.
copied() {
  times=""
  for round in 1 2 3; do
    rm -rf "$work/copy"
    start=$(date +%s%N)
    cp -r "$work/in" "$work/copy"
    end=$(date +%s%N)
    times="$times $(( (end - start) / 1000 ))e-6"
  done
  rm -rf "$work/copy"
  echo "$times" | median
}

one=$(seconds 1)
eight=$(seconds 8)
all=$(seconds "$processors")
copy=$(copied)
awk -v n="$inputs" -v p="$processors" -v one="$one" -v eight="$eight" -v all="$all" -v copy="$copy" -v options="$options" 'BEGIN {
  printf "%d inputs on a tmpfs, %d processors%s\n", n, p, options == "" ? "" : ", " options
  printf "  -j 1: %.3f s\n  -j 8: %.3f s (%.1f times as fast; target at least 6)\n", one, eight, one / eight
  printf "  -j %d: %.3f s (%.1f times as fast; target faster than -j 8)\n", p, all, one / all
  printf "  cp -r: %.3f s; -j %d takes %.2f times as long\n", copy, p, all / copy
  exit (one / eight >= 6 && all <= eight) ? 0 : 1
}'
