#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds plimSuite for 64-bit Windows on Debian 12 and tests it under Wine.
#   scripts/windows.sh        Qt for Windows (once), the suite, tests under Wine, dist/*.zip and
#                             the installer dist/*-setup.exe
#   scripts/windows.sh deps   only install what is missing
#   scripts/windows.sh qt     only Qt for Windows, into the cache
#   scripts/windows.sh build  Qt (when missing), the suite, the zip and the installer, no tests
#   scripts/windows.sh pack   only the zip and the installer of the programs built in build-win
# Qt is built once from Debian's own qtbase source into ~/.cache/plimsuite/ (or
# $PLIM_CACHE) and reused by every later run; changed Qt options build a new one. PLIM_WIN_QT
# names another Qt for Windows instead; PLIM_JOBS the parallel jobs (2).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-all}
cache=${PLIM_CACHE:-$HOME/.cache/plimsuite}
jobs=${PLIM_JOBS:-2}
triple=x86_64-w64-mingw32

install_missing() {
    # mingw-w64 with the POSIX thread model (std::thread and friends), Wine to run the result,
    # and its fonts, dpkg-dev for apt-get source, qt6-base-dev for Qt's host tools, the German Qt
    # texts, python3 for the icon and the serial test's pseudo-terminal bridge, NSIS for the
    # installer
    packages="cmake ninja-build g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
        mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 wine wine64 dpkg-dev xz-utils
        fonts-wine fonts-dejavu-core qt6-base-dev qt6-base-dev-tools qt6-translations-l10n zip unzip
        iproute2 util-linux nsis
        python3"
    missing=""
    for p in $packages; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
    echo "Installing:$missing"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q -o DPkg::Lock::Timeout=900 --no-install-recommends $missing
}

# Qt's own options: only the modules and plugins the suite loads, so that a new machine builds
# as little as it can. The Windows platform plugin needs tablet events off (the source has no
# wintab.h) and OpenGL on (dynamic OpenGL). Nothing here reads XML, speaks TLS, renders
# Markdown; the TUIO touch plugin serves no installer's desktop. (Direct2D stays: Gui's
# DirectWrite fonts, which the windows platform uses, are built only with it; the separate
# Direct2D platform plugin, a second copy of the windows platform, is left out.)
#
# Optimised with -O1 instead of Qt's own -O2 (-O3 for Core and Gui): measured on its sources,
# that takes a quarter to a third less compile time, the bulk of a new machine's CI run, while
# what the suite does waits on the network, the disk and the user, not on Qt's code.
qt_options="-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
 -DQT_USE_DEFAULT_CMAKE_OPTIMIZATION_FLAGS=ON
 -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
 -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF
 -DFEATURE_xml=OFF -DFEATURE_schannel=OFF -DFEATURE_textmarkdownreader=OFF
 -DFEATURE_textmarkdownwriter=OFF -DFEATURE_tuiotouch=OFF -DFEATURE_direct2d1_1=OFF
 -DFEATURE_icu=OFF -DFEATURE_openssl=OFF -DFEATURE_system_zlib=OFF -DFEATURE_jpeg=OFF
 -DFEATURE_gif=OFF -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF
 -DFEATURE_opengl=ON -DINPUT_opengl=desktop"
# The same Qt as the Linux build (Debian's qt6-base), for the host tools to match
qt_deb_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
qt_version=$(echo "$qt_deb_version" | sed 's/+.*//')
qt_version=${qt_version:-6.4.2}
qt_release_flags="-DNDEBUG -O1"
qt_key=$(printf '%s\n%s\n%s\n' "$qt_version" "$qt_options" "$qt_release_flags" | sha1sum | cut -c1-10)
qt_prefix=$cache/qt-$qt_version-mingw64-$qt_key

fetch_qt_source() {
    # An apt configuration of our own: a deb-src list for Debian 12 with its own state and
    # cache folders; the machine's sources stay as they are.
    apt=$cache/apt
    mkdir -p "$apt/sources.list.d" "$apt/state/lists/partial" "$apt/cache/archives/partial"
    cat >"$apt/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
LIST
    cat >"$apt/apt.conf" <<CONF
Dir::Etc::SourceList "$apt/sources.list";
Dir::Etc::SourceParts "$apt/sources.list.d";
Dir::State "$apt/state";
Dir::State::status "/var/lib/dpkg/status";
Dir::Cache "$apt/cache";
APT::Sandbox::User "root";
CONF
    export APT_CONFIG="$apt/apt.conf"
    apt-get update -q
    rm -rf "$cache/src" && mkdir -p "$cache/src"
    (cd "$cache/src" && apt-get source -q "qt6-base=$qt_deb_version" || apt-get source -q qt6-base)
    unset APT_CONFIG
    qt_src=$(find "$cache/src" -maxdepth 1 -mindepth 1 -type d -name 'qt6-base-*' | head -n1)
    [ -n "$qt_src" ] || { echo "qtbase source not unpacked" >&2; exit 1; }
}

