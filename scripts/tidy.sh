#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the project's own code with clang-tidy (clang-tidy-14, the checks of .clang-tidy, each
# with its reason there): configures the build folder (as scripts/build.sh does, without
# building) for its compile_commands.json and runs scripts/tidy.py over src/ and tests/support/.
# Units that passed before and have not changed since are not checked again (cache in
# ~/.cache/plimsuite/tidy). Fails on any finding.
#   scripts/tidy.sh [FILE...]
#   scripts/tidy.sh --prepare     only configures and runs moc
#   scripts/tidy.sh --prepared    only checks, in a folder prepared before (CI builds meanwhile)
set -eu
cd "$(dirname "$0")/.."
. scripts/buildoptions.sh
scripts/deps.sh tidy
if [ "${1:-}" = --prepared ]; then
    shift
else
    plim_configure
    # The units include what moc made of their headers ("moc_x.cpp"): only moc runs, no compiler,
    # for the targets that hold the units
    moc_targets=$(python3 scripts/tidy.py --moc-targets "$plim_build")
    # shellcheck disable=SC2086 # one target a word
    cmake --build "$plim_build" --target $moc_targets >/dev/null
    [ "${1:-}" = --prepare ] && exit 0
fi
exec python3 scripts/tidy.py "$plim_build" "$@"
