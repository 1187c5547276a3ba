#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (ASan + UBSan) into
# build-fuzz/ and runs each for SECONDS (default 60) on its seeds and the
# corpus it has grown in build-fuzz/corpus/. A crash stops the script with the
# input that caused it in build-fuzz/crashes/. Skipped, with a note and exit
# code 0, where clang or its libFuzzer runtime is missing (under CI, CI=true,
# that fails instead).
#
#   bash scripts/fuzz.sh [SECONDS]
#   bash scripts/fuzz.sh --configure | --build    only that step (scripts/test.sh
#                                                 builds beside the other trees)
set -euo pipefail
cd "$(dirname "$0")/.."
step=all
case "${1:-}" in
    --configure) step=configure; shift ;;
    --build) step=build; shift ;;
esac
seconds=${1:-60}
[[ "$seconds" =~ ^[0-9]+$ ]] && (( seconds > 0 )) || { echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2; }

skip() {
    if [[ "${CI:-}" == "true" ]]; then
        echo "fuzz: $1, and under CI nothing may be missing (scripts/install-deps.sh)" >&2
        exit 1
    fi
    echo "fuzz: skipped, $1"
    exit 0
}

clangxx=$(command -v clang++ || true)
[[ -n "$clangxx" ]] || skip "clang++ is not installed (scripts/install-deps.sh installs it)"
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' > "$probe/probe.cpp"
"$clangxx" -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null ||
    skip "clang++ has no libFuzzer runtime (libclang-rt-14-dev)"

targets=(fuzz_data_files fuzz_module fuzz_options fuzz_config)
mkdir -p build-fuzz
build_log=build-fuzz/build.log
if [[ $step != build ]]; then
    cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER="$clangxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DRAYDEMO_FUZZ=ON -DRAYDEMO_TESTS=OFF -DRAYDEMO_BENCH=OFF -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF \
          > "$build_log" 2>&1 \
        || { cat "$build_log"; exit 1; }
fi
[[ $step == configure ]] && exit 0
# Within a make jobserver (scripts/test.sh) the build takes its jobs from there.
parallel=(-j"${RAYDEMO_JOBS:-$(nproc)}")
[[ "${MAKEFLAGS:-}" == *jobserver* ]] && parallel=()
cmake --build build-fuzz "${parallel[@]}" --target "${targets[@]}" make_fuzz_seeds >> "$build_log" 2>&1 \
    || { tail -50 "$build_log"; exit 1; }
[[ $step == build ]] && exit 0

rm -rf build-fuzz/seeds
build-fuzz/fuzz/make_fuzz_seeds build-fuzz/seeds
mkdir -p build-fuzz/crashes
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1
# The targets run side by side, one core each.
pids=()
for target in "${targets[@]}"; do
    name=${target#fuzz_}
    corpus=build-fuzz/corpus/$name
    mkdir -p "$corpus"
    echo "== $target for $seconds s"
    # Long inputs where length matters: many and long arguments, long lines of settings.
    extra=()
    [[ $target == fuzz_options ]] && extra=(-max_len=8192 -len_control=0)
    [[ $target == fuzz_config ]] && extra=(-max_len=65536 -len_control=0)
    build-fuzz/fuzz/$target -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 "${extra[@]}" \
        -artifact_prefix=build-fuzz/crashes/"$name"- "$corpus" build-fuzz/seeds/"$name" > build-fuzz/$target.log 2>&1 &
    pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    log=build-fuzz/$target.log
    if ! wait "${pids[$i]}"; then
        tail -60 "$log"
        echo "fuzz: $target failed; the input is in build-fuzz/crashes/"
        failed=1
        continue
    fi
    echo "-- $target"
    grep -E '^(#[0-9]+.*(DONE|pulse)|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" | tail -3
done
(( failed == 0 )) || exit 1
echo "fuzz: every target ran $seconds s without a fault"
