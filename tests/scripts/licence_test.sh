#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# One licence everywhere: the LICENSE file, every source file's SPDX line, the Debian
# package's copyright file, the AppStream data, the Ansible collection, the Windows zip and its
# installer.
#   licence_test.sh SOURCE_DIR
set -eu
cd "$1"
status=0
fail() {
    echo "$1"
    status=1
}
spdx=GPL-3.0-or-later

grep -q "GNU GENERAL PUBLIC LICENSE" LICENSE && grep -q "Version 3, 29 June 2007" LICENSE ||
    fail "LICENSE is not the GPL, version 3"

# Every source file of our own names the licence in its first lines (the fuzzing corpora and
# pictures are data, not source)
missing=$({
    find src tests scripts cmake bench ansible packaging -type f \( -name '*.cpp' -o -name '*.h' \
        -o -name '*.sh' -o -name '*.py' -o -name '*.cmake' -o -name CMakeLists.txt \
        -o -name '*.yml' \) -not -path '*/__pycache__/*'
    echo CMakeLists.txt
    echo .ci/run
} | while read -r file; do
    head -n 3 "$file" | grep -q "SPDX-License-Identifier: $spdx" || echo "$file"
done)
[ -z "$missing" ] || fail "no SPDX line for $spdx in: $missing"

grep -q '^License: GPL-3+$' packaging/copyright || fail "packaging/copyright: not GPL-3+"
if grep -qi "rights reserved" packaging/copyright; then fail "packaging/copyright: rights reserved"; fi
grep -q "<project_license>$spdx</project_license>" packaging/*.metainfo.xml ||
    fail "the AppStream data names no project licence $spdx"
grep -A1 '^license:' ansible/ansible_collections/plimsuite/plimcontrol/galaxy.yml | grep -q "$spdx" ||
    fail "galaxy.yml: not $spdx"
grep -q 'LICENSE" >"$stage/LICENSE.txt"' scripts/windows.sh || fail "the Windows zip has no LICENSE.txt"
grep -q "GNU General" packaging/windows/LIESMICH.txt || fail "LIESMICH.txt names no licence"
grep -q '^!insertmacro MUI_PAGE_LICENSE "${STAGE}\\LICENSE.txt"' packaging/windows/plimsuite.nsi ||
    fail "the Windows installer shows no LICENSE.txt"
exit $status
