#!/usr/bin/env bash
# Times a whole run without a terminal on a 64 KiB tokenized program:
#   dtk BIG.BAS /F:OUT.TXT </dev/null >/dev/null
# against `cat OUT.TXT >/dev/null` of the output it made, over several runs each, and prints the
# ratio of the medians (target: under 3) and dtk's peak resident memory (target: under 8 MiB),
# from /usr/bin/time -v where it is installed (and DTK_BENCH_NO_TIME is not set), else read from
# /proc as dtk exits.
# Both are started the same way, so process start-up is in both figures.
# Usage: bench/run_bench.sh [path/to/dtk] [runs]   (defaults: build/dtk, 15)
set -euo pipefail

dtk="${1:-build/dtk}"
runs="${2:-15}"
if [[ ! -x "$dtk" ]]; then
  echo "no dtk binary at $dtk (give its path as the first argument)" >&2
  exit 2
fi

exec python3 - "$(realpath "$dtk")" "$runs" <<'PYTHON'
import os, re, shutil, signal, statistics, struct, subprocess, sys, tempfile, time

dtk, runs = sys.argv[1], int(sys.argv[2])
SIZE = 64 * 1024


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
        return b"\x8b X\xe6\x12 \xcd \x89 \x0e" + struct.pack("<H", 10 * (k // 2 + 1))
    if kind == 3:   # D#=<double>:COLOR 7,0
        return b"D#\xe7\x1f" + mbf_double(k / 3) + b":\xbf \x18,\x11"
    if kind == 4:   # :REM comment
        return b":\x8f\xd9 A COMMENT LINE WITH SOME WORDS IN IT %d" % k
    return b"X\xe7\xff\x94(Y)\xe9\xff\x82(Z)"  # two-byte keywords


def program():
    data = bytearray(b"\xff")
    k = 0
    while True:
        k += 1
        record = b"\x01\x08" + struct.pack("<H", 10 * k) + body(k) + b"\x00"
        if len(data) + len(record) + 2 > SIZE:
            break
        data += record
    return bytes(data + b"\x00\x00"), k - 1


def time_runs(argv, cwd, **streams):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(argv, cwd=cwd, check=True, **streams)
        times.append(time.perf_counter() - start)
    return times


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


work = tempfile.mkdtemp(prefix="dtk-run-bench-")
try:
    data, lines = program()
    with open(os.path.join(work, "BIG.BAS"), "wb") as f:
        f.write(data)
    command = [dtk, "BIG.BAS", "/F:OUT.TXT"]
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)

    subprocess.run(command, cwd=work, check=True, **quiet)  # warm-up, and the output for cat
    out_size = os.path.getsize(os.path.join(work, "OUT.TXT"))
    with open(os.path.join(work, "OUT.TXT"), "rb") as f:
        listed = f.read().count(b"\r\n")
    frames = subprocess.run(command, cwd=work, check=True, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE).stdout
    if listed != lines:
        sys.exit("dtk listed %d lines of %d" % (listed, lines))
    subprocess.run(["cat", "OUT.TXT"], cwd=work, check=True, **quiet)

    dtk_times = time_runs(command, work, **quiet)
    cat_times = time_runs(["cat", "OUT.TXT"], work, **quiet)
    rss, how = peak_rss_kib(command, work)

    fs_type = subprocess.run(["stat", "-f", "-c", "%T", work], capture_output=True,
                             text=True).stdout.strip()
    dtk_median, cat_median = statistics.median(dtk_times), statistics.median(cat_times)
    ratio = dtk_median / cat_median
    print("program: %d bytes, %d lines; OUT.TXT %d bytes; %d bytes of frames; work dir on %s"
          % (len(data), lines, out_size, len(frames), fs_type))
    print("runs: %d each" % runs)
    print("dtk BIG.BAS /F:OUT.TXT: median %.2f ms, min %.2f ms"
          % (dtk_median * 1e3, min(dtk_times) * 1e3))
    print("cat OUT.TXT:            median %.2f ms, min %.2f ms"
          % (cat_median * 1e3, min(cat_times) * 1e3))
    print("ratio (medians): %.2f   target < 3    %s" % (ratio, "ok" if ratio < 3 else "MISSED"))
    print("peak RSS: %d KiB (%.2f MiB, %s)   target < 8 MiB    %s"
          % (rss, rss / 1024, how, "ok" if rss < 8 * 1024 else "MISSED"))
finally:
    shutil.rmtree(work, ignore_errors=True)
PYTHON
