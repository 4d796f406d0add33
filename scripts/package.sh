#!/bin/sh
# Builds the Debian package (build/plimsuite_<version>_<arch>.deb) with CPack and checks it with
# lintian when lintian is there. Install it with: apt install ./build/plimsuite_*.deb
set -eu
cd "$(dirname "$0")/.."
. scripts/checkvars.sh
build=${BUILD_DIR:-build}
scripts/deps.sh package
set -f
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${PLIM_CMAKE_ARGS:-} >/dev/null
set +f
cmake --build "$build" -j"$(nproc)" --target plimsuite plimsuite-cli plimcontrol-sim installfiles
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/plimsuite_*.deb | head -1)
echo "$deb"
if command -v lintian >/dev/null; then
    # Errors fail the build; warnings are shown
    lintian --fail-on error "$deb"
fi
