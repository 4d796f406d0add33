#!/bin/sh
# Installs what is missing, builds the program (only the program, not the tests) and starts it.
set -eu
cd "$(dirname "$0")/.."
. scripts/checkvars.sh
build=$plim_build
scripts/deps.sh build
plim_configure
cmake --build "$build" -j"$(nproc)" --target plimsuite
exec "$build/plimsuite" "$@"
