#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages of this build folder with CPack (plimsuite, the window, and
# plimsuite-cli, the tool and the simulator without widgets), checks their dependencies and
# contents, unpacks them into a scratch root and runs the programs from there. Exit 77
# (skipped) where dpkg-deb is missing.
#   package_test.sh BUILD_DIR
set -eu
build=$1
command -v dpkg-deb >/dev/null || { echo "dpkg-deb not found: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || {
    cat "$work/cpack.log"
    exit 1
}
desktop=$(ls "$work"/out/plimsuite_*.deb)
cli=$(ls "$work"/out/plimsuite-cli_*.deb)

# depends DEB PATTERN / lacks DEB PATTERN: the package's Depends line does or does not match
depends() {
    dpkg-deb --field "$1" Depends | grep -Eq "$2" || {
        echo "$(basename "$1") does not depend on $2: $(dpkg-deb --field "$1" Depends)"
        exit 1
    }
}
lacks() {
    if dpkg-deb --field "$1" Depends | grep -Eq "$2"; then
        echo "$(basename "$1") depends on $2: $(dpkg-deb --field "$1" Depends)"
        exit 1
    fi
}
depends "$desktop" "libqt6widgets6"
depends "$desktop" "(^|, )plimsuite-cli \\(= 1\\.0\\)"
# The headless package: Qt Core and Network, Gui for the report's PDF, no widgets
depends "$cli" "libqt6network6"
depends "$cli" "libqt6gui6"
lacks "$cli" "libqt6widgets6|(^|, )plimsuite( |,|$)"

# contents DEB FILE...: each file is in the package
contents() {
    deb=$1
    shift
    dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./||' >"$work/list"
    for file in "$@"; do
        grep -qx "$file" "$work/list" || { echo "missing in $(basename "$deb"): /$file"; exit 1; }
    done
}
contents "$desktop" usr/bin/plimsuite usr/share/plimsuite/blank.plim1 \
    usr/share/applications/de.plimsuite.plimsuite.desktop \
    usr/share/metainfo/de.plimsuite.plimsuite.metainfo.xml \
    usr/share/mime/packages/de.plimsuite.plimsuite.xml \
    usr/share/icons/hicolor/scalable/apps/plimsuite.svg \
    usr/share/icons/hicolor/48x48/apps/plimsuite.png usr/share/man/man1/plimsuite.1.gz \
    usr/share/doc/plimsuite/copyright usr/share/doc/plimsuite/changelog.gz
contents "$cli" usr/bin/plimsuite-cli usr/bin/plimcontrol-sim \
    usr/share/man/man1/plimsuite-cli.1.gz usr/share/man/man1/plimcontrol-sim.1.gz \
    usr/share/bash-completion/completions/plimsuite-cli usr/share/zsh/vendor-completions/_plimsuite-cli \
    usr/share/doc/plimsuite-cli/copyright usr/share/doc/plimsuite-cli/changelog.gz
# The Ansible collection where Ansible's default collections path finds it, as in the checkout
# but for Python's caches, tests and hidden files, no file of it executable
coll=usr/share/ansible/collections/ansible_collections/plimsuite/plimcontrol
contents "$cli" $coll/galaxy.yml $coll/meta/runtime.yml $coll/README.md $coll/CHANGELOG.md \
    $coll/plugins/modules/plimcontrol_image.py $coll/plugins/module_utils/plimsuite_cli.py
dpkg-deb -c "$cli" | awk -v coll="./$coll/" 'index($6, coll) == 1' >"$work/coll.list"
if grep -E '/(__pycache__|tests)/|\.py[co]$|/\.[^/]*/?$' "$work/coll.list"; then
    echo "the collection in $(basename "$cli") holds caches, tests or hidden files"
    exit 1
fi
if awk '$1 !~ /^d/ && $1 ~ /x/' "$work/coll.list" | grep .; then
    echo "executable files in the collection of $(basename "$cli")"
    exit 1
fi
# The same files as the checkout's collection, the development files left out above aside
src=$(cd "$(dirname "$0")/../.." && pwd)/ansible/ansible_collections/plimsuite/plimcontrol
(cd "$src" && find . -type f ! -path '*/__pycache__/*' ! -path '*/tests/*' ! -name '*.py[co]' \
    ! -name '.*' ! -name '*.tar.gz' | sed 's|^\./||' | sort) >"$work/coll.src"
awk '$1 !~ /^d/ { print $6 }' "$work/coll.list" | sed "s|^\./$coll/||" | sort >"$work/coll.deb"
cmp -s "$work/coll.src" "$work/coll.deb" || {
    echo "the collection's files in $(basename "$cli") differ from the checkout's:"
    diff "$work/coll.src" "$work/coll.deb" || true
    exit 1
}
# No file in both (dpkg refuses to install the second), and the window only in its package
dpkg-deb -c "$desktop" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/desktop.files"
dpkg-deb -c "$cli" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/cli.files"
both=$(comm -12 "$work/desktop.files" "$work/cli.files")
[ -z "$both" ] || { echo "in both packages: $both"; exit 1; }
if grep -Eq '/share/(plimsuite|applications|icons|metainfo|mime)/|bin/plimsuite$' "$work/cli.files"; then
    echo "desktop files in the headless package:"
    grep -E '/share/(plimsuite|applications|icons|metainfo|mime)/|bin/plimsuite$' "$work/cli.files"
    exit 1
