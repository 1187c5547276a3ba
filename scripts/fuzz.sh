#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (ASan + UBSan) into
# build-fuzz/ and runs each for SECONDS (default 60) on its seeds and the
# corpus it has grown in build-fuzz/corpus/. A crash stops the script with the
# input that caused it in build-fuzz/crashes/. Skipped, with a note and exit
# code 0, where clang or its libFuzzer runtime is missing.
#
#   bash scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[[ "$seconds" =~ ^[0-9]+$ ]] && (( seconds > 0 )) || { echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2; }

clangxx=$(command -v clang++ || true)
if [[ -z "$clangxx" ]]; then
    echo "fuzz: skipped, clang++ is not installed (scripts/install-deps.sh installs it)"
    exit 0
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' > "$probe/probe.cpp"
if ! "$clangxx" -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
    echo "fuzz: skipped, clang++ has no libFuzzer runtime (libclang-rt-14-dev)"
    exit 0
fi

jobs=$(nproc); (( jobs > 8 )) && jobs=8
targets=(fuzz_data_files fuzz_module fuzz_options fuzz_config)
mkdir -p build-fuzz
build_log=build-fuzz/build.log
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER="$clangxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DRAYDEMO_FUZZ=ON -DRAYDEMO_TESTS=OFF -DRAYDEMO_BENCH=OFF -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF \
      > "$build_log" 2>&1 \
    || { cat "$build_log"; exit 1; }
cmake --build build-fuzz -j"$jobs" --target "${targets[@]}" make_fuzz_seeds >> "$build_log" 2>&1 \
    || { tail -50 "$build_log"; exit 1; }

rm -rf build-fuzz/seeds
build-fuzz/fuzz/make_fuzz_seeds build-fuzz/seeds
mkdir -p build-fuzz/crashes
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1
for target in "${targets[@]}"; do
    name=${target#fuzz_}
    corpus=build-fuzz/corpus/$name
    mkdir -p "$corpus"
    log=build-fuzz/$target.log
    echo "== $target for $seconds s"
    # Long inputs where length matters: many and long arguments, long lines of settings.
    extra=()
    [[ $target == fuzz_options ]] && extra=(-max_len=8192 -len_control=0)
    [[ $target == fuzz_config ]] && extra=(-max_len=65536 -len_control=0)
    if ! build-fuzz/fuzz/$target -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 "${extra[@]}" \
            -artifact_prefix=build-fuzz/crashes/"$name"- "$corpus" build-fuzz/seeds/"$name" > "$log" 2>&1; then
        tail -60 "$log"
        echo "fuzz: $target failed; the input is in build-fuzz/crashes/"
        exit 1
    fi
    grep -E '^(#[0-9]+.*(DONE|pulse)|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" | tail -3
done
echo "fuzz: every target ran $seconds s without a fault"
