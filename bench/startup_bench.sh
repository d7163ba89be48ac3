#!/usr/bin/env bash
# The CPU time (user + system, from wait4) of short runs, where starting the process is most of
# the cost: `dtk --version`, and `dtk -t BIG.BAS >/dev/null` of a generated 64 KiB program (the
# one bench/run_bench.sh lists). Several binaries may be given (say, one built before a change and
# one after): every round runs each binary once, in turn, so that all figures come from the same
# stretch of time; the medians are printed, and each binary's over the first one's.
# Usage: bench/startup_bench.sh [path/to/dtk ...]   (default: build/dtk)
# Environment: DTK_BENCH_RUNS (rounds, default 201).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/binaries.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/dtk-startup-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

DTK_BENCH_HERE="$here" python3 - "$work" "${resolved[@]}" <<'PYTHON'
import os, statistics, sys

sys.path.insert(0, os.environ["DTK_BENCH_HERE"])
from bench_programs import program  # noqa: E402

work, binaries = sys.argv[1], sys.argv[2:]
runs = int(os.environ.get("DTK_BENCH_RUNS", "201"))
data, lines = program(64 * 1024)
big = os.path.join(work, "BIG.BAS")
with open(big, "wb") as f:
    f.write(data)


def cpu(argv):
    """The child's user + system time in ms; its standard input and output are /dev/null.
    posix_spawn, not fork: a forked copy of this interpreter would count its own page faults
    before the exec in the child's time."""
    null = os.open(os.devnull, os.O_RDWR)
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[
        (os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1)])
    os.close(null)
    _, status, usage = os.wait4(pid, 0)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        sys.exit("%s failed: status %d" % (" ".join(argv), status))
    return (usage.ru_utime + usage.ru_stime) * 1e3


print("load average at start: %s" % open("/proc/loadavg").read().strip())
for label, args in (("--version", ["--version"]), ("-t 64 KiB (%d lines)" % lines, ["-t", big])):
    times = {dtk: [] for dtk in binaries}
    for dtk in binaries:
        cpu([dtk] + args)  # warm-up
    for _ in range(runs):
        for dtk in binaries:
            times[dtk].append(cpu([dtk] + args))
    first = statistics.median(times[binaries[0]])
    print("\n%s: %d rounds" % (label, runs))
    for dtk in binaries:
        median = statistics.median(times[dtk])
        print("  %-40s CPU median %6.3f ms  (%.2f times the first)" % (dtk, median, median / first))
PYTHON
