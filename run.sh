#!/bin/sh
# Builds velmora (installing what is missing) and converts the demo song.
set -eu
cd "$(dirname "$0")"
tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_GUI=OFF >/dev/null
cmake --build build -j"$(nproc)" --target velmora-convert make-demo-gym
mkdir -p out
build/tools/make-demo-gym out/demo.gym
build/cli/velmora-convert --force out/demo.gym
echo "The MIDI file is out/demo.mid"
