#!/bin/sh
# What the song's own sound bank costs: each rip converted for sequencers
# with and without --soundfont, on every processor and on one, the wall
# time of each (the lowest of three runs) and the bank's size.
#   bench/sound_bank.sh BUILD [RIPS...]
set -eu
build="$1"
shift
[ "$#" -gt 0 ] || set -- "$(dirname "$0")"/../../shared/corpus/*.gym "$(dirname "$0")"/../../shared/corpus/*.vg?
convert="$build/cli/velmora-convert"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The lowest wall time of three runs of the command, in seconds.
fastest() {
  best=""
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    took=$(echo "$(date +%s.%N) - $start" | bc)
    if [ -z "$best" ] || [ "$(echo "$took < $best" | bc)" -eq 1 ]; then best=$took; fi
  done
  printf '%.3f' "$best"
}

printf '%-52s %9s %9s %9s %9s %9s\n' rip "all" "all+bank" "one" "one+bank" "bank KiB"
for rip in "$@"; do
  name=$(basename "$rip")
  all=$(fastest "$convert" --sequencer -f "$rip" -o "$work/song.mid")
  allBank=$(fastest "$convert" --sequencer --soundfont "$work/song.sf2" -f "$rip" -o "$work/song.mid")
  one=$(fastest taskset -c 0 "$convert" --sequencer -f "$rip" -o "$work/song.mid")
  oneBank=$(fastest taskset -c 0 "$convert" --sequencer --soundfont "$work/song.sf2" -f "$rip" -o "$work/song.mid")
  size=$(( $(stat -c %s "$work/song.sf2") / 1024 ))
  printf '%-52s %9s %9s %9s %9s %9s\n' "$name" "$all" "$allBank" "$one" "$oneBank" "$size"
done
