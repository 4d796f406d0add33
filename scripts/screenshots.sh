#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes a screenshot of every window of the program, in its states, under Xvfb inside a private
# network namespace in which two simulated controllers run; the pictures go to docs/screenshots
# (or the folder given). Needs root for the namespace, as the test suite does.
#   scripts/screenshots.sh [FOLDER]
set -eu
cd "$(dirname "$0")/.."
. scripts/buildoptions.sh
build=$plim_build
out=${1:-docs/screenshots}
if [ "${2:-}" != --inside ]; then
    scripts/deps.sh screenshots
    plim_configure
    cmake --build "$build" -j"$(nproc)" --target plimsuite plimcontrol-sim plim_screenshots
    mkdir -p "$out"
    exec unshare --net -- sh -c 'ip link set lo up && exec "$1" "$2" --inside' sh "$0" "$out"
fi

work=$(mktemp -d)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

export DISPLAY=:77
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids="$pids $!"
for i in $(seq 50); do [ -e /tmp/.X11-unix/X77 ] && break; sleep 0.1; done
export QT_QPA_PLATFORM=xcb

"$build"/plimcontrol-sim --bind 127.0.0.2 --line2 "Halle 1" --image "$work/halle1.plim1" \
    --greeting "plimControl Image 1.0 (simulated)" </dev/null >/dev/null 2>&1 &
pids="$pids $!"
"$build"/plimcontrol-sim --bind 127.0.0.3 --line2 "Halle 2" --image "$work/halle2.plim1" \
    </dev/null >/dev/null 2>&1 &
pids="$pids $!"

# The program itself, as the README's demo starts it, lists both simulators
APPDATA="$work" "$build"/plimsuite --interface lo --print-discovered >"$work/found" 2>/dev/null &
suite=$!
pids="$pids $suite"
for i in $(seq 100); do [ "$(wc -l <"$work/found")" -ge 2 ] && break; sleep 0.1; done
echo "plimsuite --interface lo found:"
cat "$work/found"
# Gone before the screenshot tool's window takes the discovery port
kill "$suite" 2>/dev/null || true
wait "$suite" 2>/dev/null || true

# Every window in its states
"$build"/tests/app/plim_screenshots "$out" 127.0.0.2 127.255.255.255
