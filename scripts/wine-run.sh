#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a Windows program of the cross build under Wine (Debian's wine64), with Qt's and the
# mingw runtime's DLLs on its search path. Run it only inside a network namespace of its own.
#   scripts/wine-run.sh PROGRAM.exe [ARGUMENTS]
#   scripts/wine-run.sh --init               creates the Wine prefix (once)
#   scripts/wine-run.sh --start-check DIR    starts DIR/plimsuite.exe until its window shows
# PLIM_WIN_QT names Qt for Windows (scripts/windows.sh sets it); the Wine prefix is
# ~/.cache/plimsuite/wine unless WINEPREFIX says otherwise.
set -eu
cache=${PLIM_CACHE:-$HOME/.cache/plimsuite}
export WINEPREFIX="${WINEPREFIX:-$cache/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer dialogs in a new prefix
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
wine=/usr/lib/wine/wine64

winpath() { echo "Z:$1" | tr / '\\'; }
search=""
for dir in "${PLIM_WIN_QT:-}/bin" /usr/lib/gcc/x86_64-w64-mingw32/*-posix /usr/x86_64-w64-mingw32/lib; do
    [ -d "$dir" ] && search="$search;$(winpath "$dir")"
done
export WINEPATH="${search#;}"

case "${1:-}" in
--init)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX"
        "$wine" wineboot --init >/dev/null 2>&1 || true
        "${wine%/wine64}/wineserver" -w 2>/dev/null || wineserver -w || true
    fi
    # Qt's offscreen platform reads fonts from a folder of its own, and Wine hands no QT_*
    # variable to Windows programs: the prefix's own environment names DejaVu Sans, wider than
    # the Segoe UI of a Windows desktop, so a text that fits here fits there.
    "$wine" reg add 'HKCU\Environment' /v QT_QPA_FONTDIR \
        /d "$(winpath /usr/share/fonts/truetype/dejavu)" /f >/dev/null 2>&1
    "${wine%/wine64}/wineserver" -w 2>/dev/null || wineserver -w || true
    exit 0
    ;;
--start-check)
    # The program ends as soon as its main window has been painted; from the packed folder
    # alone, with its own DLLs and plugins. Wine hands no QT_* variables to Windows programs,
    # so the platform comes on the command line.
    dir=$2
    export WINEPATH=""
    export PLIMSUITE_QUIT_WHEN_SHOWN=1
    start=$(date +%s)
    if timeout 120 "$wine" "$dir/plimsuite.exe" -platform offscreen; then
        echo "plimsuite.exe showed its main window and ended ($(($(date +%s) - start)) s)"
        exit 0
    fi
    echo "plimsuite.exe did not start and end as expected" >&2
    exit 1
    ;;
esac
exec "$wine" "$@"
