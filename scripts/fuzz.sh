#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (ASan + UBSan) into
# build-fuzz/ and runs each for SECONDS (default 60) on its seeds and the
# corpus it has grown in build-fuzz/corpus/. A crash stops the script with the
# input that caused it in build-fuzz/crashes/. Skipped, with a note and exit
# code 0, where clang or its libFuzzer runtime is missing (under CI, CI=true,
# that fails instead).
#
# The module target links a libxmp built here with the fuzzer's coverage,
# so that it sees inside the decoder: from Debian's source package of the
# version installed, fetched by apt from a private sources list (the Release
# file checked against Debian's keyring, the files against its checksums and
# against the digests pinned below), into build-fuzz/libxmp/. Without a
# network, or for another version, the system's libxmp is linked and the
# script says so, and so does a smoke run (under 30 s, as in CI) and the separate --configure and --build steps.
#
#   bash scripts/fuzz.sh [SECONDS]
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
: > "$build_log"

# libxmp 4.5.0-2 (Debian 12), its source files' SHA-256.
xmp_version=4.5.0-2
xmp_files=("libxmp_4.5.0-2.dsc 297c6501bb8352b95739d73c7ee053426cf30879a082689374bc2d929ed3a958"
           "libxmp_4.5.0.orig.tar.gz 7847d262112d14e8442f44e5ac6ed9ddbca54c251284720b563c852b31f26e75"
           "libxmp_4.5.0-2.debian.tar.xz 190833de08af2a22490069c231d31726d28551f92d51aa6aadd1f83bc58ffc44")
xmp_root=$PWD/build-fuzz/libxmp
xmp_ignore=$PWD/fuzz/libxmp_ignore.txt  # libxmp's own known faults, left uninstrumented
build_libxmp() {
    local stamp
    stamp="$xmp_version $(sha256sum < "$xmp_ignore" | cut -c1-16)"
    [[ -f "$xmp_root/inst/lib/libxmp.a" && "$(cat "$xmp_root/version" 2>/dev/null)" == "$stamp" ]] && return 0
    [[ "$(dpkg-query -W -f='${Version}' libxmp-dev 2>/dev/null)" == "$xmp_version" ]] || return 1
    command -v dpkg-source >/dev/null && command -v clang >/dev/null || return 1
    rm -rf "$xmp_root"
    mkdir -p "$xmp_root/apt/lists/partial" "$xmp_root/apt/cache/archives/partial" "$xmp_root/get"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
        > "$xmp_root/apt/sources.list"
    local apt=(-o Dir::Etc::SourceList="$xmp_root/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
               -o Dir::State::Lists="$xmp_root/apt/lists" -o Dir::Cache="$xmp_root/apt/cache")
    apt-get "${apt[@]}" update >> "$build_log" 2>&1 || return 1
    (cd "$xmp_root/get" && apt-get "${apt[@]}" source --download-only "libxmp=$xmp_version") >> "$build_log" 2>&1 \
        || return 1
    local entry
    for entry in "${xmp_files[@]}"; do
        echo "${entry#* }  $xmp_root/get/${entry%% *}" | sha256sum --check --quiet >> "$build_log" 2>&1 || {
            echo "fuzz: ${entry%% *} does not have its pinned digest; not building it"
            return 1
        }
    done
    dpkg-source -x "$xmp_root/get/libxmp_$xmp_version.dsc" "$xmp_root/src" >> "$build_log" 2>&1 || return 1
    (cd "$xmp_root/src" &&
        CC=clang CFLAGS="-O1 -g -fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer -fsanitize-ignorelist=$xmp_ignore" \
            ./configure --disable-shared --enable-static --prefix="$xmp_root/inst" &&
        make -j"${RAYDEMO_JOBS:-6}" && make install) >> "$build_log" 2>&1 || return 1
    echo "$stamp" > "$xmp_root/version"
}
xmp_prefix=
if [[ $step != all ]] || (( seconds < 30 )); then
    echo "fuzz: this build links the system's libxmp (a run of 30 s or more builds it with coverage)"
elif build_libxmp; then
    xmp_prefix=$xmp_root/inst
    echo "fuzz: libxmp $xmp_version built with the fuzzer's coverage (build-fuzz/libxmp)"
else
    echo "fuzz: libxmp not built with coverage (no network, or not libxmp-dev $xmp_version); the module target links the system's"
fi

if [[ $step != build ]]; then
    cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER="$clangxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DRAYDEMO_FUZZ=ON -DRAYDEMO_TESTS=OFF -DRAYDEMO_BENCH=OFF -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF \
          -DRAYDEMO_XMP_PREFIX="$xmp_prefix" >> "$build_log" 2>&1 \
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
    edges=$(grep -oE 'cov: [0-9]+' "$log" | tail -1)
    echo "fuzz: $target: ${edges:-cov: ?} edges"
done
(( failed == 0 )) || exit 1
echo "fuzz: every target ran $seconds s without a fault"
