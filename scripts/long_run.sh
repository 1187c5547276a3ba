#!/usr/bin/env bash
# Long-run check, not part of CI: three shows back to back with --loop, live in
# a window on a private Xvfb display with --no-sound (the music decoded at
# real-time pace, 3 minutes 12 s a show). In the middle of each show it reads
# the program's resident memory, open files and threads from /proc; it passes
# when the third show's resident memory is within 1% of the first's and
# neither the open files nor the threads grew, and SIGTERM then ends the
# program cleanly (exit code 143). About 8 minutes in all.
#
#   bash scripts/long_run.sh [BINARY]      BINARY defaults to build/raydemo
#
# Needs Xvfb (scripts/install-deps.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."

binary=${1:-build/raydemo}
[[ -x "$binary" ]] || { echo "long_run: no program at $binary (build it first)" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "long_run: needs Xvfb (scripts/install-deps.sh)" >&2; exit 2; }

work=$(mktemp -d)
program=""
xvfb=""
cleanup() {
    [[ -n "$program" ]] && kill "$program" 2>/dev/null && wait "$program" 2>/dev/null || true
    [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/data"
cp build/data/loko.raw build/data/clif.16 build/data/worms.16 build/data/testrmxb.xm "$work/data/"

# One sample: resident kB, open files, threads.
sample() {
    local pid=$1
    local rss threads files
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
    threads=$(awk '/^Threads:/ {print $2}' "/proc/$pid/status")
    files=$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 | wc -l)
    echo "$rss $files $threads"
}

samples=()
Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp > "$work/display" 2> "$work/xvfb.log" &
xvfb=$!
for _ in $(seq 300); do [[ -s "$work/display" ]] && break; sleep 0.1; done
display=":$(head -1 "$work/display")"
[[ "$display" != ":" ]] || { cat "$work/xvfb.log"; echo "long_run: Xvfb did not start"; exit 1; }
DISPLAY=$display "$binary" --data "$work/data" --windowed --no-sound --loop > "$work/raydemo.out" 2>&1 &
program=$!
show_seconds=192  # 1600 rows of 0.12 s
start=$SECONDS
for show in 1 2 3; do
    at=$((start + show_seconds * (show - 1) + show_seconds / 2))
    while (( SECONDS < at )); do
        kill -0 "$program" 2>/dev/null || { cat "$work/raydemo.out"; echo "long_run: the program ended"; exit 1; }
        sleep 1
    done
    samples+=("$(sample "$program")")
    echo "middle of show $show: ${samples[-1]} (resident kB, open files, threads)"
done

kill -TERM "$program"
code=0
wait "$program" || code=$?
program=""
(( code == 143 )) || { cat "$work/raydemo.out"; echo "long_run: SIGTERM ended the program with $code, not 143"; exit 1; }

read -r rss1 files1 threads1 <<< "${samples[0]}"
read -r rss3 files3 threads3 <<< "${samples[2]}"
ok=1
if (( rss3 * 100 > rss1 * 101 || rss3 * 100 < rss1 * 99 )); then
    echo "long_run: resident memory went from $rss1 kB to $rss3 kB, more than 1%"
    ok=0
fi
(( files3 <= files1 )) || { echo "long_run: open files grew from $files1 to $files3"; ok=0; }
(( threads3 <= threads1 )) || { echo "long_run: threads grew from $threads1 to $threads3"; ok=0; }
(( ok )) || exit 1
echo "long_run: passed (third show: $rss3 kB against $rss1 kB, $files3 files, $threads3 threads)"