build_qt() {
    if [ -n "${PLIM_WIN_QT:-}" ]; then
        # A Qt for Windows of one's own (its install prefix or build folder)
        qt_prefix=$PLIM_WIN_QT
        echo "Qt for Windows: $qt_prefix (PLIM_WIN_QT)"
        return 0
    fi
    if [ -f "$qt_prefix/.complete" ]; then
        echo "Qt $qt_version for Windows: $qt_prefix (cached)"
        return 0
    fi
    # A build that was stopped part-way (a CI run at its limit, a session that ended) goes on
    # where it stopped: the source and the configured build folder stay until Qt is installed.
    qt_build=$cache/qt-build-$qt_key
    if [ -f "$qt_build/build.ninja" ] && [ -f "$qt_build/.source" ] && [ -d "$(cat "$qt_build/.source")" ]; then
        echo "Resuming Qt $qt_version for Windows in $qt_build"
    else
        echo "Building Qt $qt_version for Windows into $qt_prefix (about half an hour)"
        fetch_qt_source
        rm -rf "$qt_build" "$qt_prefix"
        mkdir -p "$qt_build" "$qt_prefix"
        cp "$root/cmake/mingw-w64-x86_64.cmake" "$qt_prefix/mingw-w64-x86_64.cmake"
        # shellcheck disable=SC2086
        cmake -G Ninja -S "$qt_src" -B "$qt_build" \
            -DCMAKE_TOOLCHAIN_FILE="$qt_prefix/mingw-w64-x86_64.cmake" \
            -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
            -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
            "-DCMAKE_C_FLAGS_RELEASE=$qt_release_flags" "-DCMAKE_CXX_FLAGS_RELEASE=$qt_release_flags" \
            $qt_options
        echo "$qt_src" >"$qt_build/.source"
    fi
    cmake --build "$qt_build" -j"$jobs"
    cmake --install "$qt_build"
    touch "$qt_prefix/.complete"
    rm -rf "$qt_build" "$cache/src"
}

build_suite() {
    build=$root/build-win
    launcher=""
    command -v ccache >/dev/null && launcher=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache
    # The configure preset "windows" (toolchain file, Ninja, Qt's host tools, Wine to run the
    # tests) with the Qt for Windows found above
    (cd "$root" && PLIM_WIN_QT="$qt_prefix" cmake --preset windows -B "$build" \
        -DPLIM_WIN_QT="$qt_prefix" $launcher >/dev/null)
    cmake --build "$build" -j"$jobs"
}

