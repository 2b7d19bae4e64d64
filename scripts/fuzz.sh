#!/usr/bin/env bash
# The libFuzzer targets of the readers (fuzz/), built with clang in build-fuzz/
# (FUZZ_BUILD names another folder).
#
#   fuzz.sh [SECONDS] [TARGET]  fuzzes TARGET (default: every target, side by side)
#                               for SECONDS (default 600) with FUZZ_WORKERS processes
#                               each (default 2), starting from its kept corpus, then
#                               minimises the corpus (-merge=1) into fuzz/corpus/TARGET.
#   fuzz.sh merge [TARGET]      only minimises the corpus, from it and what earlier
#                               sessions left in build-fuzz/work/TARGET.
#   fuzz.sh ci                  replays every kept corpus file through its target, the
#                               scene corpus again under a memory cgroup (below), then
#                               fuzzes each target for FUZZ_CI_SECONDS (default 30) in a
#                               scratch copy; the tree is not changed.
#   fuzz.sh real-memory         only the replay of the scene corpus under a memory cgroup.
# Inputs that found a fault are kept in the corpus as crash-<what>.<ext>; a merge
# never drops them, nor the hand-made seeds (any name that is not a SHA-1). Any
# finding (crash, leak, timeout, out of memory) ends the script with exit code 1;
# its input is in build-fuzz/findings/TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh clang libclang-rt-dev time

TARGETS=(scene ife config)
[ -f fuzz/fuzz_bass.cpp ] && TARGETS+=(bass)
BUILD=${FUZZ_BUILD:-build-fuzz}
WORKERS=${FUZZ_WORKERS:-2}
# A unit slower than this, or a process above this memory, is a finding too.
OPTIONS=(-timeout=25 -rss_limit_mb=2560 -malloc_limit_mb=2560 -print_final_stats=1)
# A smaller quarantine than the sanitizer's 256 MB keeps several processes within memory.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64}
max_len() { case "$1" in scene) echo 65536 ;; *) echo 8192 ;; esac; }

build() {
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORV_FUZZ=ON >/dev/null
  cmake --build "$BUILD" -j "$(nproc)"
}

# Every file of the kept corpus once, in order: the regression inputs included.
replay() {
  local t=$1
  echo "replaying fuzz/corpus/$t ($(ls "fuzz/corpus/$t" | wc -l) files)"
  "$BUILD/fuzz/fuzz_$t" "${OPTIONS[@]}" -runs=0 "fuzz/corpus/$t" >"$BUILD/replay-$t.log" 2>&1 || {
    tail -50 "$BUILD/replay-$t.log"
    echo "fuzz: replaying the corpus of $t failed" >&2
    return 1
  }
}

# A memory cgroup of MB megabytes below the process's own (version 1, or version 2
# where the memory controller's own hierarchy is not mounted); prints its folder.
make_memory_cgroup() {
  local mb=$1 path point root limit fs
  path=$(awk -F: '$2 ~ /(^|,)memory(,|$)/ { print $3 }' /proc/self/cgroup)
  if [ -n "$path" ]; then
    fs=cgroup limit=memory.limit_in_bytes
  else
    path=$(awk -F: '$1 == "0" { print $3 }' /proc/self/cgroup)
    fs=cgroup2 limit=memory.max
  fi
  # mountinfo: id parent dev root point options... - type source superoptions
  read -r root point < <(awk -v fs="$fs" '{
      for (i = 7; i <= NF && $i != "-"; i++) {}
      if ($(i + 1) == fs && (fs == "cgroup2" || $(i + 3) ~ /(^|,)memory(,|$)/)) { print $4, $5; exit }
    }' /proc/self/mountinfo)
  [ -n "${point:-}" ] || return 1
  [ "$root" = / ] && root=
  local dir="$point${path#"$root"}"
  dir="${dir%/}/korv-fuzz-$$"
  [ "$fs" = cgroup2 ] && { echo +memory >"$(dirname "$dir")/cgroup.subtree_control" || return 1; }
  mkdir "$dir" || return 1
  echo $((mb << 20)) >"$dir/$limit" || { rmdir "$dir"; return 1; }
  echo "$dir"
}

# The scene corpus with the program's own memory test as the only bound on blocks
# (KORV_FUZZ_REAL_MEMORY: no quarter-gigabyte ceiling of the harness), in a memory
# cgroup of REAL_MEMORY_MB (default 1536) below the fuzzer's limits: a file that
# announces more than the process can have must end in the out-of-memory report, not
# in the kernel's OOM killer or the fuzzer's memory findings. Without a cgroup (root
# is needed) it fails.
real_memory_replay() {
  local mb=${REAL_MEMORY_MB:-1536} cg rc=0
  cg=$(make_memory_cgroup "$mb") || {
    echo "fuzz: no memory cgroup could be made for the real-memory replay" >&2
    return 1
  }
  echo "replaying fuzz/corpus/scene in a memory cgroup of $mb MB"
  (
    echo "$BASHPID" >"$cg/cgroup.procs"
    KORV_FUZZ_REAL_MEMORY=1 exec "$BUILD/fuzz/fuzz_scene" "${OPTIONS[@]}" -runs=0 fuzz/corpus/scene
  ) >"$BUILD/replay-scene-real-memory.log" 2>&1 || rc=1
  rmdir "$cg" 2>/dev/null || true
  if [ $rc -ne 0 ]; then
    tail -50 "$BUILD/replay-scene-real-memory.log"
    echo "fuzz: replaying the scene corpus in a memory cgroup failed" >&2
    return 1
  fi
}

