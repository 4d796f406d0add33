#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Formats every C++ file git knows with the repository's .clang-format (clang-format-14), or
# with --check only reports the files that differ from it and fails (as CI does).
#   scripts/format.sh [--check]
set -eu
cd "$(dirname "$0")/.."
case ${1:-} in
    --check) mode="--dry-run --Werror" ;;
    '') mode=-i ;;
    *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
scripts/deps.sh format
# shellcheck disable=SC2086
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format-14 $mode
[ "$mode" = -i ] || echo "clang-format: $(git ls-files -- '*.cpp' '*.h' | wc -l) files as .clang-format wants them"
