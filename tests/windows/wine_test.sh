#!/usr/bin/env bash
# Runs one Windows test program under wine in a prefix of its own.
# Usage: wine_test.sh BUILD template | unit PROGRAM | pulse PROGRAM (with a sound server)
#        | x PROGRAM (with an X screen)
BUILD="$1"
source "$(dirname "$0")/wine_lib.sh"
case "$2" in
  template) wine_template; exit 0 ;;
  unit) ;;
  pulse) pulse_start ;;
  x) x_start ;;
  *) fail "unknown mode $2" ;;
esac
wine_prefix
cd "$(dirname "$3")"
wine "$3"
