#!/usr/bin/env bash
# Installs the Debian packages the build, the show and the tests need, only
# those that are missing. Quick when everything is already there. Everything
# is named here: a minimal Debian 12 (installed without recommended packages)
# gets from nothing to a running show and to passing tests with this list.
set -euo pipefail

packages=(
    # The build: compiler, CMake, the libraries and their headers.
    build-essential cmake pkg-config
    libsdl2-dev libsdl2-ttf-dev libxmp-dev libpng-dev libcli11-dev
    # The on-screen notes' font.
    fonts-dejavu-core
    # Tests and benchmarks.
    libgtest-dev libbenchmark-dev
    # The man page (help2man) and the Debian package (cpack's dpkg-shlibdeps
    # reads the program with dpkg-dev and file).
    help2man dpkg-dev file
    # The package's checks in tests/test_install.cpp: lintian, appstreamcli,
    # desktop-file-validate, and hardening-check (devscripts).
    lintian appstream desktop-file-utils devscripts
    # The window tests: a virtual X display; SDL draws its message boxes with
    # the X core fonts, which Xvfb only recommends. xdotool finds and drives the
    # windows, xwininfo (x11-utils) lists the boxes, openbox grants desktop
    # full screen, ImageMagick's import photographs the screen.
    xvfb xfonts-base xdotool x11-utils openbox imagemagick
    # The video captures and their tests.
    ffmpeg
    # The test that the zsh completion script parses.
    zsh
    # The libFuzzer targets (scripts/fuzz.sh): clang and its runtime libraries.
    clang libclang-rt-14-dev
    # The web build and its browser tests (scripts/web.sh): emscripten, and
    # Chromium with its driver and Selenium.
    emscripten chromium chromium-driver python3-selenium
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "installing: ${missing[*]}"
started=$SECONDS
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "install-deps: run this as root, or install sudo" >&2; exit 1; }
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
echo "install-deps: installed in $((SECONDS - started)) s"
