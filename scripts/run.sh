#!/bin/sh
# Installs what is missing, builds the program (only the program, not the tests) and starts it.
set -eu
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
scripts/deps.sh build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${PLIM_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"$(nproc)" --target plimsuite
exec "$build/plimsuite" "$@"
