#!/usr/bin/env bash
# Signal torture: for MINUTES (default 10) runs the program again and again,
# each run one kind (a dump, a capture, a video capture, a live show on a
# private Xvfb display) hit by one signal (INT, TERM, HUP, PIPE, KILL, or
# STOP then CONT then TERM) at a random moment, and checks how it ended: the
# exit code (0 if the run was over first, else 128 + the signal), no hang, no
# process left, and the files: every PNG complete and listed in rows.txt
# (a kill may leave a few complete ones unlisted), audio.wav exactly the
# listed frames' audio (none after a kill), a video complete or kept as
# show.partial.mp4 and playable, no scratch file, the log closed. Not in CI.
#
#   bash scripts/stress.sh [MINUTES] [BUILD_DIR]
set -uo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
build=${2:-build}
[[ "$minutes" =~ ^[0-9]+$ ]] && (( minutes > 0 )) || { echo "usage: scripts/stress.sh [MINUTES] [BUILD_DIR]" >&2; exit 2; }
program=$PWD/$build/raydemo
[[ -x "$program" ]] || { echo "stress: no $program (build it first)" >&2; exit 2; }
for tool in ffmpeg ffprobe Xvfb; do
    command -v "$tool" >/dev/null || { echo "stress: needs $tool (scripts/install-deps.sh)" >&2; exit 2; }
done

