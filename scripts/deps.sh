#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the build (and, with "test", the test suite) needs, but only
# those that are missing. Usage: scripts/deps.sh [build|test|package|screenshots|fuzz|tidy|format|ci]
set -eu
# qt6-translations-l10n: Qt's German texts, built into the program; librsvg2-bin: the icon
# sizes drawn from the SVG
packages="cmake make g++ qt6-base-dev qt6-serialport-dev qt6-translations-l10n librsvg2-bin"
if [ "${1:-build}" = test ]; then
    # tftpd-hpa: the TFTP server the firmware tests write to; iproute2 and util-linux: the
    # private network namespaces the tests run in; python3: the HTTP server of the upload tests
    # dpkg-dev and file: the package test builds the Debian package (dpkg-shlibdeps);
    # ansible-core and git: the Ansible collection's playbook test and the backup history;
    # groff-base and zsh: the tool's manual page and its zsh completion are read as written;
    # poppler-utils: pdftotext reads the configuration report's PDF back; appstream,
    # desktop-file-utils and shared-mime-info: the package test validates the AppStream data,
    # the desktop entry and the project files' type; python3-jsonschema: the tool's --json
    # documents are checked against their schema
    packages="$packages tftpd-hpa iproute2 util-linux python3 procps dpkg-dev file ansible-core git
        groff-base zsh poppler-utils appstream desktop-file-utils shared-mime-info python3-jsonschema"
fi
if [ "${1:-build}" = package ]; then
    # dpkg-shlibdeps finds the libraries the package depends on; lintian checks the package;
    # appstream validates the metadata; ansible-core builds the Ansible collection's tarball
    packages="$packages dpkg-dev file lintian appstream ansible-core"
fi
if [ "${1:-build}" = screenshots ]; then
    # The X server without a screen
    packages="$packages xvfb xauth iproute2 util-linux"
fi
if [ "${1:-build}" = fuzz ]; then
    # libFuzzer comes with clang's runtime
    packages="$packages clang libclang-rt-14-dev"
fi
if [ "${1:-build}" = tidy ]; then
    # clang-tidy over the build's compile_commands.json, python3 for its driver
    packages="$packages clang-tidy-14 python3"
fi
if [ "${1:-build}" = ci ]; then
    # ccache: CI's compiler calls, so that a run with a warm cache recompiles only what changed
    packages="$packages ccache"
fi
if [ "${1:-build}" = format ]; then
    # The format check over the files git knows
    packages="$packages clang-format-14 git"
fi
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "Installing:$missing"
$sudo apt-get -o DPkg::Lock::Timeout=900 update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q -o DPkg::Lock::Timeout=900 --no-install-recommends $missing
