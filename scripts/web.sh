#!/usr/bin/env bash
# Builds the show for the web into build-web/site/: the engine, the show and
# the web layer compiled to WebAssembly by emscripten, once on one thread and
# once with worker threads, with libxmp built from Debian's source package,
# the page and the data files.
#
#   bash scripts/web.sh                  build
#   bash scripts/web.sh --serve [PORT]   build, then serve on http://127.0.0.1:PORT/ (default 8000)
#   bash scripts/web.sh --serve --no-isolation   ... without cross-origin isolation (one thread)
#   bash scripts/web.sh --test           build, then the browser tests (headless Chromium)
#   bash scripts/web.sh --fps            build, then frames a second in the page against the native program
set -euo pipefail
cd "$(dirname "$0")/.."

mode=build port=8000 isolation=()
while (( $# )); do
    case "$1" in
        --serve) mode=serve; if [[ ${2:-} =~ ^[0-9]+$ ]]; then port=$2; shift; fi ;;
        --test) mode=test ;;
        --fps) mode=fps ;;
        --no-isolation) isolation=(--no-isolation) ;;
        -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "web.sh: unknown argument \"$1\" (see bash scripts/web.sh --help)" >&2; exit 2 ;;
    esac
    shift
done

bash scripts/install-deps.sh
jobs=${RAYDEMO_JOBS:-$(nproc)}
parallel=(-j"$jobs")
# Within a make jobserver (scripts/test.sh) the builds take their jobs from there.
[[ "${MAKEFLAGS:-}" == *jobserver* ]] && parallel=()
# Debian's emscripten needs Debian's node modules, whatever node comes first on PATH.
export NODE_PATH=/usr/share/nodejs

missing() {
    echo "web.sh: $1 is missing (scripts/install-deps.sh installs it)" >&2
    if [[ $mode == test && ${CI:-} != true ]]; then
        echo "web.sh: the web build and its browser tests are skipped" >&2
        exit 0
    fi
    exit 1
}
command -v emcmake >/dev/null || missing "emscripten (emcmake)"

# --- libxmp from Debian's source package, checked against the sums pinned here.
xmp_version=4.5.0-2
xmp_files=(
    "297c6501bb8352b95739d73c7ee053426cf30879a082689374bc2d929ed3a958  libxmp_4.5.0-2.dsc"
    "7847d262112d14e8442f44e5ac6ed9ddbca54c251284720b563c852b31f26e75  libxmp_4.5.0.orig.tar.gz"
    "190833de08af2a22490069c231d31726d28551f92d51aa6aadd1f83bc58ffc44  libxmp_4.5.0-2.debian.tar.xz"
)
src=build-web/src
xmp_dir=$src/libxmp-4.5.0
fetch_libxmp() {
    local get=$src/get
    rm -rf "$get" "$xmp_dir"
    mkdir -p "$get/lists/partial" "$get/cache/archives/partial"
    # A private sources list with the deb-src line the machine's own may lack.
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
        >"$get/sources.list"
    local apt=(-o "Dir::Etc::SourceList=$PWD/$get/sources.list" -o Dir::Etc::SourceParts=/dev/null
               -o "Dir::State::Lists=$PWD/$get/lists" -o "Dir::Cache=$PWD/$get/cache" -o Debug::NoLocking=1
               -o APT::Sandbox::User=root -qq)
    echo "web.sh: fetching libxmp $xmp_version's source package"
    if ! { apt-get "${apt[@]}" update && (cd "$get" && apt-get "${apt[@]}" source --download-only "libxmp=$xmp_version"); }; then
        echo "web.sh: apt could not fetch it; trying Debian's pool directly"
        local f
        for f in "${xmp_files[@]}"; do
            /usr/bin/python3 -c 'import sys, urllib.request; urllib.request.urlretrieve(sys.argv[1], sys.argv[2])' \
                "http://deb.debian.org/debian/pool/main/libx/libxmp/${f##* }" "$get/${f##* }"
        done
    fi
    # Nothing downloaded is built unless it is exactly what was pinned (the
    # .dsc then vouches for the tarballs once more as dpkg-source unpacks).
    printf '%s\n' "${xmp_files[@]}" | (cd "$get" && sha256sum --check --strict --quiet -)
    # (Its signature cannot be checked without the uploaders' keyring: the
    # sums above and apt's signed index stand for it.)
    local out
    if ! out=$(cd "$get" && dpkg-source --no-copy -x "libxmp_$xmp_version.dsc" "$PWD/../libxmp-4.5.0" 2>&1); then
        echo "$out" >&2
        exit 1
    fi
    rm -rf "$get"
    touch "$xmp_dir/.checked"
}
[[ -f $xmp_dir/.checked ]] || fetch_libxmp

# --- The data files, made by the native generator (the same bytes
# everywhere), and the program's icon.
[[ -f build/CMakeCache.txt ]] || cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target data icons "${parallel[@]}" >/dev/null

# --- The two builds: one thread, and worker threads for isolated pages.
for variant in st mt; do
    threads=OFF; [[ $variant == mt ]] && threads=ON
    echo "web.sh: building the $variant variant"
    mkdir -p "build-web/$variant"
    log=build-web/$variant/build.log
    if ! { emcmake cmake -S web -B "build-web/$variant" -DRAYDEMO_WEB_THREADS=$threads \
               -DRAYDEMO_XMP_SOURCE="$PWD/$xmp_dir" && cmake --build "build-web/$variant" "${parallel[@]}"; } >"$log" 2>&1; then
        { grep -E -A3 'rror' "$log" || tail -20 "$log"; } | head -40 >&2
        echo "web.sh: the $variant build failed (all of it in $log)" >&2
        exit 1
    fi
    grep -E 'warning' "$log" || true
done

site=build-web/site
rm -rf "$site"
mkdir -p "$site"
cp web/index.html web/page.js "$site/"
cp build-web/st/raydemo-st.js build-web/st/raydemo-st.wasm "$site/"
cp build-web/mt/raydemo-mt.js build-web/mt/raydemo-mt.wasm build-web/mt/raydemo-mt.worker.js "$site/"
cp build/data/testrmxb.xm build/data/clif.16 build/data/worms.16 build/data/loko.raw "$site/"
cp build/icons/48x48/raydemo.png "$site/icon.png"
echo "web.sh: the site is in $site ($(du -sh "$site" | cut -f1))"

case $mode in
    serve)
        exec /usr/bin/python3 web/serve.py "$site" --port "$port" "${isolation[@]}" ;;
    test|fps)
        command -v chromium >/dev/null || missing "chromium"
        command -v chromedriver >/dev/null || missing "chromium-driver (chromedriver)"
        cmake --build build --target raydemo "${parallel[@]}" >/dev/null
        script=tests/web/test_web.py; [[ $mode == fps ]] && script=bench/web_fps.py
        exec /usr/bin/python3 "$script" --site "$site" --native build/raydemo --data build/data ;;
esac