set -m  # every run in a process group of its own, with SIGINT at its default
work=$(mktemp -d /tmp/raydemo-stress.XXXXXX)
xvfb=
cleanup() {
    [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/data" "$work/bin"
cp "$build"/data/* "$work/data/"
cp "$program" "$work/bin/raydemo"  # a build meanwhile does not change what runs
program=$work/bin/raydemo
rm -f "$work/data/avri.log"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
display=":$(cat "$work/display")"

kinds=(${STRESS_KINDS:-dump capture video live})  # STRESS_KINDS="live" tries one kind
signals=(INT TERM HUP PIPE KILL STOPCONT)
declare -A runs ok
failures=0
log=$work/failures.txt
: >"$log"

fail() {  # kind signal what
    failures=$((failures + 1))
    echo "FAIL $1/$2: $3 (run $4)" | tee -a "$log" >&2
}

# Sample frames before frame n at 60 fps (halves up).
samples_before() { echo $(( (2 * $1 * 44100 + 60) / 120 )); }

# The frames folder $1: PNGs listed and complete, audio as asked ($2: yes, no, any).
check_folder() {
    local dir=$1 audio=$2 unlisted=$3 problems=""
    [[ -d "$dir" ]] || return 0
    local debris
    debris=$(find "$dir" -maxdepth 1 -name '.*' ! -name . | head -1)
    [[ -n "$debris" ]] && problems+="scratch left: $debris; "
    local lines=0 n t
    if [[ -f "$dir/rows.txt" ]]; then
        while read -r n t; do
            [[ -f "$dir/$(printf 'frame_%05d.png' "$n")" ]] || problems+="listed, missing: $n; "
            lines=$((lines + 1))
        done <"$dir/rows.txt"
    fi
    local pngs
    pngs=$(find "$dir" -maxdepth 1 -name 'frame_*.png' | wc -l)
    (( pngs > lines + unlisted )) && problems+="$pngs PNGs, $lines listed; "
    local f
    for f in $(find "$dir" -maxdepth 1 -name 'frame_*.png' | sort | tail -3); do
        ffmpeg -v error -i "$f" -f null - 2>&1 | grep -q . && problems+="damaged $(basename "$f"); "
    done
    if [[ "$audio" == no || $lines -eq 0 ]]; then
        [[ -e "$dir/audio.wav" && "$audio" != any ]] && problems+="audio.wav that should not be there; "
    elif [[ "$audio" == yes ]]; then
        local want size
        want=$((44 + $(samples_before "$lines") * 4))
        size=$(stat -c %s "$dir/audio.wav" 2>/dev/null || echo missing)
        [[ "$size" == "$want" ]] || problems+="audio.wav $size bytes for $lines frames ($want); "
    fi
    echo -n "$problems"
}

deadline=$(( $(date +%s) + minutes * 60 ))
count=0
echo "stress: $minutes min of signals at random moments, on $display; runs in $work"
while (( $(date +%s) < deadline )); do
    count=$((count + 1))
    kind=${kinds[RANDOM % ${#kinds[@]}]}
    sig=${signals[RANDOM % ${#signals[@]}]}
    run=$work/run$count
    mkdir -p "$run"
    args=(--data "$work/data")
    case $kind in
    dump) args+=(--rows 0:1600:0.5 --dump "$run/d") ;;
    capture) args+=(--capture "$run/d") ;;
    video) args+=(--capture-video "$run/show.mp4") ;;
    live) args+=(--windowed --no-sound --dump "$run/d" --every 5) ;;
    esac
    # The stop signals at their defaults whatever this script inherited (under
    # nohup SIGHUP comes ignored, and the program keeps an ignored signal ignored).
    (cd "$run" && DISPLAY=$display exec env --default-signal=INT,TERM,HUP,PIPE "$program" "${args[@]}" \
        >"$run/out" 2>&1) &
    pid=$!
    # From the moment the program runs (a signal to the subshell before its
    # exec would miss it; the test of signals right after the start covers that).
    for _ in $(seq 200); do [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" == "$program" ]] && break; sleep 0.01; done
    span=4000
    [[ $kind == live ]] && span=6000  # a live show takes a few seconds to open its window
    delay_ms=$((RANDOM % span))
    sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
    case $sig in
    STOPCONT)
        kill -STOP "$pid" 2>/dev/null
        sleep 0.5
        kill -CONT "$pid" 2>/dev/null
        sleep 0.$((RANDOM % 10))
        kill -TERM "$pid" 2>/dev/null
        expected=143 ;;
    KILL) kill -KILL "$pid" 2>/dev/null; expected=137 ;;
    *) kill -"$sig" "$pid" 2>/dev/null; expected=$((128 + $(kill -l "$sig"))) ;;
    esac
    # At most two minutes: a capture of the whole show takes less than one.
    for _ in $(seq 1200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        where=""
        command -v gdb >/dev/null &&
            where=$(gdb -batch -p "$pid" -ex "thread apply all bt 12" 2>/dev/null | grep -E '^#' | tr '\n' '|')
        fail "$kind" "$sig" "did not end within 2 minutes of the signal; stacks: $where" "$count"
        kill -KILL -- -"$pid" 2>/dev/null
    fi
    wait "$pid" 2>/dev/null
    code=$?
    key="$kind/$sig"
    runs[$key]=$(( ${runs[$key]:-0} + 1 ))
    problems=""
    if [[ $code -ne $expected && $code -ne 0 ]]; then
        problems+="exit code $code, not $expected or 0: $(tr '\r' '\n' <"$run/out" | tail -2 | tr '\n' ' '); "
    fi
    sleep 0.3
    pgrep -f "$run" >/dev/null && problems+="a process of the run is left; "
    pgrep -f "/proc/$pid/fd/" >/dev/null && problems+="ffmpeg is left; "
    killed=$([[ $code -eq 137 ]] && echo yes || echo no)
    case $kind in
    dump|live) problems+=$(check_folder "$run/d" no $([[ $killed == yes ]] && echo 64 || echo 0)) ;;
    capture)
        if [[ $killed == yes ]]; then problems+=$(check_folder "$run/d" no 64)
        else problems+=$(check_folder "$run/d" yes 0); fi ;;
    video)
        debris=$(find "$run" -maxdepth 1 -name '.*' ! -name . | head -1)
        [[ -n "$debris" ]] && problems+="scratch left: $debris; "
        video=""
        [[ -f "$run/show.mp4" ]] && video=$run/show.mp4
        [[ -f "$run/show.partial.mp4" ]] && video=$run/show.partial.mp4
        [[ $code -eq 0 && ! -f "$run/show.mp4" ]] && problems+="a capture that ended with 0 and no video; "
        [[ $killed == yes && -n "$video" ]] && problems+="a video after SIGKILL; "
        if [[ -n "$video" ]] && ! ffprobe -v error -show_entries format=duration "$video" >/dev/null 2>&1; then
            problems+="$(basename "$video") does not play; "
        fi ;;
    esac
    if [[ $kind == live && $killed == no && -f "$work/data/avri.log" ]]; then
        tail -1 "$work/data/avri.log" | grep -q 'every logfile,sadly,ends.' || problems+="the log is not closed; "
    fi
    rm -f "$work/data/avri.log"
    if [[ -n "$problems" ]]; then
        fail "$kind" "$sig" "$problems" "$count"
        mkdir -p /tmp/raydemo-stress-kept && cp -a "$run" /tmp/raydemo-stress-kept/run$count 2>/dev/null
    else
        ok[$key]=$(( ${ok[$key]:-0} + 1 ))
    fi
    rm -rf "$run"
done

echo
printf '%-10s' "run"
for sig in "${signals[@]}"; do printf '%10s' "$sig"; done
echo
for kind in "${kinds[@]}"; do
    printf '%-10s' "$kind"
    for sig in "${signals[@]}"; do printf '%10s' "${ok[$kind/$sig]:-0}/${runs[$kind/$sig]:-0}"; done
    echo
done
echo "stress: $count runs in $minutes min, $failures with a fault (ok/runs above)"
if (( failures > 0 )); then
    cp "$log" "/tmp/raydemo-stress-failures.txt"
    echo "stress: the faults are listed in /tmp/raydemo-stress-failures.txt"
    exit 1
fi
