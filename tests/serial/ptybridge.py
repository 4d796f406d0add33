#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs a command with a pseudo-terminal behind a Wine COM port.

    ptybridge.py COMn COMm COMMAND [ARGUMENT...]

The slave side of a new pseudo-terminal becomes the Wine prefix's dosdevices/comn link, and
COMm a device that is no serial line (/dev/null); the master side (the far end of the line) is relayed to one TCP connection on loopback, whose port
the command finds in PLIM_PTY_BRIDGE_PORT. The command's exit status is returned."""
import os
import pty
import select
import socket
import subprocess
import sys
import threading
import tty


def relay(master, listener):
    conn, _ = listener.accept()
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    while True:
        ready, _, _ = select.select([master, conn], [], [])
        if master in ready:
            try:
                data = os.read(master, 4096)
            except OSError:
                # No one holds the slave side right now; wait for the next open.
                select.select([conn], [], [], 0.05)
                data = b""
            if data:
                conn.sendall(data)
        if conn in ready:
            data = conn.recv(4096)
            if not data:
                return
            os.write(master, data)


def main():
    port_name, other_name, command = sys.argv[1].lower(), sys.argv[2].lower(), sys.argv[3:]
    # The same prefix as scripts/wine-run.sh picks
    cache = os.environ.get("PLIM_CACHE") or os.path.expanduser("~/.cache/plimsuite")
    prefix = os.environ.get("WINEPREFIX") or os.path.join(cache, "wine")
    master, slave = pty.openpty()
    tty.setraw(slave)
    link = os.path.join(prefix, "dosdevices", port_name)
    os.makedirs(os.path.dirname(link), exist_ok=True)
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.ttyname(slave), link)
    other = os.path.join(prefix, "dosdevices", other_name)
    if os.path.lexists(other):
        os.remove(other)
    os.symlink("/dev/null", other)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    threading.Thread(target=relay, args=(master, listener), daemon=True).start()
    env = dict(os.environ, PLIM_PTY_BRIDGE_PORT=str(listener.getsockname()[1]))
    try:
        status = subprocess.call(command, env=env)
    finally:
        os.remove(link)
        os.remove(other)
    # The slave stays open here the whole time, so the master never sees a hang-up.
    os.close(slave)
    sys.exit(status)


if __name__ == "__main__":
    main()
