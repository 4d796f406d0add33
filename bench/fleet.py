#!/usr/bin/env python3
"""Fleet backup: `plimsuite-cli backup` of 100 simulated controllers, each on its own loopback
address, against a backup of one of them; runs alternate, the ratio is the median of the ratios
of neighbouring runs; peak memory from the kernel's accounting of the finished process.
Run inside a private network namespace (the simulators answer discovery).
    fleet.py BUILD_DIR [REPETITIONS] [CONTROLLERS]"""
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time


def run_rss(argv):
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    data = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"backup failed: {data.decode(errors='replace')[-500:]}")
    return elapsed, usage.ru_maxrss, data.decode()


PARALLEL = os.environ.get("FLEET_PARALLEL", "") and ["--parallel", os.environ["FLEET_PARALLEL"]] or []


def wait_listening(address, port=30306, limit=10.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            with socket.create_connection((address, port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.02)
    sys.exit(f"simulator on {address} does not listen")


def main():
    build = os.path.abspath(sys.argv[1])
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    work = tempfile.mkdtemp(prefix="plim-fleet-")
    hosts = [f"127.0.2.{i + 1}" for i in range(count)]
    sims = []
    try:
        for i, host in enumerate(hosts):
            sims.append(subprocess.Popen(
                [os.path.join(build, "plimcontrol-sim"), "--bind", host, "--line2", f"Sim {i}",
                 "--image", os.path.join(work, f"sim{i}.plim1")],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        for host in hosts:
            wait_listening(host)
        cli = os.path.join(build, "plimsuite-cli")
        n = 0

        def backup(targets):
            nonlocal n
            n += 1
            out = os.path.join(work, f"backup{n}")
            t, rss, text = run_rss([cli, "backup", out, "--hosts", ",".join(targets)] + PARALLEL)
            if len(os.listdir(out)) != len(targets):
                sys.exit(f"backup of {len(targets)} wrote {len(os.listdir(out))} files")
            shutil.rmtree(out)
            return t, rss

        backup(hosts[:1]); backup(hosts)  # warm-up
        ratios, t1, tn, rss1, rssn = [], [], [], [], []
        for i in range(reps):
            if i % 2 == 0:
                a = backup(hosts[:1]); b = backup(hosts)
            else:
                b = backup(hosts); a = backup(hosts[:1])
            t1.append(a[0]); tn.append(b[0]); rss1.append(a[1]); rssn.append(b[1])
            ratios.append(b[0] / a[0])
        med = statistics.median
        print(f"RESULT Fleet backup of {count} vs 1 controller (time)|{med(ratios):.2f}|<= 3|"
              f"median {med(tn) * 1000:.0f} ms vs {med(t1) * 1000:.0f} ms, default --parallel, "
              f"{reps} alternating runs", flush=True)
        print(f"RESULT Fleet backup of {count}, peak memory|{max(rssn) / 1024:.1f} MiB|(report)|"
              f"backup of 1: {max(rss1) / 1024:.1f} MiB", flush=True)
    finally:
        for p in sims:
            p.terminate()
        for p in sims:
            p.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
