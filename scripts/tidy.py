#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs clang-tidy with the checks of .clang-tidy over the project's own translation units.

    scripts/tidy.py BUILD_DIR [FILE...]
    scripts/tidy.py --moc-targets BUILD_DIR    the moc targets the units need, one a line

The units are those of BUILD_DIR/compile_commands.json under src/ and tests/support/ (or the
FILEs given); generated files (moc, resources) are not ours and are left out. A unit that
passed once is not checked again while nothing it reads has changed: its key is a hash of the
clang-tidy version, .clang-tidy, its compile options and its preprocessed text with comments,
kept in $PLIM_CACHE/tidy (default ~/.cache/plimsuite/tidy). Only units without findings are
remembered, so a finding shows on every run until it is fixed. Exit status 1 on any finding.
"""
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TIDY = os.environ.get("CLANG_TIDY", "clang-tidy-14")
# The folders whose units are checked; headers under src/ are checked through them
UNIT_FOLDERS = ("src/", "tests/support/")


def compile_arguments(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def preprocess_key(entry, build, salt):
    """The hash of everything the unit's check depends on, or None when it cannot be made."""
    args = compile_arguments(entry)
    out = []
    skip = False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg == "-o":
            skip = True
            continue
        if arg == "-c":
            continue
        out.append(arg)
    # -E: the preprocessed text; -C: with its comments (NOLINT); -P: without line markers
    command = out[:1] + ["-E", "-C", "-P"] + out[1:]
    result = subprocess.run(command, cwd=entry["directory"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    if result.returncode != 0:
        return None
    digest = hashlib.sha256(salt)
    # Neither the folders of the checkout and the build (a fresh clone elsewhere hits the cache)
    # nor warning options (-Werror in CI) play a part: clang-tidy runs with warnings of its own
    options = " ".join(a for a in out[1:] if not a.startswith("-W"))
    options = options.replace(build, "@BUILD@").replace(ROOT, "@ROOT@")
    digest.update(options.encode())
    digest.update(os.path.relpath(entry["file"], ROOT).encode())
    text = result.stdout.replace(build.encode(), b"@BUILD@")
    digest.update(text.replace(ROOT.encode(), b"@ROOT@"))
    return digest.hexdigest()


def checked_units(build, wanted):
    """The units to check by their paths: those of the FILEs given, else all of UNIT_FOLDERS."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    units = {}
    for entry in entries:
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        rel = os.path.relpath(path, ROOT)
        if wanted:
            if path not in wanted:
                continue
        elif not rel.startswith(UNIT_FOLDERS):
            continue
        entry["file"] = path
        units.setdefault(path, entry)
    return units


def moc_targets(units):
    """The moc targets ("<target>_autogen") of the CMake targets that hold the units: a unit
    includes what moc made of its headers, which must exist before it is checked."""
    targets = set()
    for entry in units.values():
        # The object file lies in CMakeFiles/<target>.dir/
        match = re.search(r"CMakeFiles/([^/\s]+)\.dir/", " ".join(compile_arguments(entry)))
        if match:
            targets.add(match.group(1) + "_autogen")
    return sorted(targets)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "--moc-targets":
        print("\n".join(moc_targets(checked_units(os.path.abspath(sys.argv[2]), set()))))
        return 0
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    wanted = {os.path.abspath(f) for f in sys.argv[2:]}
    units = checked_units(build, wanted)
    if not units:
        print("error: no translation units to check", file=sys.stderr)
        return 2

    version = subprocess.run([TIDY, "--version"], stdout=subprocess.PIPE, check=True).stdout
    with open(os.path.join(ROOT, ".clang-tidy"), "rb") as f:
        config = f.read()
    salt = version + b"\0" + config + b"\0"
    cache = os.path.join(os.environ.get("PLIM_CACHE", os.path.expanduser("~/.cache/plimsuite")),
                         "tidy")
    os.makedirs(cache, exist_ok=True)
    jobs = int(os.environ.get("PLIM_JOBS", os.cpu_count() or 2))

    def check(path):
        entry = units[path]
        key = preprocess_key(entry, build, salt)
        if key and os.path.exists(os.path.join(cache, key)):
            return path, True, 0, ""
        # Compiler warnings are the compiler's business (-Werror in CI); clang knows other ones
        command = [TIDY, "-p", build, "--quiet", "--extra-arg=-Wno-error",
                   "--extra-arg=-Wno-unknown-warning-option", path]
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)
        # clang-tidy prints a finding (or a compile error) as "file:line:col: warning|error:"
        found = [l for l in result.stdout.splitlines() if ": warning: " in l or ": error: " in l]
        clean = result.returncode == 0 and not found
        if clean and key:
            open(os.path.join(cache, key), "w").close()
        return path, False, len(found), "" if clean else result.stdout + result.stderr

    start = time.monotonic()
    cached = findings = failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for path, hit, count, text in pool.map(check, sorted(units)):
            cached += hit
            if text:
                failed += 1
                findings += count
                sys.stdout.write(text)
                sys.stdout.flush()
    print("clang-tidy: %d units (%d unchanged since a clean check), %d with findings (%d), %.0f s"
          % (len(units), cached, failed, findings, time.monotonic() - start))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
