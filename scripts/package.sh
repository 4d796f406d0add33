#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages with CPack and checks them with lintian when lintian is there:
#   build-package/plimsuite-cli_<version>_<arch>.deb  the tool and the simulator, no widgets
#   build-package/plimsuite_<version>_<arch>.deb      the window; depends on the first
#   build-package/plimsuite-plimcontrol-<version>.tar.gz  the Ansible collection (also in the
#                                                         first package)
# Install both with: apt install ./build-package/plimsuite*.deb (a host without a desktop only
# the first); the collection alone with: ansible-galaxy collection install TARBALL.
# The package's build folder is configured without the tests: CPack builds everything the folder
# holds, one job at a time, before it installs.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-package}
. scripts/buildoptions.sh
build=$plim_build
scripts/deps.sh package
plim_configure -DBUILD_TESTING=OFF
cmake --build "$build" -j"$(nproc)" --target plimsuite plimsuite-cli plimcontrol-sim installfiles \
    collection
(cd "$build" && cpack -G DEB >/dev/null)
for deb in "$build"/plimsuite-cli_*.deb "$build"/plimsuite_*.deb; do
    echo "$deb"
    if command -v lintian >/dev/null; then
        # Errors fail the build; warnings are shown
        lintian --fail-on error "$deb"
    fi
done
ls "$build"/plimsuite-plimcontrol-*.tar.gz
