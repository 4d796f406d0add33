#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the program with the simulator and the command-line tool
# (not the tests) and starts the program.
set -eu
cd "$(dirname "$0")/.."
. scripts/buildoptions.sh
build=$plim_build
scripts/deps.sh build
plim_configure
# The program, and what the README's "try it without hardware" steps need beside it: the
# simulator and the command-line tool (but none of the tests)
cmake --build "$build" -j"$(nproc)" --target plimsuite plimsuite-cli plimcontrol-sim
exec "$build/plimsuite" "$@"
