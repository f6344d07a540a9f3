#!/bin/sh
# Installs the Debian packages that building and testing velmora need, where missing.
set -eu

packages="build-essential cmake pkg-config libcli11-dev zlib1g-dev googletest libgtest-dev libbenchmark-dev
python3 python3-mido python3-pil python3-numpy libgme-dev"
case "${1:-}" in
  --tests) packages="$packages clang libclang-rt-14-dev xvfb xdotool imagemagick x11-utils time fonts-dejavu-core
    desktop-file-utils shared-mime-info fluidsynth fluid-soundfont-gm timidity freepats" ;;
esac
packages="$packages qt6-base-dev libgl-dev"

missing=""
for package in $packages; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
