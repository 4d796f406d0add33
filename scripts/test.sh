#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds and runs the whole test suite inside a private network
# namespace in which only loopback exists, so that no test sends anything beyond this machine.
set -eu
cd "$(dirname "$0")/.."
. scripts/buildoptions.sh
scripts/deps.sh test
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
# The folder reaches the inner shell as an argument, never as part of its command text.
run='ip link set lo up && exec ctest --test-dir "$1" --output-on-failure'
if [ "$(id -u)" -eq 0 ]; then
    exec unshare --net -- sh -c "$run" sh "$plim_build"
elif unshare -rn true 2>/dev/null; then
    echo "note: not root; tests that build network namespaces of their own will skip" >&2
    exec unshare -rn -- sh -c "$run" sh "$plim_build"
else
    echo "error: the tests need a private network namespace (run as root, or allow user namespaces)" >&2
    exit 1
fi
