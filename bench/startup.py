#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Start-up: process start until the main window has been painted (offscreen), and peak memory,
for the suite against a minimal Qt Widgets program showing one empty window of the same size.
Runs alternate; the time ratio is the median of the ratios of neighbouring runs.
Must run inside a private network namespace: the suite broadcasts discovery requests.
    startup.py BUILD_DIR [REPETITIONS]"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run(argv, env):
    start = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} failed with {proc.returncode}")
    return elapsed, usage.ru_maxrss  # seconds, KiB


def main():
    build = sys.argv[1]
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    home = tempfile.mkdtemp(prefix="plim-startup-")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", PLIMSUITE_QUIT_WHEN_SHOWN="1",
               HOME=home, XDG_DATA_HOME=home, XDG_RUNTIME_DIR=home)
    suite = [os.path.join(build, "plimsuite")]
    floor = [os.path.join(build, "bench", "minimal_window"), "850", "619"]
    # The goal compares with a window showing one label (the font database then loads too);
    # the empty window is for information.
    measure(suite, floor + ["--text"], env, reps, "minimal window with text", "<= 1.5", "<= 1.2")
    measure(suite, floor, env, reps, "minimal window", "(info)", "(info)")


def measure(suite, floor, env, reps, name, goal, memory_goal):
    for argv in (suite, floor):  # warm the file cache
        run(argv, env)
    ratios, rss_ratios, times, rss = [], [], {0: [], 1: []}, {0: [], 1: []}
    for i in range(reps):
        order = (0, 1) if i % 2 == 0 else (1, 0)
        got = {}
        for side in order:
            got[side] = run(suite if side == 0 else floor, env)
            times[side].append(got[side][0])
            rss[side].append(got[side][1])
        ratios.append(got[0][0] / got[1][0])
        rss_ratios.append(got[0][1] / got[1][1])
    med = statistics.median
    print(f"RESULT Start-up time, suite vs {name}|{med(ratios):.2f}|{goal}|"
          f"median {med(times[0]) * 1000:.0f} ms vs {med(times[1]) * 1000:.0f} ms, {reps} alternating runs")
    print(f"RESULT Start-up peak memory, suite vs {name}|{med(rss_ratios):.2f}|{memory_goal}|"
          f"max RSS {med(rss[0]) / 1024:.1f} MiB vs {med(rss[1]) / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