# One session: WORK starts as a copy of the kept corpus and collects what is found.
session() {
  local t=$1 seconds=$2 work=$3 log=$4
  rm -rf "$BUILD/findings/$t"
  mkdir -p "$work" "$BUILD/findings/$t"
  cp -n "fuzz/corpus/$t"/* "$work"/ 2>/dev/null || true
  local fork=()
  # Long sessions go on past a finding (each one's input is kept) and count them.
  [ "$WORKERS" -gt 1 ] && fork=(-fork="$WORKERS" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  local dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  /usr/bin/time -o "$log.time" -f "%e s elapsed, %U s user, %S s system (with its workers)" \
    "$BUILD/fuzz/fuzz_$t" "${OPTIONS[@]}" "${fork[@]}" "${dict[@]}" -max_len="$(max_len "$t")" \
    -max_total_time="$seconds" -artifact_prefix="$BUILD/findings/$t/" "$work" >"$log" 2>&1
}

summary() {
  local t=$1 log=$2
  local last
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  echo "$t: ${last:-no status line}"
  [ -f "$log.time" ] && echo "$t: $(tail -1 "$log.time")"
}

# A session per target, side by side, each in WORKROOT/TARGET with its log as
# logs/PREFIXTARGET.log; false when any of them found a fault.
sessions() {
  local seconds=$1 workroot=$2 prefix=$3 pids=() failed=0 i t
  for t in "${TARGETS[@]}"; do
    session "$t" "$seconds" "$workroot/$t" "$BUILD/logs/$prefix$t.log" &
    pids+=($!)
  done
  for i in "${!TARGETS[@]}"; do
    t=${TARGETS[$i]}
    wait "${pids[$i]}" || failed=1
    # Slow units (over 10 s, under the timeout) are reported, not counted.
    ls "$BUILD/findings/$t" 2>/dev/null | grep '^slow-unit-' | sed "s|^|$t: slow: |" || true
    if [ -n "$(ls "$BUILD/findings/$t" 2>/dev/null | grep -v '^slow-unit-')" ]; then
      failed=1
      grep -E -A30 'ERROR|deadly signal|Test unit written' "$BUILD/logs/$prefix$t.log" | head -60
      echo "fuzz: $t found faults (inputs in $BUILD/findings/$t/)" >&2
    fi
    summary "$t" "$BUILD/logs/$prefix$t.log"
  done
  return $failed
}

# Minimise: the named inputs (hand-made seeds and crash-* regression inputs) stay as
# they are; of the rest and of what sessions found, only the inputs that add coverage
# to them are kept, named by their SHA-1 as libFuzzer names them. Inputs slower than
# a second are left out (the merge skips them as timeouts), so that replaying the
# corpus stays a matter of seconds.
SHA1_NAME='.*/[0-9a-f]{40}'
minimise() {
  local t=$1 merged named f
  merged=$(mktemp -d)
  mkdir -p "$BUILD/merge-skipped/$t"
  find "fuzz/corpus/$t" -maxdepth 1 -type f -regextype posix-extended ! -regex "$SHA1_NAME" -exec cp {} "$merged"/ \;
  named=$(ls "$merged")
  mkdir -p "$BUILD/work/$t"
  "$BUILD/fuzz/fuzz_$t" "${OPTIONS[@]}" -timeout=1 -artifact_prefix="$BUILD/merge-skipped/$t/" \
    -max_len="$(max_len "$t")" -merge=1 "$merged" \
    "fuzz/corpus/$t" "$BUILD/work/$t" >"$BUILD/logs/merge-$t.log" 2>&1
  find "fuzz/corpus/$t" -maxdepth 1 -type f -regextype posix-extended -regex "$SHA1_NAME" -delete
  for f in "$merged"/*; do
    grep -qxF "$(basename "$f")" <<<"$named" || cp "$f" "fuzz/corpus/$t"/
  done
  rm -rf "$merged"
  echo "$t: corpus now $(ls "fuzz/corpus/$t" | wc -l) files"
}

build
mkdir -p "$BUILD/logs"
if [ "${1:-}" = ci ]; then
  for t in "${TARGETS[@]}"; do replay "$t"; done
  real_memory_replay
  WORKERS=1
  rm -rf "$BUILD/ci-work"
  sessions "${FUZZ_CI_SECONDS:-30}" "$BUILD/ci-work" ci-
  exit $?
fi

if [ "${1:-}" = real-memory ]; then
  real_memory_replay
  exit $?
fi

if [ "${1:-}" = merge ]; then
  if [ -n "${2:-}" ]; then TARGETS=("$2"); fi
  for t in "${TARGETS[@]}"; do minimise "$t"; done
  exit 0
fi

seconds=${1:-600}
if [ -n "${2:-}" ]; then TARGETS=("$2"); fi
failed=0
sessions "$seconds" "$BUILD/work" "" || failed=1
for t in "${TARGETS[@]}"; do minimise "$t"; done
exit $failed
