#!/bin/sh
# Configures and builds into ./build (or the folder given as $BUILD_DIR).
set -eu
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
# PLIM_CMAKE_ARGS: further configure options, e.g. -DPLIM_SANITIZE=ON
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${PLIM_CMAKE_ARGS:-} "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
