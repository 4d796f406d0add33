#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds into ./build (or the folder given as $BUILD_DIR) with the configure
# preset $PLIM_PRESET (default; asan builds with the sanitizers into build-asan) and the further
# configure options in $PLIM_CMAKE_ARGS, e.g. -DPLIM_WERROR=ON.
set -eu
cd "$(dirname "$0")/.."
. scripts/buildoptions.sh
plim_configure "$@"
cmake --build "$plim_build" -j"$(nproc)"
