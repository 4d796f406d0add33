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
# No file in both (dpkg refuses to install the second), and the window only in its package
dpkg-deb -c "$desktop" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/desktop.files"
dpkg-deb -c "$cli" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/cli.files"
both=$(comm -12 "$work/desktop.files" "$work/cli.files")
[ -z "$both" ] || { echo "in both packages: $both"; exit 1; }
if grep -Eq '/(plimsuite|applications|icons|metainfo|mime)/|bin/plimsuite$' "$work/cli.files"; then
    echo "desktop files in the headless package:"
    grep -E '/(plimsuite|applications|icons|metainfo|mime)/|bin/plimsuite$' "$work/cli.files"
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

version=$("$root/usr/bin/plimsuite-cli" --version)
[ "$version" = "plimsuite-cli 1.0" ] || { echo "plimsuite-cli --version: $version"; exit 1; }
# Help and version of the window need no display
version=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$root/usr/bin/plimsuite" --version)
[ "$version" = "plimsuite 1.0" ] || { echo "plimsuite --version: $version"; exit 1; }
echo "ok: $desktop $cli"
