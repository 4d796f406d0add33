#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang (into build-fuzz) and runs each for SECONDS (default
# 60) on a copy of its seed corpus. A crash stops the run; its input lands in build-fuzz/crashes.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -eu
cd "$(dirname "$0")/.."
. scripts/buildoptions.sh
seconds=${1:-60}
[ $# -gt 0 ] && shift
case $seconds in
    '' | *[!0-9]*) echo "error: SECONDS must be a whole number: '$seconds'" >&2; exit 2 ;;
esac
# A target is a name of tests/fuzz/fuzz_<name>.cpp, nothing that could lead out of the build
# folder (its work folder is removed and made anew below).
for t in "$@"; do
    case $t in
        '' | *[!a-z0-9_]*) echo "error: no fuzz target '$t'" >&2; exit 2 ;;
    esac
    [ -f "tests/fuzz/fuzz_$t.cpp" ] || { echo "error: no fuzz target '$t'" >&2; exit 2; }
done
scripts/deps.sh fuzz
# The configure preset "fuzz" (clang, PLIM_FUZZ) with the further options of PLIM_CMAKE_ARGS
set -f
# shellcheck disable=SC2086
cmake --preset fuzz ${PLIM_CMAKE_ARGS:-} >/dev/null
set +f
cmake --build build-fuzz -j"$(nproc)"
targets=${*:-$(find build-fuzz/tests/fuzz -maxdepth 1 -type f -perm -u+x -name "fuzz_*" | sed "s|.*/fuzz_||" | sort)}
mkdir -p build-fuzz/crashes
status=0
export ASAN_OPTIONS=detect_leaks=1
for t in $targets; do
    work=build-fuzz/corpus/$t
    rm -rf "$work" && mkdir -p "$work"
    cp tests/fuzz/corpus/"$t"/* "$work"/ 2>/dev/null || true
    echo "== fuzz_$t for ${seconds}s"
    if ! build-fuzz/tests/fuzz/fuzz_"$t" -max_total_time="$seconds" \
        -artifact_prefix=build-fuzz/crashes/"$t"- "$work" >build-fuzz/fuzz_"$t".log 2>&1; then
        tail -n 40 build-fuzz/fuzz_"$t".log
        echo "fuzz_$t failed; the input is in build-fuzz/crashes/" >&2
        status=1
    else
        tail -n 1 build-fuzz/fuzz_"$t".log
    fi
done
exit $status
