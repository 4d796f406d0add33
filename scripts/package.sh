#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package (build-package/plimsuite_<version>_<arch>.deb) with CPack and checks
# it with lintian when lintian is there. Install it with: apt install ./build-package/plimsuite_*.deb
# The package's build folder is configured without the tests: CPack builds everything the folder
# holds, one job at a time, before it installs.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-package}
. scripts/buildoptions.sh
build=$plim_build
scripts/deps.sh package
plim_configure -DBUILD_TESTING=OFF
cmake --build "$build" -j"$(nproc)" --target plimsuite plimsuite-cli plimcontrol-sim installfiles
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/plimsuite_*.deb | head -1)
echo "$deb"
if command -v lintian >/dev/null; then
    # Errors fail the build; warnings are shown
    lintian --fail-on error "$deb"
fi
