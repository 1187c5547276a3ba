#!/usr/bin/env bash
# Installs what is missing, builds a release and runs every test, then builds
# the tests and the program with AddressSanitizer + UndefinedBehaviorSanitizer
# and runs them all again, window tests included, with one offline run of the
# whole show; then the tests that run threads with ThreadSanitizer; last, each
# fuzz target for a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc); (( jobs > 8 )) && jobs=8

echo "== release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== sanitizer build (ASan + UBSan) and tests"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAYDEMO_SANITIZE=ON -DRAYDEMO_BENCH=OFF
cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:exitcode=99
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=99
# The window tests drive X11 and SDL's video back end too; what those
# libraries keep until exit is named in the suppressions file.
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0
ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== sanitizer offline run of the whole show (all 801 frames, every 50th written)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/frames"
cp build-asan/data/* "$work/data/"
build-asan/raydemo --rows 0:1600:2 --data "$work/data" --dump "$work/frames" --every 50
count=$(find "$work/frames" -name 'frame_*.png' | wc -l)
echo "offline run wrote $count frames"
(( count == 17 )) && [[ -f "$work/frames/frame_00800.png" ]]

echo "== ThreadSanitizer build: the tests that run threads"
# The frame pipeline and frames split into bands at the design's size
# (RenderSameness, but for the other sizes, which take minutes here and share
# the threads' code), two shows on two threads (ShowState), the PNG queue
# across size changes (FrameDump), and a live dump of a window that changes
# size (the program itself, built with TSan too).
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAYDEMO_TSAN=ON -DRAYDEMO_BENCH=OFF
cmake --build build-tsan -j"$jobs" --target test_frame_dump test_render_sameness test_show_state test_window_e2e
TSAN_OPTIONS=halt_on_error=1:exitcode=66:suppressions=$PWD/tests/sanitizer/tsan.supp ctest --test-dir build-tsan --output-on-failure -j"$jobs" \
    -R '^(FrameDump|ShowState)\.|^RenderSameness\.(EveryWay|ALooped)|^WindowEndToEnd\.ADumpOfAWindow'

echo "== fuzz targets, 5 s each (skipped without clang)"
bash scripts/fuzz.sh 5
