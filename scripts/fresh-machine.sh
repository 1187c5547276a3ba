#!/usr/bin/env bash
# Proves the two commands at the top of README.md on a fresh Debian 12
# machine: makes a minimal root (mmdebstrap, apt variant: apt and nothing
# recommended), clones this repository at HEAD into it, mounts what a machine
# has (/proc, /sys, /dev, /dev/pts, /dev/shm, /run) and runs there, exactly as
# written, the run command headless and then the test command:
#
#   bash scripts/run.sh --rows 0:40:2 --dump DIR    (must render 21 frames)
#   bash scripts/test.sh
#
# with CI=true, so that a tool missing from scripts/install-deps.sh fails its
# test instead of skipping it. Needs root rights and the Debian mirror; says so
# and fails without them. The tarball of the bare root is kept in
# ~/.cache/raydemo (RAYDEMO_FRESH_CACHE) for a week; nothing is ever installed
# into it. The root, its mounts and anything still running in it go on every
# exit.
#
#   bash scripts/fresh-machine.sh
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

say() { echo "fresh-machine: $*"; }
die() {
    echo "fresh-machine: $*" >&2
    exit 1
}

# The host's mirror, as in /etc/apt/sources.list.d/debian.sources.
suite=bookworm
sources=("deb http://deb.debian.org/debian $suite main"
         "deb http://deb.debian.org/debian $suite-updates main"
         "deb http://deb.debian.org/debian-security $suite-security main")
mmdebstrap_options=(--variant=apt --mode=root --format=tar)
cache_dir=${RAYDEMO_FRESH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/raydemo}
cache_days=7
started=$SECONDS
stage_start=$SECONDS
stage_name=""
stage() {
    [[ -z "$stage_name" ]] || say "$stage_name took $((SECONDS - stage_start)) s"
    stage_name=$1
    stage_start=$SECONDS
    [[ -z "$stage_name" ]] || say "== $stage_name"
}

[[ $(id -u) -eq 0 ]] ||
    die "needs root rights: it builds a Debian root with mmdebstrap, mounts /proc, /sys and /dev into it and runs chroot"

# --- The root and its clean-up ------------------------------------------------

root=$(mktemp -d "${TMPDIR:-/tmp}/raydemo-fresh.XXXXXX")

# Mount points under the root, deepest first.
mounts_under_root() {
    awk -v root="$root" '$5 == root || index($5, root "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r
}

cleanup() {
    local code=$?
    trap - EXIT INT TERM HUP
    set +e
    # Whatever still runs inside (an Xvfb of a test that failed, a build).
    local pids=() p
    for p in /proc/[0-9]*; do
        [[ "$(readlink "$p/root" 2>/dev/null)" == "$root" ]] && pids+=("${p#/proc/}")
    done
    if ((${#pids[@]})); then
        kill -TERM "${pids[@]}" 2>/dev/null
        sleep 1
        kill -KILL "${pids[@]}" 2>/dev/null
    fi
    local m
    for m in $(mounts_under_root); do
        umount "$m" 2>/dev/null || umount -l "$m"
    done
    if [[ -n "$(mounts_under_root)" ]]; then
        echo "fresh-machine: still mounted, $root left in place:" $(mounts_under_root) >&2
        exit 1
    fi
    rm -rf --one-file-system "$root"
    ((code == 0)) && say "passed in $((SECONDS - started)) s" || say "FAILED (exit code $code) after $((SECONDS - started)) s"
    exit "$code"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# --- A bare Debian 12 root: from the cache, or made anew ----------------------

stage "bare root"
if ! command -v mmdebstrap >/dev/null; then
    say "installing mmdebstrap on this machine"
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y --no-install-recommends mmdebstrap >/dev/null 2>&1 ||
        { apt-get update >/dev/null && apt-get install -y --no-install-recommends mmdebstrap; } ||
        die "cannot install mmdebstrap"
fi
mkdir -p "$cache_dir"
key=$(printf '%s\n' "${sources[@]}" "${mmdebstrap_options[@]}" | sha256sum | cut -c1-12)
tarball=$cache_dir/$suite-apt-$key.tar
exec {lock}>"$cache_dir/$suite-apt.lock"
flock "$lock"  # one run makes the tarball, the others wait for it
if [[ -f "$tarball" && -z "$(find "$tarball" -mtime +$cache_days)" ]]; then
    say "bare root from $tarball"
else
    say "making a bare root with mmdebstrap (${sources[0]})"
    log=$root.mmdebstrap.log
    if ! mmdebstrap "${mmdebstrap_options[@]}" "$suite" "$tarball.new" "${sources[@]}" >"$log" 2>&1; then
        tail -20 "$log" >&2
        rm -f "$tarball.new" "$log"
        die "cannot build a Debian root: mmdebstrap failed (is deb.debian.org reachable?)"
    fi
    rm -f "$log" "$cache_dir/$suite-apt-"*.tar
    mv "$tarball.new" "$tarball"
fi
tar -C "$root" --numeric-owner -xf "$tarball"
flock -u "$lock"

# What a machine's installer sets up besides its packages.
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' > "$root/etc/hosts"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --make-rslave "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
mount -t tmpfs -o mode=755,nosuid,nodev run "$root/run"

# --- This repository at HEAD ---------------------------------------------------

stage "clone"
head=$(git -C "$repo" rev-parse HEAD)
[[ -z "$(git -C "$repo" status --porcelain --untracked-files=no)" ]] ||
    say "note: changes not committed in $repo are not part of the test"
git clone -q --no-checkout "$repo" "$root/root/raydemo"
git -C "$root/root/raydemo" checkout -q --detach "$head"
say "$(git -C "$root/root/raydemo" log -1 --format='%h %s')"

# A command as the machine's root user would run it in the clone. In the
# background, so that a signal to this script is handled at once (the
# clean-up ends what runs inside), with the signals a background job would
# ignore at their defaults again.
in_root() {
    env --default-signal=INT,QUIT chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root \
        SHELL=/bin/bash TERM="${TERM:-dumb}" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        CI=true /bin/bash -c 'cd /root/raydemo && "$@"' bash "$@" &
    wait $!
}

# --- The README's commands ----------------------------------------------------

stage "bash scripts/run.sh --rows 0:40:2 --dump /root/frames"
in_root bash scripts/run.sh --rows 0:40:2 --dump /root/frames
frames=$(find "$root/root/frames" -name 'frame_*.png' | wc -l)
rows=$(wc -l < "$root/root/frames/rows.txt")
say "run.sh rendered $frames frames ($rows rows listed)"
((frames == 21 && rows == 21)) || die "run.sh must render 21 frames"

stage "bash scripts/test.sh"
in_root bash scripts/test.sh
stage ""
