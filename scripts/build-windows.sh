#!/usr/bin/env bash
# Cross-builds the Windows program demo_windows, its bass.dll and z.dll with MinGW-w64.
# zlib, libogg and libvorbis are built from Debian's source packages into a prefix
# inside the build tree; the sources and the prefix stay there between builds.
# Usage: build-windows.sh [build dir, default build-windows] [Linux build dir, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$(realpath -m "${1:-build-windows}")
LINUX_BUILD=$(realpath -m "${2:-build}")
bash scripts/install-windows-deps.sh
jobs=$(nproc)
TRIPLE=x86_64-w64-mingw32
CC=$TRIPLE-gcc-posix
DEPS=$BUILD/deps
PREFIX=$DEPS/prefix
TOOLCHAIN=$ROOT/cmake/mingw-w64.cmake
mkdir -p "$DEPS/src" "$PREFIX/bin" "$PREFIX/lib" "$PREFIX/include"

# One source package, unpacked once into deps/src; prints its directory.
source_dir() {
  local pkg="$1"
  local dir
  dir=$(find "$DEPS/src" -maxdepth 1 -type d -name "$pkg-[0-9]*" | head -n 1)
  if [ -z "$dir" ]; then
    (cd "$DEPS/src" && apt-get source -qq "$pkg" >/dev/null 2>&1 ||
      { echo "apt-get source $pkg failed" >&2; exit 1; })
    dir=$(find "$DEPS/src" -maxdepth 1 -type d -name "$pkg-[0-9]*" | head -n 1)
  fi
  [ -n "$dir" ] || { echo "no source of $pkg" >&2; exit 1; }
  echo "$dir"
}

# zlib as z.dll with its import library; the C calling convention is the only one on x64.
if [ ! -f "$PREFIX/bin/z.dll" ]; then
  zsrc=$(source_dir zlib)
  zobj=$DEPS/zlib-obj
  mkdir -p "$zobj"
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast \
    inflate inftrees trees uncompr zutil; do
    $CC -O2 -c "$zsrc/$f.c" -o "$zobj/$f.o"
  done
  $CC -shared -o "$PREFIX/bin/z.dll" "$zobj"/*.o -Wl,--out-implib,"$PREFIX/lib/libz.dll.a" \
    -static-libgcc
  cp "$zsrc/zlib.h" "$zsrc/zconf.h" "$PREFIX/include/"
fi

# libogg and libvorbis (with vorbisfile and vorbisenc) as static libraries.
cmake_dep() {
  local pkg="$1"; shift
  [ -f "$DEPS/$pkg.done" ] && return 0
  local src
  src=$(source_dir "$pkg")
  cmake -S "$src" -B "$DEPS/$pkg-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_FIND_ROOT_PATH="$PREFIX;/usr/$TRIPLE" \
    -DBUILD_TESTING=OFF -DINSTALL_DOCS=OFF "$@" >"$DEPS/$pkg.log" 2>&1 ||
    { cat "$DEPS/$pkg.log"; exit 1; }
  cmake --build "$DEPS/$pkg-build" -j "$jobs" --target install >>"$DEPS/$pkg.log" 2>&1 ||
    { tail -50 "$DEPS/$pkg.log"; exit 1; }
  touch "$DEPS/$pkg.done"
}
cmake_dep libogg
cmake_dep libvorbis -DOGG_INCLUDE_DIR="$PREFIX/include" -DOGG_LIBRARY="$PREFIX/lib/libogg.a"

cmake -S windows -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORV_WIN_DEPS="$PREFIX" \
  -DKORV_LINUX_BUILD="$LINUX_BUILD" >/dev/null
cmake --build "$BUILD" -j "$jobs"
