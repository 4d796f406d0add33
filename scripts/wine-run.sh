#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a Windows program of the cross build under Wine (Debian's wine64), with Qt's and the
# mingw runtime's DLLs on its search path. Run it only inside a network namespace of its own.
#   scripts/wine-run.sh PROGRAM.exe [ARGUMENTS]
#   scripts/wine-run.sh --init               creates the Wine prefix (once)
#   scripts/wine-run.sh --start-check DIR    starts DIR/plimsuite.exe until its window shows
#   scripts/wine-run.sh --installer-check SETUP.exe
#                                            installs silently for all users and for one, starts
#                                            the installed program, uninstalls, checks nothing stays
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
--installer-check)
    # Wine's menu builder would copy the Start-menu entry and the file type into this
    # machine's own desktop menus
    export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe="
    export WINEPATH=""
    setup=$2
    wineserver="${wine%/wine64}/wineserver"
    [ -x "$wineserver" ] || wineserver=wineserver
    target=$WINEPREFIX/drive_c/plimSuite-check
    fail() {
        echo "installer: $1" >&2
        exit 1
    }
    # The key of the file type in the mode's registry hive
    association() { "$wine" reg query "$1\\Software\\Classes\\plimSuite.Project\\shell\\open\\command" 2>/dev/null; }
    started=""
    for mode in AllUsers CurrentUser; do
        case $mode in
            AllUsers) hive=HKLM other=HKCU ;;
            *) hive=HKCU other=HKLM ;;
        esac
        rm -rf "$target"
        start=$(date +%s)
        # /D= comes last and unquoted, as NSIS wants it
        timeout 120 "$wine" "$setup" /S "/$mode" '/D=C:\plimSuite-check' || fail "$mode: setup failed"
        "$wineserver" -w
        echo "setup /S /$mode: $(($(date +%s) - start)) s"
        for file in plimsuite.exe plimsuite-cli.exe plimcontrol-sim.exe Qt6Widgets.dll \
            platforms/qwindows.dll LICENSE.txt uninstall.exe; do
            [ -f "$target/$file" ] || fail "$mode: $file not installed"
        done
        [ -n "$(find "$WINEPREFIX/drive_c" -name plimSuite.lnk)" ] || fail "$mode: no Start-menu entry"
        association "$hive" | grep -qi 'plimSuite-check.plimsuite.exe" "%1"' \
            || fail "$mode: *.plim1 not associated in $hive"
        association "$other" >/dev/null && fail "$mode: *.plim1 associated in $other"
        if [ -z "$started" ]; then
            "$0" --start-check "$target"
            started=1
        fi
        start=$(date +%s)
        # The uninstaller runs from a copy of itself and returns at once: the wineserver waits
        # for it
        timeout 120 "$wine" "$target/uninstall.exe" /S || fail "$mode: uninstall failed"
        "$wineserver" -w
        echo "uninstall /S: $(($(date +%s) - start)) s"
        [ ! -e "$target" ] || fail "$mode: left behind: $(find "$target" | head -5)"
        [ -z "$(find "$WINEPREFIX/drive_c" -name plimSuite.lnk)" ] || fail "$mode: Start-menu entry left"
        association "$hive" >/dev/null && fail "$mode: *.plim1 association left in $hive"
        "$wine" reg query "$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\plimSuite" \
            >/dev/null 2>&1 && fail "$mode: uninstall entry left"
    done
    echo "installer: installs, starts and uninstalls cleanly for all users and for one"
    exit 0
    ;;
esac
exec "$wine" "$@"
