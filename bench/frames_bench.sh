#!/usr/bin/env bash
# Times whole screen-mode runs without a terminal whose page frames go to a file, as
# `dtk BIG.BAS > pages.txt` writes them: `dtk BIG.BAS /F:OUT.TXT </dev/null >FRAMES.TXT` and the
# plain `dtk BIG.BAS </dev/null >FRAMES.TXT`, on a program of 64 KiB and on one of 16 MiB
# (bench/run_bench.sh times the same runs with standard output the null device, where no frame
# is made). Several binaries may be given (say, one built before a change and one after): every
# round runs each binary once with each command, in turn, so that all figures come from the same
# stretch of time; the machine may be shared, so the load average is printed at the start and the
# end. For each binary it prints the medians of the CPU time (user + system, from wait4) and of
# the wall time, and, after the first binary, the median of the per-round ratios of CPU time to
# the first's. The frames and OUT.TXT of every binary must be identical, byte for byte, or the
# script stops. Run it on tmpfs (DTK_BENCH_DIR=/dev/shm) to leave the disk out.
#
# Usage: bench/frames_bench.sh [path/to/dtk ...]   (default: build/dtk)
# Environment: DTK_BENCH_RUNS_SMALL (default 31), DTK_BENCH_RUNS_BIG (default 11), DTK_BENCH_DIR.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/binaries.sh"

work="$(mktemp -d "${DTK_BENCH_DIR:-${TMPDIR:-/tmp}}/dtk-frames-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

DTK_BENCH_HERE="$here" python3 - "$work" "${resolved[@]}" <<'PYTHON'
import os, statistics, subprocess, sys, time

sys.path.insert(0, os.environ["DTK_BENCH_HERE"])
from bench_programs import program  # noqa: E402

work, binaries = sys.argv[1], sys.argv[2:]
os.chdir(work)
runs_small = int(os.environ.get("DTK_BENCH_RUNS_SMALL", "31"))
runs_big = int(os.environ.get("DTK_BENCH_RUNS_BIG", "11"))
frames = os.path.join(work, "FRAMES.TXT")


def timed(argv):
    """The wall time and the CPU time of one run, standard input /dev/null and standard output
    the frames file (created anew). Started by posix_spawn, so that no forked copy of this
    interpreter counts in the child's CPU time."""
    null = os.open(os.devnull, os.O_RDONLY)
    out = os.open(frames, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[
        (os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, out, 1)])
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    os.close(null)
    os.close(out)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        sys.exit("%s failed: status %d" % (" ".join(argv), status))
    return wall, usage.ru_utime + usage.ru_stime


def contents(name):
    path = os.path.join(work, name)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


fs_type = subprocess.run(["stat", "-f", "-c", "%T", work], capture_output=True,
                         text=True).stdout.strip()
print("work dir %s on %s; load average at the start %.2f %.2f %.2f; binaries: %s"
      % ((work, fs_type) + os.getloadavg() + (", ".join(binaries),)))
commands = (("/F", ["BIG.BAS", "/F:OUT.TXT"]), ("plain", ["BIG.BAS"]))
for label, size, runs in (("64 KiB", 64 * 1024, runs_small),
                          ("16 MiB", 16 * 1024 * 1024, runs_big)):
    data, lines = program(size)
    with open(os.path.join(work, "BIG.BAS"), "wb") as f:
        f.write(data)
    for name, arguments in commands:
        seen = set()
        for dtk in binaries:  # warm-up, and the check that every binary writes the same bytes
            if os.path.exists("OUT.TXT"):
                os.remove("OUT.TXT")
            timed([dtk] + arguments)
            seen.add((contents("FRAMES.TXT"), contents("OUT.TXT")))
        if len(seen) != 1:
            sys.exit("the binaries wrote different frames or output files (%s)" % name)
        frame_bytes = len(seen.pop()[0])
        times = {dtk: [] for dtk in binaries}
        for _ in range(runs):
            for dtk in binaries:
                times[dtk].append(timed([dtk] + arguments))
        print("\n%s program (%d lines), dtk %s </dev/null >FRAMES.TXT: %d bytes of frames; "
              "%d rounds" % (label, lines, " ".join(arguments), frame_bytes, runs))
        first = binaries[0]
        for dtk in binaries:
            cpu = statistics.median(t[1] for t in times[dtk])
            wall = statistics.median(t[0] for t in times[dtk])
            line = "  %s:\n          CPU median %8.2f ms, wall median %8.2f ms" % (dtk, cpu * 1e3,
                                                                                    wall * 1e3)
            if dtk != first:
                ratios = [t[1] / f[1] for t, f in zip(times[dtk], times[first]) if f[1] > 0]
                line += "; CPU %.3f times the first binary's (median of per-round ratios)" % (
                    statistics.median(ratios))
            print(line)
print("\nload average at the end %.2f %.2f %.2f" % os.getloadavg())
PYTHON
