#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and runs every benchmark inside a private network namespace with only loopback (the
# program and the simulators broadcast discovery), then prints the table of ratios. Needs root
# (unshare --net) as the test suite does. BENCH_QUICK=1 runs fewer repetitions.
set -eu
cd "$(dirname "$0")/.."
. scripts/buildoptions.sh
build=$plim_build
if [ "${1:-}" != --inside ]; then
    scripts/deps.sh test
    command -v curl >/dev/null || { echo "error: curl is needed (apt-get install curl)" >&2; exit 1; }
    scripts/build.sh
    exec unshare --net -- sh -c 'ip link set lo up && exec "$1" --inside' sh "$0"
fi
export QT_QPA_PLATFORM=offscreen
if [ -n "${BENCH_QUICK:-}" ]; then r1=11 r2=5 r3=3; else r1=41 r2=15 r3=5; fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
run() { echo "running: $*" >&2; "$@" 2>/dev/null | tee -a "$out" | sed 's/^RESULT /  /' >&2 || true; }
run "$build/bench/bench_transfer" "$r1"
run python3 bench/firmware.py "$build" "$r2"
run python3 bench/startup.py "$build" "$r2"
run "$build/bench/bench_discovery" 2000 "$r3"
run "$build/bench/bench_discoveryflood" 5000 2
run python3 bench/fleet.py "$build" "$r3"
run "$build/bench/bench_editor" "$r1"

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
qt=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || echo "?")
echo
echo "Machine: $(nproc) cores, $cpu, Debian $(cat /etc/debian_version), Qt $qt"
echo
echo "| Benchmark | Result | Goal | Measured |"
echo "|---|---|---|---|"
grep '^RESULT ' "$out" | sed 's/^RESULT //' | awk -F'|' '{ printf "| %s | %s | %s | %s |\n", $1, $2, $3, $4 }'
