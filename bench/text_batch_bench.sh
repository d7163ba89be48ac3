#!/usr/bin/env bash
# Times the text mode on a batch of programs in one process, against the least such a batch must
# do, interleaved run by run:
#   dtk -o OUT/ PROGS...      against   cp PROGS... CP/
#   dtk -t PROGS... > FILE    against   cat PROGS... > FILE
# The programs are the real ones beside the project (../shared/programs/tokenized), repeated under
# new names up to the count, or generated ones when that folder is missing. Prints the medians, the
# two ratios (target for the batch: within 3 times cp) and the programs converted per second.
# Usage: bench/text_batch_bench.sh [path/to/dtk] [programs] [runs]   (defaults: build/dtk, 5000, 7)
set -euo pipefail

dtk="${1:-build/dtk}"
count="${2:-5000}"
runs="${3:-7}"
if [[ ! -x "$dtk" ]]; then
  echo "no dtk binary at $dtk (give its path as the first argument)" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"

DTK_BENCH_HERE="$here" exec python3 - "$(realpath "$dtk")" "$count" "$runs" "$here/../../shared/programs/tokenized" <<'PYTHON'
import os, shutil, statistics, subprocess, sys, tempfile, time

dtk, count, runs, real = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]


sys.path.insert(0, os.environ["DTK_BENCH_HERE"])
from bench_programs import BatchPrograms  # noqa: E402

sources = BatchPrograms(real)
kind = sources.kind

work = tempfile.mkdtemp(prefix="dtk-batch-")
try:
    progs = os.path.join(work, "progs")
    os.mkdir(progs)
    names = []
    total = 0
    for k in range(count):
        data = sources[k]
        name = os.path.join(progs, "P%05d.BAS" % k)
        with open(name, "wb") as f:
            f.write(data)
        names.append(name)
        total += len(data)

    def timed(argv, out=None):
        start = time.perf_counter()
        if out is None:
            subprocess.run(argv, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        else:
            with open(out, "wb") as f:
                subprocess.run(argv, check=True, stdin=subprocess.DEVNULL, stdout=f)
        return time.perf_counter() - start

    def fresh(path):
        shutil.rmtree(path, ignore_errors=True)
        if os.path.exists(path):
            os.remove(path)

    figures = {"dtk -o DIR": [], "cp": [], "dtk -t > FILE": [], "cat > FILE": []}
    out_dir, cp_dir, out_file = (os.path.join(work, n) for n in ("out", "cp", "out.txt"))
    for _ in range(runs):
        fresh(out_dir)
        figures["dtk -o DIR"].append(timed([dtk, "-o", out_dir + "/"] + names))
        fresh(cp_dir)
        os.mkdir(cp_dir)
        figures["cp"].append(timed(["cp"] + names + [cp_dir]))
        fresh(out_file)
        figures["dtk -t > FILE"].append(timed([dtk, "-t"] + names, out_file))
        fresh(out_file)
        figures["cat > FILE"].append(timed(["cat"] + names, out_file))
    listed = sum(1 for _ in os.listdir(out_dir))
    median = {k: statistics.median(v) for k, v in figures.items()}
    print("%d %s, %d bytes in all; %d runs each, interleaved; %d text files written"
          % (count, kind, total, runs, listed))
    for k, v in median.items():
        print("  %-14s median %8.1f ms   (min %.1f, max %.1f)" % (k, v * 1000, min(figures[k]) * 1000,
                                                                max(figures[k]) * 1000))
    batch = median["dtk -o DIR"] / median["cp"]
    stream = median["dtk -t > FILE"] / median["cat > FILE"]
    print("batch into a directory: %.2f times cp    target < 3    %s" % (batch, "ok" if batch < 3 else "MISSED"))
    print("to standard output:     %.2f times cat" % stream)
    print("programs per second: %.0f (-o DIR), %.0f (to a file)"
          % (count / median["dtk -o DIR"], count / median["dtk -t > FILE"]))
finally:
    shutil.rmtree(work, ignore_errors=True)
PYTHON
