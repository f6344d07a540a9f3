#!/bin/sh
# Converts a large realistic log with velmora-convert and, in the same run,
# copies it with cp as the floor; prints the time ratio, the throughput and
# the peak memory against the targets.
#   bench/whole_program.sh [BUILD_DIR] [MIB] [CONVERTER OPTIONS...]
# for example: bench/whole_program.sh build-release 300 --sample-drums
set -eu
build="${1:-build-release}"
mib="${2:-300}"
shift 2 2>/dev/null || shift $#
options="$*"
work="$(mktemp -d "${TMPDIR:-/tmp}/velmora-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

"$build/bench/make-large-log" "$work/large.gym" "$mib"
input_bytes=$(stat -c %s "$work/large.gym")
cat "$work/large.gym" >/dev/null  # both runs start from the page cache

# Prints the wall time in seconds and the peak resident memory in KiB of one command.
seconds() {
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/time" "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 ))e-6 $(cat "$work/time")" | awk '{ printf "%.4f %d\n", $1, $2 }'
}

best_copy=""
best_convert=""
peak_kib=0
for round in 1 2 3 4 5; do
  rm -f "$work/copy.gym" "$work/large.mid"
  copy=$(seconds cp "$work/large.gym" "$work/copy.gym" | cut -d' ' -f1)
  # shellcheck disable=SC2086 # the options are words
  set -- $(seconds "$build/cli/velmora-convert" $options "$work/large.gym")
  convert=$1
  [ "$2" -gt "$peak_kib" ] && peak_kib=$2
  best_copy=$(echo "$copy $best_copy" | awk '{ if ($2 == "" || $1 < $2) print $1; else print $2 }')
  best_convert=$(echo "$convert $best_convert" | awk '{ if ($2 == "" || $1 < $2) print $1; else print $2 }')
done
output_bytes=$(stat -c %s "$work/large.mid")

awk -v copy="$best_copy" -v convert="$best_convert" -v in_b="$input_bytes" -v out_b="$output_bytes" \
    -v peak_kib="$peak_kib" -v options="$options" 'BEGIN {
  mib = 1048576
  if (copy < 0.01) copy = 0.01
  ratio = convert / copy
  limit = (in_b + out_b) / mib + 16
  peak = peak_kib / 1024
  printf "input %.0f MiB, output %.1f MiB%s\n", in_b / mib, out_b / mib, options == "" ? "" : ", with " options
  printf "time ratio, conversion / copy: %.2f (%.2f s / %.2f s; target at most 2)\n", ratio, convert, copy
  printf "throughput: %.0f MiB/s of input\n", in_b / mib / (convert > 0 ? convert : 0.01)
  printf "peak resident memory: %.1f MiB (target at most input + output + 16 = %.1f MiB)\n", peak, limit
  exit (ratio <= 2 && peak <= limit) ? 0 : 1
}'
