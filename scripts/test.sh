#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: an optimised
# build and an AddressSanitizer + UndefinedBehaviorSanitizer build. Tests that
# need a display (label "gl") run under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
status=0
failed=""
# A long log is often read from its end: every suite's failures are named
# again there.
note_failures() {
  local dir=$1 suite=$2
  status=1
  local log="$dir/Testing/Temporary/LastTestsFailed.log"
  if [ -f "$log" ]; then
    failed+=$(sed "s|^|  $dir $suite: |" "$log")$'\n'
  else
    failed+="  $dir $suite: (no list)"$'\n'
  fi
}
# A compiler cache kept in the machine's own folder: a later run on the same
# machine (a fresh clone in another folder, hence the base folder) compiles
# only what changed.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# Each step's wall time, named again at the end: where a slow run went.
phases=""
phase_start=$SECONDS
phase_done() {
  phases+="  $1: $((SECONDS - phase_start)) s"$'\n'
  phase_start=$SECONDS
}
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@"
  cmake --build "$dir" -j "$jobs"
  phase_done "$dir build"
  (cd "$dir" && ctest -LE gl -j "$jobs" --output-on-failure --timeout 600) || note_failures "$dir" unit
  phase_done "$dir unit tests"
  # -noreset: the program opens the display twice (once to read the modes,
  # once for its window); a server that resets when its last client leaves
  # turns the second connection away, and the program then has no window.
  (cd "$dir" && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest -L gl -j "$jobs" --output-on-failure --timeout 600) || note_failures "$dir" gl
  phase_done "$dir gl tests"
}
run_suite build -DCMAKE_BUILD_TYPE=Release -DZT_BUILD_TESTS=ON -DZT_BUILD_BENCH=ON
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The sanitizer build takes the optimised build's learned racing lines
# rather than riding the learning races again at a fraction of the speed.
# Its objects carry debug information, which names the folder they were
# built in: ccache then keys each object on that folder too, and a fresh
# clone elsewhere would compile the whole build again. Naming the clone "."
# in the debug information makes the objects the same wherever it lies.
# Line tables (-g1) are all a sanitizer's report needs to name a file and
# line; full debug information made the build a third slower to compile.
prefix_map="-fdebug-prefix-map=$PWD=."
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DZT_SANITIZE=ON -DZT_BUILD_TESTS=ON -DZT_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-O1 $prefix_map" -DCMAKE_C_FLAGS="$prefix_map" \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
  -DZT_LINES_FROM="$PWD/build/data"
printf 'Time taken (%d s in all):\n%s' "$SECONDS" "$phases"
if [ $status -ne 0 ]; then printf 'Some tests failed:\n%s' "$failed"; fi
exit $status
