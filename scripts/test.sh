#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh pulseaudio pulseaudio-utils libpulsedsp x11-apps imagemagick bc vorbis-tools
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
# The scene-file tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORV_SANITIZE=ON -DKORV_BENCH=OFF -DKORV_DATA=OFF
san_targets=$(cd build-san && ninja -t targets all | grep -oE '^test_scene[a-z_0-9]*:' | tr -d ':' | sort -u | tr '\n' ' ' || true)
if [ -n "$san_targets" ]; then
  # shellcheck disable=SC2086
  cmake --build build-san -j "$jobs" --target $san_targets
fi
xvfb-run -a -s "-screen 0 1024x768x24" ctest --test-dir build --output-on-failure -j "$jobs" --timeout 900
if [ -n "$san_targets" ]; then
  ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s "-screen 0 1024x768x24" \
    ctest --test-dir build-san --output-on-failure -j "$jobs" -L 'test_scene' --timeout 900
fi
# The Windows program: cross-built with MinGW-w64, its tests run under wine (each GUI
# test starts its own X screen and sound server) and play the data set of build/.
bash scripts/build-windows.sh build-windows build
ctest --test-dir build-windows --output-on-failure -j "$jobs" --timeout 900
