#!/usr/bin/env bash
# Builds the Qt the Windows window uses (Core, Gui, Widgets, the windows platform plugin and
# its style) for x86_64 mingw-w64 from Debian's own qt6-base source, against the host's Qt
# tools of the same version, and installs it into the project's cache, where the win preset
# finds it. A second run finds it there and does nothing; a run while another one builds
# waits for that one. Takes about 20 minutes on two idle cores: the longest step of a first
# run.
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD
. scripts/setup.sh
. scripts/debian-source.sh

# The host's moc, rcc and uic build the Windows programs, so the version is theirs.
kq_install_packages g++-mingw-w64-x86-64-posix qt6-base-dev-tools xz-utils
version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools | sed 's/[+~-].*//')
prefix="$KQ_CACHE/qt-$version-mingw-w64"
work="$prefix.build"

built() { [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; }
if built; then
    echo "== Qt $version for Windows is in $prefix =="
    exit 0
fi

mkdir -p "$KQ_CACHE"
exec 9> "$KQ_CACHE/qt-windows.lock"
if ! flock -n 9; then
    echo "== another run is building Qt for Windows; waiting for it =="
    flock 9
fi
if built; then
    echo "== Qt $version for Windows is in $prefix =="
    exit 0
fi

step=""
log="$work/build.log"
fail() {
    echo "== building Qt for Windows failed while $step ==" >&2
    if [ -f "$log" ]; then
        echo "-- the last lines of $log:" >&2
        tail -n 40 "$log" >&2
    fi
    exit 1
}
trap fail ERR

# What the window does not use stays out: the modules, the plugins and every tool (the
# host's are used). The +dfsg source has no wintab, hence no tablet events; the windows
# plugin needs OpenGL, which it keeps as it is by default: loaded when used, so no GL driver
# is needed to start. Without Direct2D (a second copy of the windows plugin), Qt 6.4 builds
# its DirectWrite fonts only halfway, so the fonts are GDI's, Qt 6.4's default anyway.
options=(
    -G Ninja
    -DCMAKE_TOOLCHAIN_FILE="$project/cmake/mingw-w64-x86_64.cmake"
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX="$prefix.part"
    -DQT_HOST_PATH=/usr
    -DQt6HostInfo_DIR=/usr/lib/x86_64-linux-gnu/cmake/Qt6HostInfo
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=OFF
    -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite=OFF -DFEATURE_vulkan=OFF
    -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF
    -DFEATURE_gif=OFF -DFEATURE_jpeg=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
    -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
    -DFEATURE_system_doubleconversion=OFF
)

# A build cut short resumes where it stopped (configured again, with the options as they
# are now).
mkdir -p "$work"
: > "$log"
start=$(date +%s)

step="fetching the qt6-base source from the Debian archive"
echo "== building Qt $version for Windows: the longest step of a first run (about 20 minutes on two idle cores) =="
echo "== $step =="
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "qt6-base-$version*" | head -n 1)
if [ -z "$src" ]; then
    src=$(kq_debian_source qt6-base "$work" 2>> "$log")
    rm -f "$work"/qt6-base_*.tar.* "$work"/qt6-base_*.dsc
fi

step="configuring Qt"
echo "== $step (the log is $log) =="
cmake -S "$src" -B "$work/build" "${options[@]}" >> "$log" 2>&1

step="compiling Qt"
echo "== $step =="
NINJA_STATUS="[%f/%t] " cmake --build "$work/build" >> "$log" 2>&1 &
builder=$!
while kill -0 "$builder" 2> /dev/null; do
    sleep 60 &
    wait $! || true
    if kill -0 "$builder" 2> /dev/null; then
        progress=$(tail -c 65536 "$log" | grep -o '^\[[0-9]*/[0-9]*\]' | tail -n 1 | tr -d '[]')
        if [ -n "$progress" ]; then
            echo "   $progress steps ($((${progress%/*} * 100 / ${progress#*/}))%), $((($(date +%s) - start) / 60)) min so far"
        fi
    fi
done
wait "$builder"

step="installing Qt into $prefix"
echo "== $step =="
rm -rf "$prefix.part"
cmake --install "$work/build" >> "$log" 2>&1
mv "$prefix.part" "$prefix"
trap - ERR
rm -rf "$work"
echo "== Qt $version for Windows is in $prefix ($((($(date +%s) - start) / 60)) min) =="
