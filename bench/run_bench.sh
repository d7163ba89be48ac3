#!/usr/bin/env bash
# Times whole runs without a terminal, `dtk BIG.BAS /F:OUT.TXT </dev/null >/dev/null`, on a
# program of 64 KiB and on one of 16 MiB, against the floor (bench/run_floor.cc: read the program,
# remove the output, create it exclusively, one write of the same number of bytes, fsync, close),
# and prints for each size the ratios of the medians of the wall time and of the CPU time (user +
# system; targets, in CPU time: within 1.2 times on 64 KiB, within 1.3 times on 16 MiB; run it on
# tmpfs, DTK_BENCH_DIR=/dev/shm, to leave the disk out) and dtk's peak resident memory (target: under 4 MiB), from /usr/bin/time -v
# where it is installed (and DTK_BENCH_NO_TIME is not set), else read from /proc as dtk exits.
#
# Several dtk binaries may be given (say, one built before a change and one after): every round
# runs the floor and each binary once, in turn, so that all figures come from the same stretch of
# time on the same disk. The work directory is made under DTK_BENCH_DIR (default: the system's
# temporary directory); the file system type is printed.
#
# Usage: bench/run_bench.sh [path/to/dtk ...]   (default: build/dtk)
# Environment: DTK_BENCH_RUNS_SMALL (default 31), DTK_BENCH_RUNS_BIG (default 7), CXX.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/binaries.sh"

work="$(mktemp -d "${DTK_BENCH_DIR:-${TMPDIR:-/tmp}}/dtk-run-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
"${CXX:-c++}" -O2 -o "$work/run_floor" "$here/run_floor.cc"

DTK_BENCH_HERE="$here" python3 - "$work" "${resolved[@]}" <<'PYTHON'
import os, re, signal, statistics, subprocess, sys, time

sys.path.insert(0, os.environ["DTK_BENCH_HERE"])
from bench_programs import program  # noqa: E402

work, binaries = sys.argv[1], sys.argv[2:]
os.chdir(work)  # the runs name their files relative to it
floor = os.path.join(work, "run_floor")
runs_small = int(os.environ.get("DTK_BENCH_RUNS_SMALL", "31"))
runs_big = int(os.environ.get("DTK_BENCH_RUNS_BIG", "7"))


def peak_rss_kib(argv, cwd):
    if os.access("/usr/bin/time", os.X_OK) and not os.environ.get("DTK_BENCH_NO_TIME"):
        done = subprocess.run(["/usr/bin/time", "-v"] + argv, cwd=cwd, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
        found = re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr)
        if found:
            return int(found.group(1)), "/usr/bin/time -v"
    # getrusage of a child forked from python counts python's own pages, which the child had
    # before its exec; so the child is stopped at its exit, while /proc still shows the high-water
    # mark of dtk's own memory (VmHWM), and that is read.
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
    PTRACE_TRACEME, PTRACE_CONT, PTRACE_SETOPTIONS, PTRACE_O_TRACEEXIT = 0, 7, 0x4200, 0x40
    pid = os.fork()
    if pid == 0:
        os.chdir(cwd)
        null = os.open(os.devnull, os.O_RDWR)
        os.dup2(null, 0), os.dup2(null, 1)
        libc.ptrace(PTRACE_TRACEME, 0, None, None)
        os.execv(argv[0], argv)
    os.waitpid(pid, 0)  # stopped at the exec
    libc.ptrace(PTRACE_SETOPTIONS, pid, None, ctypes.c_void_p(PTRACE_O_TRACEEXIT))
    libc.ptrace(PTRACE_CONT, pid, None, None)
    hwm = None
    while True:
        _, status = os.waitpid(pid, 0)
        if os.WIFEXITED(status) or os.WIFSIGNALED(status):
            break
        if (status >> 8) == (signal.SIGTRAP | (6 << 8)):  # PTRACE_EVENT_EXIT
            with open("/proc/%d/status" % pid) as f:
                hwm = int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1))
            libc.ptrace(PTRACE_CONT, pid, None, None)
        else:  # a signal on the way: deliver it
            libc.ptrace(PTRACE_CONT, pid, None, ctypes.c_void_p(os.WSTOPSIG(status)))
    return hwm, "VmHWM at exit"


quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


def timed(argv):
    """The wall time and the CPU time (user + system, from wait4) of one run, in seconds. The
    child is started by posix_spawn: a forked copy of this interpreter would count its own page
    faults before the exec in the child's CPU time."""
    null = os.open(os.devnull, os.O_RDWR)
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[
        (os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1)])
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    os.close(null)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        sys.exit("%s failed: status %d" % (" ".join(argv), status))
    return wall, usage.ru_utime + usage.ru_stime


fs_type = subprocess.run(["stat", "-f", "-c", "%T", work], capture_output=True,
                         text=True).stdout.strip()
print("work dir %s on %s; binaries: %s" % (work, fs_type, ", ".join(binaries)))
ok = True
for label, size, runs, target in (("64 KiB", 64 * 1024, runs_small, 1.2),
                                  ("16 MiB", 16 * 1024 * 1024, runs_big, 1.3)):
    data, lines = program(size)
    with open(os.path.join(work, "BIG.BAS"), "wb") as f:
        f.write(data)
    outputs = set()
    for dtk in binaries:  # warm-up, and the output whose size the floor writes
        subprocess.run([dtk, "BIG.BAS", "/F:OUT.TXT"], cwd=work, check=True, **quiet)
        with open(os.path.join(work, "OUT.TXT"), "rb") as f:
            out = f.read()
        if out.count(b"\r\n") != lines:
            sys.exit("%s listed %d lines of %d" % (dtk, out.count(b"\r\n"), lines))
        outputs.add(out)
    if len(outputs) != 1:
        sys.exit("the binaries wrote different output files")
    out_size = len(outputs.pop())
    floor_argv = [floor, "BIG.BAS", "OUT.TXT", str(out_size)]
    timed(floor_argv)  # warm-up

    times = {name: [] for name in ["floor"] + binaries}
    for _ in range(runs):
        times["floor"].append(timed(floor_argv))
        for dtk in binaries:
            times[dtk].append(timed([dtk, "BIG.BAS", "/F:OUT.TXT"]))

    def medians(name):
        return (statistics.median(t[0] for t in times[name]),
                statistics.median(t[1] for t in times[name]))

    floor_wall, floor_cpu = medians("floor")
    print("\n%s program: %d bytes, %d lines; OUT.TXT %d bytes; %d rounds"
          % (label, len(data), lines, out_size, runs))
    print("  floor:  median %8.2f ms, min %8.2f ms; CPU median %8.2f ms"
          % (floor_wall * 1e3, min(t[0] for t in times["floor"]) * 1e3, floor_cpu * 1e3))
    for dtk in binaries:
        wall, cpu = medians(dtk)
        ratio, cpu_ratio = wall / floor_wall, cpu / floor_cpu
        rss, how = peak_rss_kib([dtk, "BIG.BAS", "/F:OUT.TXT"], work)
        good = cpu_ratio <= target and rss < 4 * 1024
        ok = ok and good
        print("  %s:\n          median %8.2f ms, min %8.2f ms, ratio to the floor %.2f;"
              " CPU median %8.2f ms, ratio %.2f (target <= %.1f);"
              " peak RSS %d KiB (%.2f MiB, %s; target < 4 MiB)  %s"
              % (dtk, wall * 1e3, min(t[0] for t in times[dtk]) * 1e3, ratio, cpu * 1e3,
                 cpu_ratio, target, rss, rss / 1024, how, "ok" if good else "MISSED"))
sys.exit(0 if ok else 1)
PYTHON
