#!/usr/bin/env bash
# Times --identify against the text mode over the same files, each in one process, interleaved
# run by run:
#   dtk -i FILES... > /dev/null      against   dtk -tu FILES... > /dev/null
# The files are the real programs beside the project (../shared/programs: tokenized, protected and
# their ASCII twins), repeated under new names up to the count. Both read every program whole and
# decode every line; identify writes one short line a file instead of the text. Prints the
# medians, the ratio (identify over the text mode: at most 1 is "as fast") and the files a second.
# Usage: bench/identify_bench.sh [path/to/dtk] [files] [runs]   (defaults: build/dtk, 5000, 7)
set -euo pipefail

dtk="${1:-build/dtk}" count="${2:-5000}" runs="${3:-7}"
programs="$(cd "$(dirname "$0")" && pwd)/../../shared/programs"
[[ -x "$dtk" ]] || { echo "no dtk binary at $dtk (give its path first)" >&2; exit 2; }
[[ -d "$programs/tokenized" ]] || { echo "no real programs at $programs" >&2; exit 2; }

exec python3 - "$(realpath "$dtk")" "$count" "$runs" "$programs" <<'PYTHON'
import os, shutil, statistics, subprocess, sys, tempfile, time

dtk, count, runs, programs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
sources = []
for sub in ("tokenized", "protected", "ascii"):
    folder = os.path.join(programs, sub)
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        with open(os.path.join(folder, name), "rb") as f:
            sources.append(f.read())

work = tempfile.mkdtemp(prefix="dtk-identify-")
try:
    names, total = [], 0
    for k in range(count):
        data = sources[k % len(sources)]
        name = os.path.join(work, "P%05d.BAS" % k)
        with open(name, "wb") as f:
            f.write(data)
        names.append(name)
        total += len(data)

    def timed(argv):
        start = time.perf_counter()
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        if done.returncode not in (0, 1):
            sys.exit("%s failed with %d" % (argv[:2], done.returncode))
        return time.perf_counter() - start

    identify, text = [], []
    timed([dtk, "-i"] + names)  # the files in the page cache
    for _ in range(runs):
        identify.append(timed([dtk, "-i"] + names))
        text.append(timed([dtk, "-tu"] + names))
    i, t = statistics.median(identify), statistics.median(text)
    print("%d files (%d real ones repeated), %.1f MB, median of %d runs" %
          (count, len(sources), total / 1e6, runs))
    print("dtk -i:  %7.1f ms  %8.0f files/s" % (i * 1e3, count / i))
    print("dtk -tu: %7.1f ms  %8.0f files/s" % (t * 1e3, count / t))
    print("ratio identify / text mode: %.2f" % (i / t))
finally:
    shutil.rmtree(work, ignore_errors=True)
PYTHON
