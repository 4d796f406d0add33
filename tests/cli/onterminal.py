#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs a command on a pseudo-terminal of its own and prints what it wrote there.

    onterminal.py COMMAND [ARGUMENT...]

Wine gives a Windows program a console only when it starts on a terminal; under ctest it
starts on pipes. Wine's console draws every character with cursor sequences of its own, which
are left out of what is printed (a step to the right as a blank). The command's exit status is returned."""
import os
import pty
import re
import select
import subprocess
import sys


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    master, slave = pty.openpty()
    process = subprocess.Popen(sys.argv[1:], stdin=slave, stdout=slave, stderr=slave)
    os.close(slave)
    output = bytearray()
    # Until the command has ended and its last output is read: a server it started may keep
    # the terminal open after it
    while True:
        ended = process.poll() is not None
        ready, _, _ = select.select([master], [], [], 0 if ended else 0.5)
        if not ready:
            if ended:
                break
            continue
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        output += data
    os.close(master)
    # Blanks come as cursor steps to the right
    text = re.sub(rb'\x1b\[[0-9;?]*[A-BD-Za-z]', b'', bytes(output))
    text = re.sub(rb'\x1b\[([0-9]*)C', lambda step: b' ' * int(step.group(1) or 1), text)
    sys.stdout.buffer.write(text)
    sys.stdout.flush()
    return process.wait()


if __name__ == '__main__':
    sys.exit(main())
