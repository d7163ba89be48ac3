#!/usr/bin/env bash
# Several dtk binaries side by side on a batch into a directory, against cp of the same files into
# a directory, interleaved run by run (each round starts with the next command in turn): wall,
# user and system time, medians, for
#   dtk -j N -o OUT/ PROGS...   (each binary, each N of JOBS)
#   cp PROGS... CP/
# all on the processors CPUS (taskset -c). The programs are the real ones beside the project
# (../shared/programs/tokenized), repeated under new names up to the count.
# Usage: bench/batch_compare.sh CPUS ROUNDS COUNT JOBS DTK...
#   e.g. bench/batch_compare.sh 3 9 10000 1 OLD/dtk build/dtk
#        bench/batch_compare.sh 8,9 7 10000 1,2 OLD/dtk build/dtk
set -euo pipefail

if [[ $# -lt 5 ]]; then
  echo "usage: $0 CPUS ROUNDS COUNT JOBS DTK..." >&2
  exit 2
fi
cpus="$1"
rounds="$2"
count="$3"
jobs="$4"
shift 4
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/binaries.sh"

DTK_BENCH_HERE="$here" exec python3 - "$cpus" "$rounds" "$count" "$jobs" "$here/../../shared/programs/tokenized" \
  "${resolved[@]}" <<'PYTHON'
import os, shutil, statistics, subprocess, sys, tempfile, time

cpus, rounds, count, jobs, real = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
binaries = sys.argv[6:]
sys.path.insert(0, os.environ["DTK_BENCH_HERE"])
from bench_programs import BatchPrograms, write_programs  # noqa: E402

sources = BatchPrograms(real)
if not sources.sources:
    sys.exit("no real programs at %s" % real)

work = tempfile.mkdtemp(prefix="dtk-compare-")
try:
    progs = os.path.join(work, "progs")
    names = write_programs(progs, count, sources.__getitem__)
    out = os.path.join(work, "out")
    commands = []
    for number, dtk in enumerate(binaries):
        for n in jobs.split(","):
            commands.append(("%d: -j %s" % (number + 1, n), [dtk, "-j", n, "-o", out + "/"] + names))
    commands.append(("cp", ["cp"] + names + [out + "/"]))
    figures = {label: {"wall": [], "user": [], "sys": []} for label, _ in commands}
    print("load average at start: %s" % open("/proc/loadavg").read().strip())
    for r in range(rounds):
        for label, argv in commands[r % len(commands):] + commands[:r % len(commands)]:
            shutil.rmtree(out, ignore_errors=True)
            if argv[0] == "cp":
                os.mkdir(out)
            start = time.perf_counter()
            child = subprocess.Popen(["taskset", "-c", cpus] + argv, cwd=progs,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
            _, status, usage = os.wait4(child.pid, 0)
            wall = time.perf_counter() - start
            if status != 0:
                sys.exit("%s failed: status %d" % (label, status))
            figures[label]["wall"].append(wall)
            figures[label]["user"].append(usage.ru_utime)
            figures[label]["sys"].append(usage.ru_stime)
    print("load average at end: %s" % open("/proc/loadavg").read().strip())
    for number, dtk in enumerate(binaries):
        print("%d: %s" % (number + 1, dtk))
    print("%d programs on processors %s, %d interleaved rounds (medians, ms):" % (count, cpus, rounds))
    cp = statistics.median(figures["cp"]["wall"])
    for label, _ in commands:
        m = {k: statistics.median(v) * 1e3 for k, v in figures[label].items()}
        print("  %-8s wall %7.1f (min %7.1f)  user %6.1f  system %6.1f  %.2f times cp"
              % (label, m["wall"], min(figures[label]["wall"]) * 1e3, m["user"], m["sys"],
                 m["wall"] / (cp * 1e3)))
finally:
    shutil.rmtree(work, ignore_errors=True)
PYTHON
