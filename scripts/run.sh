#!/usr/bin/env bash
# Installs what is missing, builds a release into build/ and runs the show from
# the generated data. Extra arguments go to the program (e.g. --windowed).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=${RAYDEMO_JOBS:-$(nproc)}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs" --target raydemo data
exec build/raydemo --data build/data "$@"