# The mingw runtime DLLs of the POSIX thread model
runtime_dll() {
    for dir in /usr/lib/gcc/$triple/*-posix /usr/$triple/lib; do
        [ -f "$dir/$1" ] && { echo "$dir/$1"; return 0; }
    done
    echo "missing $1" >&2
    exit 1
}

pack() {
    version=$(sed -n 's/^project(plimSuite VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
    name=plimSuite-$version-win64
    stage=$root/dist/$name
    rm -rf "$stage" "$root/dist/$name.zip"
    mkdir -p "$stage/platforms" "$stage/styles" "$stage/translations"
    for exe in plimsuite plimsuite-cli plimcontrol-sim; do
        cp "$build/$exe.exe" "$stage/"
    done
    $triple-strip "$stage"/*.exe
    # Qt6OpenGL: the windows platform plugin links it
    for dll in Qt6Core Qt6Gui Qt6Widgets Qt6Network Qt6OpenGL; do
        cp "$qt_prefix/bin/$dll.dll" "$stage/"
    done
    # The windows platform for the desktop, offscreen for starts without one (tests, servers)
    cp "$qt_prefix/plugins/platforms/qwindows.dll" "$qt_prefix/plugins/platforms/qoffscreen.dll" \
        "$stage/platforms/"
    cp "$qt_prefix/plugins/styles/"*.dll "$stage/styles/" 2>/dev/null || true
    for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
        cp "$(runtime_dll $dll)" "$stage/"
    done
    find "$stage" -name '*.dll' -exec $triple-strip --strip-unneeded {} +
    cp /usr/share/qt6/translations/qtbase_de.qm "$stage/translations/"
    cp "$root/packaging/blank.plim1" "$stage/blank.plim1"
    sed 's/$/\r/' "$root/packaging/windows/LIESMICH.txt" >"$stage/LIESMICH.txt"
    # The suite's licence, and the one of the Qt libraries beside it
    sed 's/$/\r/' "$root/LICENSE" >"$stage/LICENSE.txt"
    sed 's/$/\r/' /usr/share/common-licenses/LGPL-3 >"$stage/LGPL-3.txt"
    (cd "$root/dist" && zip -q -r -9 "$name.zip" "$name")
    echo "dist/$name.zip: $(du -k "$root/dist/$name.zip" | cut -f1) KiB," \
        "unpacked $(du -sk "$stage" | cut -f1) KiB"
}

# The installer of the same folder (packaging/windows/plimsuite.nsi): every file by name, so that
# its uninstaller removes exactly those
installer() {
    setup=$root/dist/$name-setup.exe
    list=$(mktemp)
    # winname PATH: the path below the folder in Windows' form (printf, since dash's echo
    # reads backslashes)
    winname() { printf '%s' "${1#./}" | tr / '\\'; }
    {
        echo '!macro InstallFiles'
        (cd "$stage" && find . -type d | sort) | while read -r dir; do
            if [ "$dir" = . ]; then
                printf '    SetOutPath "$INSTDIR"\n'
            else
                printf '    SetOutPath "$INSTDIR\\%s"\n' "$(winname "$dir")"
            fi
            (cd "$stage/$dir" && find . -maxdepth 1 -type f | sort) | while read -r file; do
                printf '    File "%s"\n' "$stage${dir#.}/${file#./}"
            done
        done
        printf '    SetOutPath "$INSTDIR"\n'
        echo '!macroend'
        echo '!macro RemoveFiles'
        (cd "$stage" && find . -type f | sort) | while read -r file; do
            printf '    Delete "$INSTDIR\\%s"\n' "$(winname "$file")"
        done
        (cd "$stage" && find . -mindepth 1 -type d | sort -r) | while read -r dir; do
            printf '    RMDir "$INSTDIR\\%s"\n' "$(winname "$dir")"
        done
        echo '!macroend'
    } >"$list"
    rm -f "$setup"
    makensis -V2 -NOCD "-DVERSION=$version" "-DSTAGE=$stage" "-DFILES=$list" "-DOUTFILE=$setup" \
        "$root/packaging/windows/plimsuite.nsi"
    rm -f "$list"
    echo "dist/$name-setup.exe: $(du -k "$setup" | cut -f1) KiB"
}

# Tests under Wine, in a network namespace of their own with only loopback, then a start of
# the packed program until its main window shows
run_tests() {
    export PLIM_WIN_QT="$qt_prefix"
    "$root/scripts/wine-run.sh" --init
    unpacked=$(mktemp -d)
    unzip -q "$root/dist/$name.zip" -d "$unpacked"
    # Host-side checks of the Linux build, not Windows programs: the Debian package (package),
    # the source tree's shell scripts and licence lines (tst_scripts, licence) and a Python driver that starts the
    # simulator as a Linux program (tst_ansible)
    linux_only="package|tst_scripts|tst_ansible|licence|clidocs"
    run="ip link set lo up && ctest --test-dir '$build' --output-on-failure -j1 \
        -E '^($linux_only)\$' \
        && '$root/scripts/wine-run.sh' --start-check '$unpacked/$name' \
        && '$root/scripts/wine-run.sh' --installer-check '$root/dist/$name-setup.exe'"
    if [ "$(id -u)" -eq 0 ]; then
        unshare --net -- sh -c "$run"
    else
        unshare -rn -- sh -c "$run"
    fi
    rm -rf "$unpacked"
}

install_missing
[ "$what" = deps ] && exit 0
build_qt
[ "$what" = qt ] && exit 0
if [ "$what" = pack ]; then
    build=$root/build-win
else
    build_suite
fi
pack
installer
[ "$what" = build ] || [ "$what" = pack ] && exit 0
run_tests
