#!/bin/sh
# Configures and builds into ./build (or the folder given as $BUILD_DIR).
set -eu
cd "$(dirname "$0")/.."
. scripts/checkvars.sh
build=${BUILD_DIR:-build}
# PLIM_CMAKE_ARGS: further configure options, e.g. -DPLIM_SANITIZE=ON; split at blanks, never
# expanded as file patterns
set -f
# shellcheck disable=SC2086
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${PLIM_CMAKE_ARGS:-} "$@" >/dev/null
set +f
cmake --build "$build" -j"$(nproc)"
