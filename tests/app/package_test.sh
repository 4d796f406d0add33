#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package of this build folder with CPack, unpacks it into a scratch root and
# runs the programs from there. Exit 77 (skipped) where dpkg-deb is missing.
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
deb=$(ls "$work"/out/plimsuite_*.deb)
dpkg-deb --info "$deb" | grep -q "Depends:.*libqt6widgets6" || {
    echo "the package does not depend on Qt's widgets library"
    exit 1
}
root="$work/root"
dpkg-deb -x "$deb" "$root"
for file in usr/bin/plimsuite usr/bin/plimsuite-cli usr/bin/plimcontrol-sim \
    usr/share/plimsuite/blank.plim1 usr/share/applications/de.plimsuite.plimsuite.desktop \
    usr/share/metainfo/de.plimsuite.plimsuite.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/plimsuite.svg \
    usr/share/icons/hicolor/48x48/apps/plimsuite.png \
    usr/share/man/man1/plimsuite-cli.1.gz usr/share/man/man1/plimcontrol-sim.1.gz \
    usr/share/bash-completion/completions/plimsuite-cli usr/share/zsh/vendor-completions/_plimsuite-cli \
    usr/share/doc/plimsuite/copyright; do
    [ -e "$root/$file" ] || { echo "missing in the package: /$file"; exit 1; }
done

# The programs parse what the network sends and are built hardened (cmake/plimoptions.cmake):
# full RELRO, stack canaries, and where the build is not sanitized glibc's checked functions.
# A program may call none of those (its calls checked when compiled, or of unknown size, as
# the overrides in packaging/lintian-overrides say), but the programs together call some.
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

version=$("$root/usr/bin/plimsuite-cli" --version)
[ "$version" = "plimsuite-cli 1.0" ] || { echo "plimsuite-cli --version: $version"; exit 1; }
# Help and version of the window need no display
version=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$root/usr/bin/plimsuite" --version)
[ "$version" = "plimsuite 1.0" ] || { echo "plimsuite --version: $version"; exit 1; }
echo "ok: $deb"
