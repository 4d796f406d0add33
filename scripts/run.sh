#!/bin/sh
# Installs what is missing, builds the program (only the program, not the tests) and starts it.
set -eu
cd "$(dirname "$0")/.."
. scripts/checkvars.sh
build=${BUILD_DIR:-build}
scripts/deps.sh build
set -f
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${PLIM_CMAKE_ARGS:-} >/dev/null
set +f
cmake --build "$build" -j"$(nproc)" --target plimsuite
exec "$build/plimsuite" "$@"
