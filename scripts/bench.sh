#!/usr/bin/env bash
# Times the program of the working tree against a baseline revision side by
# side: the show offline as a user renders it (raydemo --rows, no output) at
# 320 x 200 (801 frames), 1920 x 1200 (201 frames) and 3840 x 2400 (51 frames),
# on one thread and on all, each pair of commands run in turn (A B A B ...) so
# that a busy machine slows both alike. Prints the median wall time a frame
# (the whole run, start-up included, over its frames) and the median ratios
# working tree / baseline of the pairs (below 1: faster), of wall time and of
# processor time (user + system, all threads): on a host busy with other work
# the processor time of one thread is the steadier figure.
#
#   scripts/bench.sh [--baseline REV] [--runs N] [--sizes LIST] [--busy] [--profile]
#
# --baseline REV  the revision to hold the working tree against (default: the
#                 commit the second speed step started from)
# --runs N        timed runs of each command (default 7, at least 3)
# --sizes LIST    comma-separated sizes (default 320x200,1920x1200,3840x2400)
# --busy          keep as many CPU-bound processes running as the machine has
#                 processors while timing (a host busy with other work), and
#                 run bench_busy (all threads against 4) on both
# --profile       also count instructions a frame with callgrind (valgrind),
#                 one thread, for both: (run of F frames - run of 1) / (F - 1)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

baseline=d26cf0e7764f9d8da64225f1d8c1f3409c0daa6e
runs=7
sizes=320x200,1920x1200,3840x2400
busy=0
profile=0
while (( $# )); do
    case "$1" in
        --baseline) baseline=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --sizes) sizes=$2; shift 2 ;;
        --busy) busy=1; shift ;;
        --profile) profile=1; shift ;;
        -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
        *) echo "bench.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
    esac
done
(( runs >= 3 )) || { echo "bench.sh: --runs must be at least 3" >&2; exit 2; }

jobs=$(nproc); (( jobs > 6 )) && jobs=6
all=$(nproc)
work=$(mktemp -d)
hogs=()
cleanup() {
    for p in "${hogs[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    git -C "$root" worktree remove --force "$work/baseline" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home XDG_STATE_HOME=$work/home/state XDG_CONFIG_HOME=$work/home/config
mkdir -p "$HOME"

echo "== building the working tree (build-bench/) and $baseline ($work/baseline)"
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DRAYDEMO_TESTS=OFF -DRAYDEMO_BENCH=ON >/dev/null
cmake --build build-bench -j"$jobs" --target raydemo data bench_busy >/dev/null
git worktree add --detach "$work/baseline" "$baseline" >/dev/null 2>&1
cmake -S "$work/baseline" -B "$work/baseline/build" -DCMAKE_BUILD_TYPE=Release -DRAYDEMO_TESTS=OFF \
      -DRAYDEMO_BENCH=OFF >/dev/null
cmake --build "$work/baseline/build" -j"$jobs" --target raydemo >/dev/null

data=$root/build-bench/data
new=$root/build-bench/raydemo
old=$work/baseline/build/raydemo

# Rows and frames of a size: every 2nd row at the design size, fewer above.
rows_of() { case $1 in 320x200) echo 0:1600:2 ;; 3840x*) echo 0:1600:32 ;; *) echo 0:1600:8 ;; esac; }
frames_of() { case $1 in 320x200) echo 801 ;; 3840x*) echo 51 ;; *) echo 201 ;; esac; }

# Wall seconds and processor seconds (user + system) of one run of the command.
seconds() {
    local TIMEFORMAT='%R %U %S' out
    out=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    awk '{printf "%.6f %.6f\n", $1, $2 + $3}' <<<"$out"
}
median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

if (( busy )); then
    for ((i = 0; i < all; ++i)); do (while :; do :; done) & hogs+=($!); done
    echo "== busy host: $all CPU-bound processes running beside the runs"
fi
echo "== load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

printf '%-10s %-8s %14s %14s %8s %8s\n' size threads "baseline ms" "working ms" wall cpu
for size in ${sizes//,/ }; do
    rows=$(rows_of "$size"); frames=$(frames_of "$size")
    for threads in 1 "$all"; do
        args=(--data "$data" --resolution "$size" --rows "$rows" --threads "$threads")
        : >"$work/a"; : >"$work/b"; : >"$work/r"; : >"$work/c"
        seconds "$old" "${args[@]}" >/dev/null; seconds "$new" "${args[@]}" >/dev/null  # warm-up
        for ((i = 0; i < runs; ++i)); do
            a=$(seconds "$old" "${args[@]}"); b=$(seconds "$new" "${args[@]}")
            echo "${a% *}" >>"$work/a"; echo "${b% *}" >>"$work/b"
            awk -v a="$a" -v b="$b" 'BEGIN {split(a, x, " "); split(b, y, " "); printf "%.6f\n", y[1] / x[1]}' >>"$work/r"
            awk -v a="$a" -v b="$b" 'BEGIN {split(a, x, " "); split(b, y, " "); printf "%.6f\n", y[2] / x[2]}' >>"$work/c"
        done
        printf '%-10s %-8s %14.3f %14.3f %8.3f %8.3f\n' "$size" "$threads" \
            "$(median <"$work/a" | awk -v f="$frames" '{print $1 / f * 1000}')" \
            "$(median <"$work/b" | awk -v f="$frames" '{print $1 / f * 1000}')" "$(median <"$work/r")" \
            "$(median <"$work/c")"
    done
done
echo "== load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

if (( busy )); then
    for p in "${hogs[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    hogs=()
    echo "== all threads against 4 at 1920 x 1200 (bench_busy: quiet, then with $all CPU-bound processes)"
    for which in baseline working; do
        program=$old; [[ $which == working ]] && program=$new
        echo "-- $which"
        RAYDEMO_BUSY_PROGRAM=$program RAYDEMO_BUSY_RUNS=$runs build-bench/bench/bench_busy 2>/dev/null |
            awk '/^BM_/ {print "   " $0}'
    done
fi

if (( profile )); then
    command -v valgrind >/dev/null || { echo "bench.sh: --profile needs valgrind" >&2; exit 1; }
    echo "== instructions a frame (callgrind), one thread"
    count() {  # program size rows -> instructions
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" --data "$data" --resolution "$2" \
            --rows "$3" --threads 1 2>&1 >/dev/null | awk '/Collected :/ {print $4}'
    }
    printf '%-10s %16s %16s %8s\n' size baseline working ratio
    for size in ${sizes//,/ }; do
        case $size in 320x200) r=0:1600:16; f=101 ;; 3840x*) r=0:1600:200; f=9 ;; *) r=0:1600:100; f=17 ;; esac
        per() { local one many; one=$(count "$1" "$size" 0:0:1); many=$(count "$1" "$size" "$r")
                echo $(( (many - one) / (f - 1) )); }
        a=$(per "$old"); b=$(per "$new")
        printf '%-10s %16s %16s %8s\n' "$size" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.3f", b / a}')"
    done
fi
