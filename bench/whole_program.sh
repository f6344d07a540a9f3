#!/bin/sh
# Converts two large logs with velmora-convert and, in the same run, copies
# each with cp as the floor: a song's traffic made up to the mix real rips
# show, and the real rips of ../shared/corpus repeated to the same size.
# Prints the mix of each, how many pieces were scanned again, the time ratio
# and throughput (medians of five runs) and the peak memory against the targets.
#   bench/whole_program.sh [BUILD_DIR] [MIB] [CONVERTER OPTIONS...]
# for example: bench/whole_program.sh build-release 300 --sample-drums
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build-release}"
mib="${2:-300}"
shift 2 2>/dev/null || shift $#
options="$*"
rips="${VELMORA_RIPS:-$here/../../shared/corpus}"
work="$(mktemp -d "${TMPDIR:-/tmp}/velmora-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Prints the wall time in seconds and the peak resident memory in KiB of one command.
seconds() {
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/time" "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 ))e-6 $(cat "$work/time")" | awk '{ printf "%.4f %d\n", $1, $2 }'
}

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# measure NAME LOG: five rounds of copy and conversion, then the report.
measure() {
  name=$1
  log=$2
  input_bytes=$(stat -c %s "$log")
  cat "$log" >/dev/null  # both runs start from the page cache
  copies=""
  converts=""
  peak_kib=0
  for round in 1 2 3 4 5; do
    rm -f "$work/copy.gym" "$work/out.mid"
    copies="$copies $(seconds cp "$log" "$work/copy.gym" | cut -d' ' -f1)"
    # shellcheck disable=SC2086 # the options are words
    set -- $(seconds "$build/cli/velmora-convert" $options -o "$work/out.mid" "$log")
    converts="$converts $1"
    [ "$2" -gt "$peak_kib" ] && peak_kib=$2
  done
  output_bytes=$(stat -c %s "$work/out.mid")
  # shellcheck disable=SC2086 # the options are words
  [ -x "$build/bench/piece-rescans" ] && echo "  scan in pieces: $("$build/bench/piece-rescans" "$log" $options)"
  copy=$(echo "$copies" | median)
  convert=$(echo "$converts" | median)
  awk -v name="$name" -v copy="$copy" -v convert="$convert" -v in_b="$input_bytes" -v out_b="$output_bytes" \
      -v peak_kib="$peak_kib" -v options="$options" 'BEGIN {
    mib = 1048576
    if (copy < 0.01) copy = 0.01
    ratio = convert / copy
    limit = (in_b + out_b) / mib + 16
    peak = peak_kib / 1024
    printf "%s: input %.0f MiB, output %.1f MiB%s\n", name, in_b / mib, out_b / mib, options == "" ? "" : ", with " options
    printf "  time ratio, conversion / copy: %.2f (%.3f s / %.3f s, medians of 5; target at most 1.5)\n", ratio, convert, copy
    printf "  throughput: %.0f MiB/s of input\n", in_b / mib / (convert > 0 ? convert : 0.01)
    printf "  peak resident memory: %.1f MiB (target at most input + output + 16 = %.1f MiB)\n", peak, limit
    exit (ratio <= 1.5 && peak <= limit) ? 0 : 1
  }'
}

status=0
printf "song traffic, made up: "
"$build/bench/make-large-log" "$work/made.gym" "$mib"
measure "made-up song traffic" "$work/made.gym" || status=1
rm -f "$work/made.gym"
if [ -d "$rips" ]; then
  printf "real rips of %s: " "$rips"
  "$build/bench/make-large-log" "$work/real.gym" "$mib" "$rips"
  measure "real rips, repeated" "$work/real.gym" || status=1
else
  echo "no folder of real rips at $rips (set VELMORA_RIPS)"
fi
exit $status
