#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh pulseaudio pulseaudio-utils libpulsedsp x11-apps x11-utils imagemagick bc vorbis-tools
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
# Software GL under Xvfb: see mesa-env.sh.
export KORV_SOFTWARE_GL=1
# shellcheck source=scripts/mesa-env.sh
source scripts/mesa-env.sh
xvfb-run -a -s "-screen 0 1024x768x24" ctest --test-dir build --output-on-failure -j "$jobs" --timeout 900
# The test programs again under AddressSanitizer and UndefinedBehaviorSanitizer (the
# whole-show runs and the tests that load the whole data set run in the normal build
# only; the audio tests play the normal build's music).
cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORV_SANITIZE=ON -DKORV_BENCH=OFF -DKORV_DATA=OFF \
  -DKORV_DATA_DIR="$PWD/build/data"
cmake --build build-san -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s "-screen 0 1024x768x24" \
  ctest --test-dir build-san --output-on-failure -j "$jobs" --timeout 900 -LE shell \
  -E '^(DataSet|DataMusic|DataFrames|Loading)\.'
# The readers under libFuzzer: every kept corpus file replayed through its target, then
# each target fuzzed for 30 s; any finding fails.
bash scripts/fuzz.sh ci
# The Windows program: cross-built with MinGW-w64, its tests run under wine (each GUI
# test starts its own X screen and sound server) and play the data set of build/.
bash scripts/build-windows.sh build-windows build
ctest --test-dir build-windows --output-on-failure -j "$jobs" --timeout 900
