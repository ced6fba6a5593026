#!/usr/bin/env bash
# A long fuzz run of one target, outside CI: builds the fuzz targets with
# optimisation (ASan+UBSan still on; about three times as many inputs a
# second as the Debug tree ctest uses) and runs the target from its seeds
# until it has run the given number of inputs, at the lowest priority.
#
#   scripts/fuzz-long.sh TARGET [RUNS] [WORK_FOLDER]
#
# RUNS defaults to 10,000,000. TG_FUZZ_WORKERS=N (default 1) makes it one run
# over N processes (libFuzzer's fork mode: the workers share the corpus and
# the count is of all their inputs), for the slower targets. Every target but
# deflate is built without coverage of the code listed in
# tests/fuzz/coverage_ignore.txt (the sanitizers stay on there), which doubles
# the screenshot target's pace.
# The work folder (default /dev/shm/tg-fuzz) holds the builds, the corpus the
# run grows, the target's home, the log (TARGET.log) and any crash input
# (crash-TARGET-*); the last line of runs.txt there says how the run ended.
# An input that finds a fault joins tests/fuzz/corpus/TARGET once it is fixed,
# so that CI replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz-long.sh TARGET [RUNS] [WORK_FOLDER]}
runs=${2:-10000000}
work=${3:-/dev/shm/tg-fuzz}
source=$PWD

mkdir -p "$work/bin"
if [ ! -x "$work/bin/${target}_fuzz" ]; then
  build=$work/build
  flags="-O2 -g"
  if [ "$target" != deflate ]; then
    build=$work/build-focused
    flags="$flags -fsanitize-coverage-ignorelist=$source/tests/fuzz/coverage_ignore.txt"
  fi
  cmake --preset linux-fuzz -B "$build" -DCMAKE_CXX_FLAGS_DEBUG="$flags" -DCMAKE_C_FLAGS_DEBUG="$flags" >/dev/null
  cmake --build "$build" -j"$(nproc)" --target "${target}_fuzz" >/dev/null
  # A copy, so that later builds in the work folder do not change a running binary.
  cp "$build/tests/fuzz/${target}_fuzz" "$work/bin/"
fi

mkdir -p "$work/$target"
cd "$work"
start=$(date +%s)
status=0
workers=${TG_FUZZ_WORKERS:-1}
fork=()
if [ "$workers" -gt 1 ]; then fork=(-fork="$workers"); fi
nice -n 19 "bin/${target}_fuzz" "${fork[@]}" -runs="$runs" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix="$work/crash-$target-" "$target" "$source/tests/fuzz/corpus/$target" >"$target.log" 2>&1 ||
  status=$?
echo "$target runs=$runs workers=$workers exit $status in $(($(date +%s) - start)) s ($(git -C "$source" rev-parse --short HEAD))" >>runs.txt
exit $status