fi

root="$work/root"
dpkg-deb -x "$desktop" "$root"
dpkg-deb -x "$cli" "$root"

# The programs parse what the network sends and are built hardened (cmake/plimoptions.cmake):
# full RELRO, stack canaries, and where the build is not sanitized glibc's checked functions.
# A program may call none of those (its calls checked when compiled, or of unknown size, as
# the overrides in packaging/*.lintian-overrides say), but the programs together call some.
if command -v readelf >/dev/null; then
    checked=""
    for program in plimsuite plimsuite-cli plimcontrol-sim; do
        file=$root/usr/bin/$program
        readelf -lW "$file" | grep -q GNU_RELRO || { echo "$program: no RELRO"; exit 1; }
        readelf -dW "$file" | grep -q BIND_NOW || { echo "$program: not bound at start (-z now)"; exit 1; }
        imports=$(readelf --dyn-syms -W "$file" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')
        echo "$imports" | grep -qx __stack_chk_fail || { echo "$program: no stack canaries"; exit 1; }
        checked="$checked$(echo "$imports" | grep -x '__[a-z0-9_]*_chk' || true)"
    done
    if ! grep -q '^PLIM_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" && [ -z "$checked" ]; then
        echo "the programs call no checked libc function (_FORTIFY_SOURCE)"
        exit 1
    fi
fi

if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
fi
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root"/usr/share/applications/*.desktop
fi
# A double click on a *.plim1 file opens it with the window
if command -v update-mime-database >/dev/null; then
    update-mime-database "$root/usr/share/mime" >/dev/null 2>&1
    grep -qx 'application/x-plimsuite-project:\*\.plim1' "$root/usr/share/mime/globs" || {
        echo "*.plim1 is not application/x-plimsuite-project"
        exit 1
    }
fi
grep -qx 'MimeType=application/x-plimsuite-project;' "$root"/usr/share/applications/*.desktop \
    && grep -qx 'Exec=plimsuite %f' "$root"/usr/share/applications/*.desktop || {
    echo "the desktop entry does not open application/x-plimsuite-project files"
    exit 1
}

# moduledoc PATH DIR MODULE: ansible-doc, with PATH as the only collections path, shows MODULE's
# documentation from DIR/plugins/modules (it exits 0 when it finds no module)
moduledoc() {
    (cd "$work" && ANSIBLE_COLLECTIONS_PATH="$1" ANSIBLE_COLLECTIONS_SCAN_SYS_PATH=false \
        ANSIBLE_HOME="$work/ansible-home" ansible-doc -t module "plimsuite.plimcontrol.$3") \
        >"$work/doc" 2>&1 && grep -qF "($2/plugins/modules/$3.py)" "$work/doc" || {
        echo "ansible-doc plimsuite.plimcontrol.$3 from $2:"
        cat "$work/doc"
        exit 1
    }
}
# Ansible finds the collection in the unpacked package alone and reads each module's
# documentation; the collection's tarball installs without a server. ansible-core is optional
# here: tst_ansible reports its absence.
if command -v ansible-doc >/dev/null; then
    for module in $(sed -n 's|^plugins/modules/\(plimcontrol_[a-z_]*\)\.py$|\1|p' "$work/coll.deb"); do
        moduledoc "$root/usr/share/ansible/collections" "$root/$coll" "$module"
    done
    [ -n "${module:-}" ] || { echo "no modules in the packaged collection"; exit 1; }
fi
if command -v ansible-galaxy >/dev/null; then
    rm -f "$build"/plimsuite-plimcontrol-*.tar.gz
    cmake --build "$build" --target collection >"$work/galaxy.log" 2>&1 || {
        cat "$work/galaxy.log"
        exit 1
    }
    tarball=$(cd "$build" && ls "$PWD"/plimsuite-plimcontrol-*.tar.gz)
    if tar -tzf "$tarball" | grep -E '(^|/)(__pycache__/|[^/]*\.py[co]$)'; then
        echo "caches in $(basename "$tarball")"
        exit 1
    fi
    (cd "$work" && ANSIBLE_HOME="$work/ansible-home" ansible-galaxy collection install --offline \
        -p "$work/galaxy" "$tarball") >"$work/galaxy.log" 2>&1 || {
        cat "$work/galaxy.log"
        exit 1
    }
    installed=$work/galaxy/ansible_collections/plimsuite/plimcontrol
    for file in MANIFEST.json FILES.json meta/runtime.yml plugins/modules/plimcontrol_image.py; do
        [ -f "$installed/$file" ] || { echo "not installed from $(basename "$tarball"): $file"; exit 1; }
    done
    moduledoc "$work/galaxy" "$installed" plimcontrol_image
fi

version=$("$root/usr/bin/plimsuite-cli" --version)
[ "$version" = "plimsuite-cli 1.0" ] || { echo "plimsuite-cli --version: $version"; exit 1; }
# Help and version of the window need no display
version=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$root/usr/bin/plimsuite" --version)
[ "$version" = "plimsuite 1.0" ] || { echo "plimsuite --version: $version"; exit 1; }
echo "ok: $desktop $cli"
