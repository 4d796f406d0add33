#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fleet backup: `plimsuite-cli backup` of 1000 controllers simulated by one plimcontrol-sim
process (each on its own loopback address, every answer 2 ms late as from a real controller),
against the backup of one of them. Goal: the backup of all with parallelism P takes at most
1.25 x ceil(1000 / P) x the time of one; shown for P = 1, 8, 32, 128 and the default. Runs of
one controller and of the fleet alternate; each fleet time is compared with the median of the
single backups around it. Every file written is compared with its simulator's image file.
Peak memory of the backup from the kernel's accounting of the finished process, of the
simulator from /proc. Run inside a private network namespace.
    fleet.py BUILD_DIR [REPETITIONS] [CONTROLLERS]"""
import ipaddress
import math
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

FIRST = ipaddress.IPv4Address("127.0.1.1")
DELAY_MS = 2
CURVE = [1, 8, 32, 128]


def run_rss(argv):
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    data = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"backup failed: {data.decode(errors='replace')[-500:]}")
    return elapsed, usage.ru_maxrss


def wait_listening(address, port=30306, limit=60.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            with socket.create_connection((address, port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"simulator on {address} does not listen")


def default_parallel(cli):
    text = subprocess.run([cli, "backup", "--help"], capture_output=True, text=True).stdout
    return int(re.search(r"--parallel <n>\s+How many controllers are read at a time \(default (\d+)\)",
                         text).group(1))


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def main():
    build = os.path.abspath(sys.argv[1])
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    work = tempfile.mkdtemp(prefix="plim-fleet-")
    hosts = [str(FIRST + i) for i in range(count)]
    images = os.path.join(work, "sims")
    cli = os.path.join(build, "plimsuite-cli")
    sim_argv = [os.path.join(build, "plimcontrol-sim"), "--count", str(count), "--bind",
                str(FIRST), "--image-dir", images]
    # A first start writes the built-in image for each; every controller then gets an image of
    # its own (its number in two bytes of the second block), so a mixed-up file shows.
    first = subprocess.Popen(sim_argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
    for line in first.stdout:
        if line.startswith("listening on"):
            break
    first.terminate()
    first.wait()
    for i, host in enumerate(hosts):
        path = os.path.join(images, host + ".plim1")
        with open(path, "r+b") as f:
            f.seek(4096 + 512)
            f.write(bytes([i >> 8, i & 0xFF]))

    sim = subprocess.Popen(sim_argv + ["--reply-delay", str(DELAY_MS)], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_listening(hosts[-1])
        n = 0

        def backup(targets, parallel):
            nonlocal n
            n += 1
            out = os.path.join(work, f"backup{n}")
            t, rss = run_rss([cli, "backup", out, "--hosts", ",".join(targets), "--parallel",
                              str(parallel)])
            written = os.listdir(out)
            if len(written) != len(targets):
                sys.exit(f"backup of {len(targets)} wrote {len(written)} files")
            for host in targets:
                with open(os.path.join(out, host + ".plim1"), "rb") as a, \
                        open(os.path.join(images, host + ".plim1"), "rb") as b:
                    if a.read() != b.read():
                        sys.exit(f"the backup of {host} differs from its simulator's image")
            shutil.rmtree(out)
            return t, rss

        default = default_parallel(cli)
        backup(hosts[:1], 1)
        backup(hosts[:64], 64)  # warm-up
        single = []
        results = {}
        for p in sorted(set(CURVE + [default])):
            # P = 1 reads the controllers one after another: once is enough to see its line
            runs = 1 if p == 1 else reps
            ratios, times, rss = [], [], []
            for _ in range(runs):
                before = backup(hosts[:1], 1)[0]
                t, r = backup(hosts, p)
                after = backup(hosts[:1], 1)[0]
                one = statistics.median([before, after])
                single += [before, after]
                ratios.append(t / (math.ceil(count / p) * one))
                times.append(t)
                rss.append(r)
            results[p] = (statistics.median(ratios), statistics.median(times), max(rss), runs)
        sim_peak = peak_kib(sim.pid)
        one = statistics.median(single)
        for p in sorted(results):
            ratio, t, rss, runs = results[p]
            name = f"Fleet backup of {count}, --parallel {p}" + (" (default)" if p == default else "")
            goal = "<= 1.25" if p == default else "(curve)"
            print(f"RESULT {name}, time vs ceil({count}/{p}) x one|{ratio:.2f}|{goal}|"
                  f"{t:.2f} s vs {math.ceil(count / p)} x {one * 1000:.0f} ms; peak memory "
                  f"{rss / 1024:.1f} MiB; {runs} run(s), {DELAY_MS} ms reply delay, every file "
                  f"compared", flush=True)
        print(f"RESULT Fleet backup of {count}, peak memory of plimsuite-cli|"
              f"{max(r[2] for r in results.values()) / 1024:.1f} MiB|< 100 MiB|all P", flush=True)
        print(f"RESULT Fleet of {count} in one plimcontrol-sim, peak memory|"
              f"{sim_peak / 1024:.1f} MiB|< 200 MiB|after all backups", flush=True)
    finally:
        sim.terminate()
        sim.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
