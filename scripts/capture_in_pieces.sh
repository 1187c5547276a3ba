#!/usr/bin/env bash
# A capture rendered in pieces, side by side, and put together: the same
# frames, audio and video as one --capture-video run of the same options.
#
#   scripts/capture_in_pieces.sh PIECES WORKDIR VIDEO [raydemo options...]
#
# 1. One run works out the exposure of every frame (the coarse rays only) and
#    writes the capture's audio: WORKDIR/show/exposure.txt, WORKDIR/show/audio.wav.
# 2. GNU parallel renders the PIECES pieces (--capture-part K/PIECES), each
#    into WORKDIR/piece-K, their frames' exposure read from the track.
# 3. The pieces' frames and rows.txt lines are put together in WORKDIR/show.
# 4. ffmpeg encodes them with the capture's own arguments into VIDEO (.mp4,
#    .mkv or .mov: H.264 and AAC).
#
# RAYDEMO names the program (default: raydemo on PATH). PARALLEL_OPTS goes to
# parallel before its command: "-j 4" for four local jobs (say with
# "--threads 4" among the raydemo options), or "--sshloginfile hosts" for
# other machines, each with raydemo and WORKDIR at the same path (a shared
# file system). Example, a whole-show 4K capture in 16 pieces on 4 jobs:
#
#   PARALLEL_OPTS="-j 4" scripts/capture_in_pieces.sh 16 work show.mp4 \
#       --data build/data -r 3840x2160 --threads 4
set -euo pipefail

if (( $# < 3 )); then sed -n '2,21p' "$0" >&2; exit 2; fi
pieces=$1 work=$2 video=$3
shift 3
raydemo=${RAYDEMO:-raydemo}
read -r -a parallel_opts <<< "${PARALLEL_OPTS:-}"
command -v parallel >/dev/null || { echo "capture_in_pieces: GNU parallel is missing (apt install parallel)" >&2; exit 1; }

# The frame rate and size the capture's encoder is given.
fps=60 size=320x200 scale=1
args=("$@")
for ((i = 0; i < ${#args[@]}; ++i)); do
    case "${args[i]}" in
        --fps) fps=${args[i + 1]} ;;
        --fps=*) fps=${args[i]#--fps=} ;;
        -r|--resolution) size=${args[i + 1]} ;;
        --resolution=*) size=${args[i]#--resolution=} ;;
        --capture-scale) scale=${args[i + 1]} ;;
        --capture-scale=*) scale=${args[i]#--capture-scale=} ;;
    esac
done
case "$video" in
    *.mp4|*.MP4) container_opts=(-movflags +faststart -metadata title=raydemo -f mp4) ;;
    *.mov|*.MOV) container_opts=(-movflags +faststart -metadata title=raydemo -f mov) ;;
    *.mkv|*.MKV) container_opts=(-metadata title=raydemo -f matroska) ;;
    *) echo "capture_in_pieces: $video: use a name ending in .mp4, .mkv or .mov" >&2; exit 2 ;;
esac

show=$work/show
mkdir -p "$show"
"$raydemo" "$@" --capture "$show" --exposure-only --exposure-out "$show/exposure.txt"

seq "$pieces" | parallel "${parallel_opts[@]}" --halt now,fail=1 \
    "$raydemo" "$@" --exposure-in "$show/exposure.txt" --capture "$work/piece-{}" --capture-part "{}/$pieces"

: > "$show/rows.txt"
for k in $(seq "$pieces"); do
    find "$work/piece-$k" -maxdepth 1 -name 'frame_*.png' -exec mv -t "$show" {} +
    cat "$work/piece-$k/rows.txt" >> "$show/rows.txt"
    rm -rf "$work/piece-$k"
done

# The arguments of raydemo's own ffmpeg run (capture_ffmpeg_arguments): small
# frames are encoded on two threads there.
w=$(( ${size%x*} * scale )) h=$(( ${size#*x} * scale ))
threads=()
(( w * h <= 640 * 400 )) && threads=(-threads 2)
ffmpeg -hide_banner -nostats -loglevel error -y -framerate "$fps" -i "file:$show/frame_%05d.png" \
    -i "file:$show/audio.wav" -map 0:v:0 -map 1:a:0 \
    -c:v libx264 -preset veryfast -crf 16 -pix_fmt yuv420p -c:a aac -b:a 192k \
    -vf scale=out_color_matrix=bt709:out_range=tv -colorspace bt709 -color_primaries bt709 -color_trc bt709 \
    -color_range tv "${threads[@]}" "${container_opts[@]}" "file:$video"
echo "capture_in_pieces: $(wc -l < "$show/rows.txt") frames in $pieces pieces: $video"
