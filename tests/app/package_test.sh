#!/bin/sh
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
    usr/share/bash-completion/completions/plimsuite-cli usr/share/doc/plimsuite/copyright; do
    [ -e "$root/$file" ] || { echo "missing in the package: /$file"; exit 1; }
done

if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
fi

version=$("$root/usr/bin/plimsuite-cli" --version)
[ "$version" = "plimsuite-cli 1.0" ] || { echo "plimsuite-cli --version: $version"; exit 1; }
# Help and version of the window need no display
version=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$root/usr/bin/plimsuite" --version)
[ "$version" = "plimsuite 1.0" ] || { echo "plimsuite --version: $version"; exit 1; }
echo "ok: $deb"
