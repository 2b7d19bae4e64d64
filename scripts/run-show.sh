#!/usr/bin/env bash
# Installs what is missing, builds (the build also makes the data set) and plays the
# show full screen on the user's display from build/, where the data set is.
# Arguments go to the program: scripts/run-show.sh -bmark
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh libpulsedsp
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
cd build
if [ ! -d data ]; then
  echo "build/data is missing: the build did not make the data set" >&2
  exit 1
fi

# The program writes to the OSS device /dev/dsp. Without one, a PulseAudio or
# PipeWire server can take the sound through its OSS wrapper library. Debian's
# padsp script mis-expands that library's path, so it is preloaded directly.
sound_server() {
  if command -v pactl >/dev/null 2>&1; then
    pactl info >/dev/null 2>&1 && return 0
  fi
  [ -S "${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/pulse/native" ]
}
if [ ! -e /dev/dsp ] && sound_server; then
  dsp_lib=$(ls /usr/lib/*/pulseaudio/libpulsedsp.so /usr/lib/pulseaudio/libpulsedsp.so 2>/dev/null | head -n 1 || true)
  if [ -n "$dsp_lib" ]; then
    export LD_PRELOAD="${LD_PRELOAD:+$LD_PRELOAD }$dsp_lib"
  fi
fi
# Otherwise the show runs silent and says "No music".
# shellcheck source=scripts/mesa-env.sh
source ../scripts/mesa-env.sh
exec ./demo_linux "$@"
