#!/usr/bin/env bash
# Installs what is missing, builds (the build also makes the data set) and plays the show.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
if [ -x build/demo_linux ]; then
  cd build
  exec ./demo_linux "$@"
fi
