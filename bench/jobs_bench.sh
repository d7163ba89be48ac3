#!/usr/bin/env bash
# The text mode's workers on a batch written to a directory, against cp of the same files into a
# directory, interleaved run by run, wall time (medians):
#   (a) COUNT programs named on the command line, on two processors (taskset -c CPUS):
#       dtk -j 1 -o OUT/ ..., dtk -j 2 -o OUT/ ..., cp ... CP/; target: -j 2 at most 0.6 times -j 1;
#   (b) linear in time and memory: dtk -r -o OUT/ DIR over folders of COUNT and of 10 times COUNT
#       programs (the default number of workers, on the same processors): the time per program
#       and the peak resident memory of each.
# The programs are the real ones beside the project (../shared/programs/tokenized), repeated under
# new names up to the count, or generated ones when that folder is missing.
# Usage: bench/jobs_bench.sh [path/to/dtk] [count] [runs] [cpus]   (defaults: build/dtk, 10000, 5, 2,3)
set -euo pipefail

dtk="${1:-build/dtk}"
count="${2:-10000}"
runs="${3:-5}"
cpus="${4:-2,3}"
if [[ ! -x "$dtk" ]]; then
  echo "no dtk binary at $dtk (give its path as the first argument)" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"

DTK_BENCH_HERE="$here" exec python3 - "$(realpath "$dtk")" "$count" "$runs" "$cpus" "$here/../../shared/programs/tokenized" <<'PYTHON'
import os, shutil, statistics, subprocess, sys, tempfile, time

dtk, count, runs, cpus, real = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]


sys.path.insert(0, os.environ["DTK_BENCH_HERE"])
from bench_programs import BatchPrograms, write_programs  # noqa: E402

sources = BatchPrograms(real)
kind = sources.kind


def make(folder, n):
    return write_programs(folder, n, sources.__getitem__, digits=6)


def timed(argv, cwd):
    """Wall time in seconds and peak resident memory in KiB of one run."""
    start = time.perf_counter()
    child = subprocess.Popen(["taskset", "-c", cpus] + argv, cwd=cwd, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit("%s failed: status %d" % (" ".join(argv[:4]), status))
    return wall, usage.ru_maxrss


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)


work = tempfile.mkdtemp(prefix="dtk-jobs-")
try:
    print("load average at start: %s" % open("/proc/loadavg").read().strip())
    progs = os.path.join(work, "progs")
    names = make(progs, count)
    out, cp = os.path.join(work, "out"), os.path.join(work, "cp")
    figures = {"dtk -j 1": [], "dtk -j 2": [], "cp": []}
    for _ in range(runs):
        for label, argv in (("dtk -j 1", [dtk, "-j", "1", "-o", out + "/"] + names),
                            ("dtk -j 2", [dtk, "-j", "2", "-o", out + "/"] + names)):
            fresh(out)
            figures[label].append(timed(argv, progs)[0])
        fresh(cp)
        os.mkdir(cp)
        figures["cp"].append(timed(["cp"] + names + [cp], progs)[0])
    median = {k: statistics.median(v) for k, v in figures.items()}
    print("(a) %d %s on processors %s, %d interleaved runs:" % (count, kind, cpus, runs))
    for k, v in median.items():
        print("  %-9s median %8.1f ms  (min %.1f, max %.1f)"
              % (k, v * 1e3, min(figures[k]) * 1e3, max(figures[k]) * 1e3))
    ratio = median["dtk -j 2"] / median["dtk -j 1"]
    print("  -j 2 over -j 1: %.2f (target <= 0.6)  %s" % (ratio, "ok" if ratio <= 0.6 else "MISSED"))
    print("  -j 1 over cp: %.2f; -j 2 over cp: %.2f"
          % (median["dtk -j 1"] / median["cp"], median["dtk -j 2"] / median["cp"]))

    big = os.path.join(work, "big")
    os.makedirs(big)
    # Ten times the programs: ten folders of them (hard links: no more disk).
    for k in range(10):
        folder = os.path.join(big, "D%d" % k)
        os.mkdir(folder)
        for name in names:
            os.link(os.path.join(progs, name), os.path.join(folder, name))
    print("(b) dtk -r -o OUT/ over %d and %d programs (the default workers), %d runs each:"
          % (count, 10 * count, max(1, runs // 2)))
    for label, folder, n in (("small", progs, count), ("large", big, 10 * count)):
        walls, peaks = [], []
        for _ in range(max(1, runs // 2)):
            fresh(out)
            wall, peak = timed([dtk, "-r", "-o", out + "/", folder], work)
            walls.append(wall)
            peaks.append(peak)
        wall = statistics.median(walls)
        print("  %7d programs: median %8.1f ms, %.1f us a program; peak RSS %d KiB"
              % (n, wall * 1e3, wall * 1e6 / n, max(peaks)))
finally:
    shutil.rmtree(work, ignore_errors=True)
PYTHON
