#!/usr/bin/env bash
# Times the working tree against a baseline revision side by side, in the same
# run and interleaved (A B A B ...), so that a busy machine slows both alike:
# the whole show offline (--rows 0:1600:2, 801 frames, no output) at 1 thread
# and at the default thread count, and the fixture scenes of bench/. Prints
# the median of each and the ratios baseline / working tree.
#
#   scripts/bench.sh [--baseline REV] [--runs N] [--profile]
#
# --baseline REV  the revision to hold the working tree against (default: the
#                 commit the speed work started from)
# --runs N        timed runs of each command (default 7, at least 5)
# --profile       also count instructions with callgrind (valgrind) on both,
#                 whole show at 1 thread, and list the top functions
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

baseline=320d93b1ac0d394a9d6e81263e78d14675a56c8f
runs=7
profile=0
while (( $# )); do
    case "$1" in
        --baseline) baseline=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --profile) profile=1; shift ;;
        -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
        *) echo "bench.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
    esac
done
(( runs >= 5 )) || { echo "bench.sh: --runs must be at least 5" >&2; exit 2; }

jobs=$(nproc); (( jobs > 8 )) && jobs=8
work=$(mktemp -d)
cleanup() {
    git -C "$root" worktree remove --force "$work/baseline" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "== building the working tree (build-bench/) and $baseline ($work/baseline)"
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DRAYDEMO_TESTS=OFF -DRAYDEMO_BENCH=ON >/dev/null
cmake --build build-bench -j"$jobs" --target raydemo data bench_render >/dev/null
git worktree add --detach "$work/baseline" "$baseline" >/dev/null 2>&1
cmake -S "$work/baseline" -B "$work/baseline/build" -DCMAKE_BUILD_TYPE=Release -DRAYDEMO_TESTS=OFF \
      -DRAYDEMO_BENCH=ON >/dev/null
cmake --build "$work/baseline/build" -j"$jobs" --target raydemo bench_render >/dev/null

data=$root/build-bench/data
new=$root/build-bench/raydemo
old=$work/baseline/build/raydemo
show=(--data "$data" --rows 0:1600:2)

# Wall seconds of one run of the command.
seconds() {
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.6f\n", b - a}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

echo "== whole show, $runs runs each, interleaved"
: >"$work/old" ; : >"$work/new1" ; : >"$work/newN"
"$old" "${show[@]}" >/dev/null 2>&1; "$new" "${show[@]}" --threads 1 >/dev/null 2>&1  # warm-up
for ((i = 0; i < runs; ++i)); do
    seconds "$old" "${show[@]}" >>"$work/old"
    seconds "$new" "${show[@]}" --threads 1 >>"$work/new1"
    seconds "$new" "${show[@]}" >>"$work/newN"
done
t_old=$(median <"$work/old"); t_new1=$(median <"$work/new1"); t_newN=$(median <"$work/newN")
printf '%-34s %8.3f s\n' "baseline" "$t_old"
printf '%-34s %8.3f s   %5.2fx faster\n' "working tree, 1 thread" "$t_new1" "$(ratio "$t_old" "$t_new1")"
printf '%-34s %8.3f s   %5.2fx faster\n' "working tree, $(nproc) threads (default)" "$t_newN" \
       "$(ratio "$t_old" "$t_newN")"

echo "== fixture scenes of bench/ (per frame, 320 x 200, median of $runs runs)"
bench_scene() {  # prints "name ms" per scene of BM_Adaptive
    "$1" --benchmark_filter='BM_Adaptive/' --benchmark_format=csv 2>/dev/null |
        awk -F, '/^"BM_Adaptive\// {gsub(/"/, "", $8); gsub(/ /, "_", $8); print $8, $3}'
}
: >"$work/bold" ; : >"$work/bnew"
for ((i = 0; i < runs; ++i)); do
    bench_scene "$work/baseline/build/bench/bench_render" >>"$work/bold"
    bench_scene "$root/build-bench/bench/bench_render" >>"$work/bnew"
done
for scene in $(awk '{print $1}' "$work/bold" | sort -u); do
    o=$(awk -v s="$scene" '$1 == s {print $2}' "$work/bold" | median)
    n=$(awk -v s="$scene" '$1 == s {print $2}' "$work/bnew" | median)
    printf '%-34s %8.3f ms -> %8.3f ms   %5.2fx faster\n' "$scene" "$o" "$n" "$(ratio "$o" "$n")"
done

if (( profile )); then
    command -v valgrind >/dev/null || { echo "bench.sh: --profile needs valgrind" >&2; exit 1; }
    echo "== instructions (callgrind), whole show, 1 thread"
    for which in old new; do
        bin=$old; extra=(); [[ $which == new ]] && { bin=$new; extra=(--threads 1); }
        valgrind --tool=callgrind --callgrind-out-file="$work/cg.$which" "$bin" "${show[@]}" "${extra[@]}" \
            >/dev/null 2>"$work/cg.$which.log"
        total=$(grep -o 'Collected : [0-9]*' "$work/cg.$which.log" | awk '{print $3}')
        printf '%-10s %14s instructions (%s per frame)\n' "$which" "$total" "$(( total / 801 ))"
        callgrind_annotate "$work/cg.$which" 2>/dev/null | awk '/file:function/ {on = 1; next} on && NF' | head -12
    done
fi
