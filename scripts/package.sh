#!/bin/sh
# Builds the Debian package (build/plimsuite_<version>_<arch>.deb) with CPack and checks it with
# lintian when lintian is there. Install it with: apt install ./build/plimsuite_*.deb
set -eu
cd "$(dirname "$0")/.."
. scripts/checkvars.sh
build=$plim_build
scripts/deps.sh package
plim_configure
cmake --build "$build" -j"$(nproc)" --target plimsuite plimsuite-cli plimcontrol-sim installfiles
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/plimsuite_*.deb | head -1)
echo "$deb"
if command -v lintian >/dev/null; then
    # Errors fail the build; warnings are shown
    lintian --fail-on error "$deb"
fi
