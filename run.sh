#!/bin/sh
# Builds velmora (installing what is missing) and opens its window.
set -eu
cd "$(dirname "$0")"
tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target velmora velmora-convert make-demo-gym
mkdir -p out
[ -e out/demo.gym ] || build/tools/make-demo-gym out/demo.gym
echo "velmora is starting; a demo song to convert is in out/demo.gym"
exec build/app/velmora
