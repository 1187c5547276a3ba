#!/usr/bin/env bash
# Installs the Debian packages the build, the show and the tests need, only
# those that are missing. Quick when everything is already there.
set -euo pipefail

# clang and its runtime libraries: the libFuzzer targets (scripts/fuzz.sh).
# lintian, appstream, desktop-file-utils and devscripts (for hardening-check):
# the package's checks in tests/test_install.cpp. zsh: the test that its
# completion script parses.
packages=(build-essential cmake pkg-config libsdl2-dev libxmp-dev libpng-dev
          libgtest-dev libbenchmark-dev xvfb xdotool x11-utils ffmpeg
          clang libclang-rt-14-dev
          libcli11-dev libsdl2-ttf-dev fonts-dejavu-core help2man dpkg-dev file
          lintian appstream desktop-file-utils devscripts zsh)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "installing: ${missing[*]}"
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
