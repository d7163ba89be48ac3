#!/usr/bin/env bash
# Prints how a large batch fares where its folders are large, in one dtk process each time:
#   - dtk -o OUT/ PROGS... into an empty OUT, then again into the OUT that now holds every output
#     (each output then replaces a file; the check of the outputs must stay one look-up each):
#     the medians of both and of their per-round ratio (target: the second within 1.2 times the
#     first);
#   - dtk -t NAMES... > /dev/null for a tenth of the programs, typed once exactly and once in
#     another letter case (each found through the one listing of the folder): both medians and
#     the ratio.
# The programs are generated, small and all different, in a folder made under TMPDIR (so
# TMPDIR=/dev/shm measures tmpfs). Runs are interleaved.
# Usage: bench/rerun_batch_bench.sh [path/to/dtk] [programs] [runs]   (defaults: build/dtk, 100000, 3)
set -euo pipefail

dtk="${1:-build/dtk}"
count="${2:-100000}"
runs="${3:-3}"
if [[ ! -x "$dtk" ]]; then
  echo "no dtk binary at $dtk (give its path as the first argument)" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"

DTK_BENCH_HERE="$here" exec python3 - "$(realpath "$dtk")" "$count" "$runs" <<'PYTHON'
import os, resource, shutil, statistics, subprocess, sys, tempfile, time

dtk, count, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])


sys.path.insert(0, os.environ["DTK_BENCH_HERE"])
from bench_programs import small_program, write_programs  # noqa: E402


def generated(k):
    return small_program(k, lines=4, spread=8, after=b"")


def roomy_arguments():
    # The argument space is a quarter of the stack limit: room for 100,000 names.
    resource.setrlimit(resource.RLIMIT_STACK, (1 << 30, resource.getrlimit(resource.RLIMIT_STACK)[1]))


def timed(argv, cwd):
    start = time.perf_counter()
    subprocess.run(argv, check=True, cwd=cwd, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, preexec_fn=roomy_arguments)
    return time.perf_counter() - start


work = tempfile.mkdtemp(prefix="dtk-rerun-")
try:
    progs = os.path.join(work, "progs")
    names = write_programs(progs, count, generated, digits=6)
    out = os.path.join(work, "OUT")
    some = names[:: 10]
    other_case = [n.lower() for n in some]

    first, second, exact, folded = [], [], [], []
    for _ in range(runs):
        shutil.rmtree(out, ignore_errors=True)
        first.append(timed([dtk, "-o", out + "/"] + names, progs))
        second.append(timed([dtk, "-o", out + "/"] + names, progs))
        exact.append(timed([dtk, "-t"] + some, progs))
        folded.append(timed([dtk, "-t"] + other_case, progs))
    left = sorted(os.listdir(out))
    assert len(left) == count and all(n.endswith(".txt") for n in left), "outputs missing or extra"

    med = statistics.median
    ratio = med(b / a for a, b in zip(first, second))
    print("%d programs, %d rounds" % (count, runs))
    print("-o OUT/ into an empty folder      %8.3f s" % med(first))
    print("-o OUT/ again, over every output  %8.3f s   ratio %.2f (target <= 1.2)" % (med(second), ratio))
    print("-t %d names typed exactly       %8.3f s" % (len(some), med(exact)))
    print("-t %d names in another case     %8.3f s   ratio %.2f"
          % (len(some), med(folded), med(b / a for a, b in zip(exact, folded))))
finally:
    shutil.rmtree(work, ignore_errors=True)
PYTHON
