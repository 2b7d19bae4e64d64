#!/usr/bin/env bash
# Installs what the Windows program's cross build and its tests need: the MinGW-w64
# toolchain, wine, and Debian's source-package index (for libogg, libvorbis, zlib).
set -euo pipefail
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
src_list=/etc/apt/sources.list.d/debian-src.sources
if ! grep -rqs "^Types:.*deb-src" /etc/apt/sources.list.d/ /etc/apt/sources.list; then
  $SUDO tee "$src_list" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  $SUDO apt-get update -qq
fi
bash "$(dirname "$0")/install-deps.sh" g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
  binutils-mingw-w64-x86-64 mingw-w64-tools wine wine64 dpkg-dev xdotool x11-apps imagemagick \
  pulseaudio pulseaudio-utils googletest
