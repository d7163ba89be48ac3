#!/usr/bin/env bash
# Times whole runs without a terminal, `dtk BIG.BAS /F:OUT.TXT </dev/null >/dev/null`, on a
# program of 64 KiB and on one of 16 MiB, against the floor (bench/run_floor.cc: read the program,
# remove the output, create it exclusively, one write of the same number of bytes, fsync, close),
# and prints for each size the ratio of the medians (targets: within 1.3 times on 64 KiB, within 2
# times on 16 MiB) and dtk's peak resident memory (target: under 4 MiB), from /usr/bin/time -v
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

python3 - "$work" "${resolved[@]}" <<'PYTHON'
import os, re, signal, statistics, struct, subprocess, sys, time

work, binaries = sys.argv[1], sys.argv[2:]
floor = os.path.join(work, "run_floor")
runs_small = int(os.environ.get("DTK_BENCH_RUNS_SMALL", "31"))
runs_big = int(os.environ.get("DTK_BENCH_RUNS_BIG", "7"))


def mbf_single(value):
    bits = struct.unpack("<I", struct.pack("<f", value))[0]
    sign, exp, frac = bits >> 31, (bits >> 23) & 0xFF, bits & 0x7FFFFF
    return bytes([frac & 0xFF, (frac >> 8) & 0xFF, ((frac >> 16) & 0x7F) | (sign << 7), exp + 2])


def mbf_double(value):
    bits = struct.unpack("<Q", struct.pack("<d", value))[0]
    sign, exp, frac = bits >> 63, (bits >> 52) & 0x7FF, bits & ((1 << 52) - 1)
    return ((frac << 3) | (sign << 55)).to_bytes(7, "little") + bytes([exp - 1023 + 129])


def body(k):
    """A mix of what real programs hold: keywords, strings, integer, single and double
    constants, line-number references, two-byte keywords and comments."""
    kind = k % 6
    if kind == 0:   # PRINT "...";X
        return b'\x91 "RESULT NUMBER %d OF THE MAIN LOOP: ";X' % k
    if kind == 1:   # A=<int>*B+<single>
        return b"A\xe7\x1c" + struct.pack("<h", k % 30000) + b"\xebB\xe9\x1d" + mbf_single(k / 7)
    if kind == 2:   # IF X>1 THEN GOTO <line>
        return b"\x8b X\xe6\x12 \xcd \x89 \x0e" + struct.pack("<H", (10 * (k // 2 + 1)) % 65530)
    if kind == 3:   # D#=<double>:COLOR 7,0
        return b"D#\xe7\x1f" + mbf_double(k / 3) + b":\xbf \x18,\x11"
    if kind == 4:   # :REM comment
        return b":\x8f\xd9 A COMMENT LINE WITH SOME WORDS IN IT %d" % k
    return b"X\xe7\xff\x94(Y)\xe9\xff\x82(Z)"  # two-byte keywords


def program(size):
    """Line records up to size bytes; line numbers run 10, 20, ... and start again past 65530."""
    parts, length, k = [b"\xff"], 1, 0
    while True:
        k += 1
        record = b"\x01\x08" + struct.pack("<H", (10 * k) % 65530) + body(k) + b"\x00"
        if length + len(record) + 2 > size:
            break
        parts.append(record)
        length += len(record)
    parts.append(b"\x00\x00")
    return b"".join(parts), k - 1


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
    start = time.perf_counter()
    subprocess.run(argv, cwd=work, check=True, **quiet)
    return time.perf_counter() - start


fs_type = subprocess.run(["stat", "-f", "-c", "%T", work], capture_output=True,
                         text=True).stdout.strip()
print("work dir %s on %s; binaries: %s" % (work, fs_type, ", ".join(binaries)))
ok = True
for label, size, runs, target in (("64 KiB", 64 * 1024, runs_small, 1.3),
                                  ("16 MiB", 16 * 1024 * 1024, runs_big, 2.0)):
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
    timed(floor_argv)

    times = {name: [] for name in ["floor"] + binaries}
    for _ in range(runs):
        times["floor"].append(timed(floor_argv))
        for dtk in binaries:
            times[dtk].append(timed([dtk, "BIG.BAS", "/F:OUT.TXT"]))
    floor_median = statistics.median(times["floor"])
    print("\n%s program: %d bytes, %d lines; OUT.TXT %d bytes; %d rounds"
          % (label, len(data), lines, out_size, runs))
    print("  floor:  median %8.2f ms, min %8.2f ms"
          % (floor_median * 1e3, min(times["floor"]) * 1e3))
    for dtk in binaries:
        median = statistics.median(times[dtk])
        ratio = median / floor_median
        rss, how = peak_rss_kib([dtk, "BIG.BAS", "/F:OUT.TXT"], work)
        good = ratio <= target and rss < 4 * 1024
        ok = ok and good
        print("  %s:\n          median %8.2f ms, min %8.2f ms, ratio to the floor %.2f (target <= %.1f);"
              " peak RSS %d KiB (%.2f MiB, %s; target < 4 MiB)  %s"
              % (dtk, median * 1e3, min(times[dtk]) * 1e3, ratio, target, rss, rss / 1024, how,
                 "ok" if good else "MISSED"))
sys.exit(0 if ok else 1)
PYTHON
