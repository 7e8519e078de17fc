#!/bin/sh
# Builds Qt for 64-bit Windows from Debian's own qt6-base source, with
# Debian's MinGW-w64, and installs it into a cache outside the clone:
#   ${XDG_CACHE_HOME:-~/.cache}/tessaloom/qt6-win64-VERSION
# VERSION is the host's Qt (the cross build runs the host's moc, rcc and uic,
# which must be the same version). A second run finds the cache and does
# nothing. Prints the cache's path on its last line.
#
#   tools/qt-windows.sh [--jobs N] [--print-path]
#
# --print-path prints where the cache is (or would be) and builds nothing.
# Only Core, Gui, Widgets, the windows platform plugin and the JPEG/PNG image
# formats are built, from the source's own zlib, libpng, libjpeg, harfbuzz,
# freetype, pcre2 and double-conversion. The machine's apt set-up is not
# touched: the source comes through a private apt configuration.
set -eu

jobs=$(nproc 2>/dev/null || echo 2)
print_only=0
while [ $# -gt 0 ]; do
    case "$1" in
    --jobs) jobs="$2"; shift 2 ;;
    --jobs=*) jobs="${1#--jobs=}"; shift ;;
    --print-path) print_only=1; shift ;;
    *) echo "usage: $0 [--jobs N] [--print-path]" >&2; exit 2 ;;
    esac
done

here=$(cd "$(dirname "$0")" && pwd)
toolchain_src="$here/../cmake/mingw-w64-posix.cmake"

# 6.4.2+dfsg-10 -> 6.4.2
deb_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
if [ -z "$deb_version" ]; then
    echo "qt-windows: qt6-base-dev is not installed (the cross build needs the host's Qt tools)" >&2
    exit 1
fi
qt_version=${deb_version%%+*}
qt_version=${qt_version#*:}

cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/tessaloom"
prefix="$cache_root/qt6-win64-$qt_version"
stamp="$prefix/.tessaloom-complete"

if [ "$print_only" -eq 1 ]; then
    echo "$prefix"
    exit 0
fi

mkdir -p "$cache_root"
# One build at a time: a second caller waits and then finds the cache.
exec 9>"$cache_root/.qt6-win64-$qt_version.lock"
flock 9

if [ -f "$stamp" ]; then
    echo "$prefix"
    exit 0
fi

for tool in x86_64-w64-mingw32-g++-posix cmake ninja xz; do
    command -v "$tool" >/dev/null || {
        echo "qt-windows: $tool is missing (make deps-windows installs it)" >&2
        exit 1
    }
done

started=$(date +%s)
work="$cache_root/work-qt6-win64-$qt_version"
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" \
         "$work/apt/sources.list.d" "$work/src"

# A private apt: the machine's deb822 sources as source sources, its own lists
# and caches, so that the machine's own lists and configuration stay as they were.
found_sources=0
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -e 's/^Types:.*/Types: deb-src/' "$f" >"$work/apt/sources.list.d/$(basename "$f")"
    found_sources=1
done
if [ -f /etc/apt/sources.list ]; then
    sed -n -e 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >"$work/apt/sources.list"
    [ -s "$work/apt/sources.list" ] && found_sources=1
fi
: >>"$work/apt/sources.list"
if [ "$found_sources" -eq 0 ]; then
    echo "qt-windows: no apt sources found in /etc/apt to take the source from" >&2
    exit 1
fi
apt_private() {
    apt-get -q \
        -o Dir::Etc::SourceList="$work/apt/sources.list" \
        -o Dir::Etc::SourceParts="$work/apt/sources.list.d" \
        -o Dir::State::Lists="$work/apt/lists" \
        -o Dir::Cache="$work/apt/cache" \
        -o APT::Sandbox::User=root \
        "$@"
}
echo "qt-windows: fetching the source of qt6-base $deb_version" >&2
apt_private update >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }
(cd "$work/src" && apt_private source --download-only "qt6-base=$deb_version") \
    >>"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }

# The upstream tarball alone: none of Debian's patches is needed here.
orig=$(ls "$work/src"/qt6-base_*.orig.tar.* | head -n 1)
tar -C "$work/src" -xf "$orig"
source_dir=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qtbase*' | head -n 1)
[ -f "$source_dir/CMakeLists.txt" ] || {
    echo "qt-windows: no qtbase source in $orig" >&2
    exit 1
}

# A run cut short leaves the prefix without its stamp: start again.
rm -rf "$prefix"
# Qt's installed qt.toolchain.cmake names the toolchain file by absolute
# path: it lives inside the install tree, so the cache stands on its own.
# Qt's DLLs load MinGW's runtime DLLs, so programs built on this Qt do too
# (one libstdc++ in the process, not a static one beside Qt's): the same
# toolchain without -static.
mkdir -p "$prefix/lib/cmake"
toolchain="$prefix/lib/cmake/tessaloom-mingw-w64-posix.cmake"
sed -e 's/"-static -Wl,--no-insert-timestamp"/"-Wl,--no-insert-timestamp"/' \
    -e 's/^# Everything inside the .exe.*/# MinGW'"'"'s runtime DLLs beside the .exe, as Qt'"'"'s own DLLs load them./' \
    -e '/^# (libstdc++, libgcc, winpthread), so that it runs/d' \
    -e '/^# from a plain folder without MinGW/d' \
    "$toolchain_src" >"$toolchain"
grep -q -- '-static' "$toolchain" && {
    echo "qt-windows: could not drop -static from $toolchain_src" >&2
    exit 1
}

echo "qt-windows: configuring Qt $qt_version for Windows (log: $work/build.log)" >&2
cmake -S "$source_dir" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DQT_GENERATE_SBOM=OFF \
    -DFEATURE_gui=ON -DFEATURE_widgets=ON \
    -DFEATURE_png=ON -DFEATURE_jpeg=ON -DFEATURE_gif=OFF -DFEATURE_ico=ON \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF \
    -DFEATURE_tabletevent=OFF \
    -DFEATURE_opengl=OFF -DINPUT_opengl=no \
    -DFEATURE_vulkan=OFF \
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_testlib=OFF \
    >"$work/build.log" 2>&1 || {
    tail -n 40 "$work/build.log" >&2
    exit 1
}

echo "qt-windows: building with $jobs jobs" >&2
cmake --build "$work/build" --parallel "$jobs" >>"$work/build.log" 2>&1 || {
    grep -m 20 -B 2 -A 8 'error' "$work/build.log" >&2 || tail -n 40 "$work/build.log" >&2
    exit 1
}
cmake --install "$work/build" >>"$work/build.log" 2>&1 || {
    tail -n 40 "$work/build.log" >&2
    exit 1
}
# MinGW's runtime that Qt's DLLs load, kept beside them for the installer.
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    path=$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")
    [ -f "$path" ] || {
        echo "qt-windows: MinGW's $dll not found" >&2
        exit 1
    }
    cp "$path" "$prefix/bin/"
done
echo "qt6-base $deb_version, built $(date -u +%FT%TZ) in $(( $(date +%s) - started )) s with $jobs jobs" \
    >"$stamp"
rm -rf "$work"
echo "qt-windows: Qt $qt_version for Windows in $prefix ($(( $(date +%s) - started )) s)" >&2
echo "$prefix"
