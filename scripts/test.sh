#!/usr/bin/env bash
# Installs what is missing, then builds side by side, sharing the machine's
# cores through one make jobserver:
#   build/       a release: the program, every test, the benchmarks
#   build-asan/  the program and the tests with AddressSanitizer +
#                UndefinedBehaviorSanitizer
#   build-tsan/  the tests that run threads, and the program, with
#                ThreadSanitizer
#   build-fuzz/  the libFuzzer targets (clang; scripts/fuzz.sh)
#   build-web/   the show in WebAssembly (emscripten; scripts/web.sh)
# and runs every test in the first two, window tests included, the threaded
# ones under ThreadSanitizer, one offline run of the whole show under the
# sanitizers, the web build's tests in headless Chromium, and each fuzz target
# for a few seconds.
# Each stage says how long it took; RAYDEMO_JOBS caps the jobs (default: one
# a core). Under CI (CI=true) warnings are errors, and a test whose tool is
# missing fails instead of skipping.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
stage_name=""
stage() {
    [[ -z "$stage_name" ]] || echo "-- $stage_name: $((SECONDS - stage_start)) s"
    stage_name=$1
    stage_start=$SECONDS
    [[ -z "$stage_name" ]] || echo "== $stage_name"
}

stage "packages (scripts/install-deps.sh)"
bash scripts/install-deps.sh
jobs=${RAYDEMO_JOBS:-$(nproc)}  # e.g. RAYDEMO_JOBS=6 on a shared machine

stage "configure"
mkdir -p build build-asan build-tsan
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > build/configure.log 2>&1 &
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAYDEMO_SANITIZE=ON -DRAYDEMO_BENCH=OFF \
    > build-asan/configure.log 2>&1 &
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAYDEMO_TSAN=ON -DRAYDEMO_BENCH=OFF \
    > build-tsan/configure.log 2>&1 &
bash scripts/fuzz.sh --configure &
for job in $(jobs -p); do
    wait "$job" || { cat build*/configure.log; exit 1; }
done

stage "build (release, ASan + UBSan, TSan, fuzz targets, web)"
# One pool of $jobs jobs for all the builds; each build's output comes whole
# when it ends. Another build tree: configure it above, build it here. The web
# build takes its data files from the release tree, so it waits for it.
make -j"$jobs" --output-sync=recurse -f - all <<'EOF'
.RECIPEPREFIX = >
.PHONY: all release asan tsan fuzz web
all: release asan tsan fuzz web
release: ; +cmake --build build
asan: ; +cmake --build build-asan
tsan: ; +cmake --build build-tsan --target test_frame_dump test_render_sameness test_show_state test_window_e2e \
>    test_worker_pool
fuzz: ; +bash scripts/fuzz.sh --build
web: release ; +bash scripts/web.sh
EOF

# The test runs go side by side: together they keep only a few cores busy,
# and each lasts about as long as its longest test. Another run: a function
# below, and its name in `runs`.
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:exitcode=99
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=99
# The window tests drive X11 and SDL's video back end too; what those
# libraries keep until exit is named in the suppressions file.
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

release_tests() { ctest --test-dir build --output-on-failure -j"$jobs"; }
sanitizer_tests() { ctest --test-dir build-asan --output-on-failure -j"$jobs"; }
# All 801 frames of the show offline, every 50th written.
sanitizer_whole_show() {
    mkdir -p "$logs/show/data" "$logs/show/frames"
    cp build-asan/data/* "$logs/show/data/"
    build-asan/raydemo --rows 0:1600:2 --data "$logs/show/data" --dump "$logs/show/frames" --every 50
    local count
    count=$(find "$logs/show/frames" -name 'frame_*.png' | wc -l)
    echo "offline run wrote $count frames"
    (( count == 17 )) && [[ -f "$logs/show/frames/frame_00800.png" ]]
}
# The frame pipeline and frames split into bands at the design's size
# (RenderSameness, but for the other sizes, which take minutes there and share
# the threads' code), two shows on two threads (ShowState), the PNG queue
# across size changes (FrameDump), the worker pool's jobs and flags
# (WorkerPool), and a live dump of a window that changes size (the program
# itself, built with TSan too).
thread_sanitizer_tests() {
    TSAN_OPTIONS=halt_on_error=1:exitcode=66:suppressions=$PWD/tests/sanitizer/tsan.supp \
        ctest --test-dir build-tsan --output-on-failure -j"$jobs" \
        -R '^(FrameDump|ShowState|WorkerPool)\.|^RenderSameness\.(EveryWay|ALooped)|^WindowEndToEnd\.ADumpOfAWindow'
}
fuzz_targets() { bash scripts/fuzz.sh 5; }
web_tests() { bash scripts/web.sh --test; }

stage "tests: release, ASan + UBSan, the whole show under them, TSan, web, fuzz targets 5 s each"
runs=(release_tests sanitizer_tests sanitizer_whole_show thread_sanitizer_tests web_tests fuzz_targets)
pids=()
for run in "${runs[@]}"; do
    (
        start=$SECONDS
        trap 'echo "-- $run: $((SECONDS - start)) s"' EXIT
        "$run"
    ) > "$logs/$run.log" 2>&1 &
    pids+=($!)
done
failed=()
for i in "${!runs[@]}"; do
    wait "${pids[$i]}" || failed+=("${runs[$i]}")
    echo "== ${runs[$i]}"
    cat "$logs/${runs[$i]}.log"
done
stage ""
if (( ${#failed[@]} )); then
    echo "test.sh: FAILED: ${failed[*]}"
    exit 1
fi
echo "test.sh: every stage passed in $((SECONDS - started)) s"
