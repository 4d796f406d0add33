#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Firmware transfers: the suite's TFTP client against curl's TFTP upload (blksize 1500, 1 MiB
and 16 MiB to Debian's tftpd-hpa on loopback), and the suite's HTTP upload against curl -F with
the same form (8 MiB to a loopback server that discards the body). Runs alternate; each ratio is
the median of the ratios of neighbouring runs. Times are the transfers' own (the client's timer,
curl's time_total), without process start. Run inside a private network namespace.

Everything (both clients, tftpd-hpa and the HTTP server) runs on one processor: on a virtual
machine an idle second processor takes some 80 us to wake, and a transfer whose server the
scheduler put there paid that for every block (a 16 MiB write took 1.2 s instead of 0.2 s).
--unpinned leaves the placement to the scheduler.
    firmware.py BUILD_DIR [REPETITIONS] [--unpinned]"""
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PLACEMENT = "unpinned"


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def timed(argv):
    out = subprocess.run(argv, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True).stdout
    return float(out.strip().split()[-1])


def alternate(reps, suite, curl):
    ratios, ts, tc = [], [], []
    for i in range(reps):
        if i % 2 == 0:
            a = suite(); b = curl()
        else:
            b = curl(); a = suite()
        ts.append(a); tc.append(b); ratios.append(a / b)
    return statistics.median(ratios), statistics.median(ts), statistics.median(tc)


def report(name, goal, reps, result):
    ratio, ts, tc = result
    print(f"RESULT {name}|{ratio:.2f}|{goal}|median {ts * 1000:.0f} ms vs curl {tc * 1000:.0f} ms, "
          f"{reps} alternating runs, {PLACEMENT}", flush=True)


def tftp(build, work, reps):
    tftpd = "/usr/sbin/in.tftpd"
    if not os.path.exists(tftpd) or not shutil.which("curl"):
        print("RESULT TFTP write|skipped|<= 1.2|tftpd-hpa or curl missing", flush=True)
        return
    root = os.path.join(work, "tftp")
    os.mkdir(root)
    port = free_udp_port()
    # Only loopback exists in the namespace: tftpd-hpa's address lookup finds no IPv4 address
    # for 127.0.0.1 there (AI_ADDRCONFIG), but "any address" means loopback alone.
    server = subprocess.Popen([tftpd, "--ipv4", "--foreground", "--address", f":{port}",
                               "--create", "--user", "root", "--secure", root])
    try:
        time.sleep(0.3)  # let it bind; the first transfers are unmeasured anyway
        client = os.path.join(build, "bench", "firmware_client")
        for size in (1, 16):
            path = os.path.join(work, f"fw{size}.bin")
            with open(path, "wb") as f:
                f.write(os.urandom(size << 20))
            suite = lambda: timed([client, "tftp", str(port), path, f"suite{size}.bin"])
            curl = lambda: timed(["curl", "-s", "-S", "-T", path, "--tftp-blksize", "1500",
                                  "-w", "%{time_total}\n",
                                  f"tftp://127.0.0.1:{port}/curl{size}.bin"])
            suite(); curl()
            n = reps if size == 1 else max(3, reps // 3)
            report(f"TFTP write {size} MiB, suite vs curl", "<= 1.2", n, alternate(n, suite, curl))
            for name in (f"suite{size}.bin", f"curl{size}.bin"):
                if os.path.getsize(os.path.join(root, name)) != size << 20:
                    sys.exit(f"TFTP: {name} arrived incomplete")
    finally:
        server.terminate()
        server.wait()


def http(build, work, reps):
    server = subprocess.Popen([sys.executable, os.path.join(HERE, "discard_http.py")],
                              stdout=subprocess.PIPE, text=True)
    try:
        port = int(server.stdout.readline())
        path = os.path.join(work, "mpfs.bin")
        with open(path, "wb") as f:
            f.write(os.urandom(8 << 20))
        client = os.path.join(build, "bench", "firmware_client")
        suite = lambda: timed([client, "http", f"127.0.0.1:{port}", path])
        curl = lambda: timed(["curl", "-s", "-S", "-o", "/dev/null", "-u", "admin:pass",
                              "-F", f"i=@{path}", "-w", "%{time_total}\n",
                              f"http://127.0.0.1:{port}/mpfs.bin"])
        suite(); curl()
        report("HTTP upload 8 MiB, suite vs curl -F", "<= 1.5", reps, alternate(reps, suite, curl))
    finally:
        server.terminate()
        server.wait()


def main():
    build = os.path.abspath(sys.argv[1])
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    if "--unpinned" not in sys.argv[3:]:
        # Inherited by every program started from here on
        os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
        global PLACEMENT
        PLACEMENT = "one processor"
    work = tempfile.mkdtemp(prefix="plim-fw-")
    try:
        tftp(build, work, reps)
        http(build, work, reps)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
