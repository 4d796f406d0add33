#!/bin/sh
# Installs what is missing, builds and starts plimSuite.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh build
scripts/build.sh
exec ./build/plimsuite "$@"
