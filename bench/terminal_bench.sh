#!/usr/bin/env bash
# Measures dtk on a pseudo-terminal of 80x25, on a program whose lines are long on the first page
# and short on the second:
#  (a) the bytes written for the first page, against the least that could draw it (the page's
#      glyphs in UTF-8, trailing blanks left out, plus one cursor move per row that holds text);
#      target: at most 1.3 times that;
#  (b) the bytes written for the second page, over the first, against the least that could turn
#      the one into the other (for each row that changes, a cursor move, the new row's glyphs with
#      its trailing blanks left out, and an erase to the end of the row, ESC [ K, where the old
#      row was longer); target: at most 1.1 times that;
#  (c) the CPU time used while the page prompt waits 5 seconds (utime + stime from
#      /proc/<pid>/stat, and the finer figure of /proc/<pid>/schedstat); target: under 20 ms;
#  (d) the time from starting dtk to its first page fully drawn (the prompt and the end of the
#      frame read back from the pseudo-terminal), against starting cat on the same bytes, the
#      median of 21 runs of each (a figure only, no target).
# Several binaries may be given (say, one built before a change and one after); each is measured
# in turn, against the same least figures.
# Usage: bench/terminal_bench.sh [path/to/dtk ...]   (default: build/dtk)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/binaries.sh"

exec python3 - "${resolved[@]}" <<'PYTHON'
import fcntl, os, select, struct, subprocess, sys, tempfile, termios, time

binaries = sys.argv[1:]
PROMPT = b"1-CONTINUE  2-QUIT"
FRAME_END = b"\x1b[?25h"


def program(count):
    """Lines 10, 20, ...: PRINT "<text>", long ones (76 characters listed) for the first page,
    short ones (21 or 22) after it."""
    data = bytearray(b"\xff")
    for k in range(1, count + 1):
        if k <= 17:
            body = b'\x91 "LINE %02d: THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG AGAIN"' % k
        else:
            body = b'\x91 "LINE %d: SHORT"' % k
        number = 10 * k
        data += b"\x01\x08" + bytes([number & 0xFF, number >> 8]) + body + b"\x00"
    return bytes(data + b"\x00\x00")


def read_until_quiet(fd, done, quiet=0.3, limit=10.0):
    out = bytearray()
    end = time.monotonic() + limit
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            if done(out):
                break
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    return bytes(out)


def time_to(argv, cwd, env, done):
    """Seconds from starting argv on a fresh 80x25 pseudo-terminal until done(output) holds."""
    master, slave = os.openpty()
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=cwd, stdin=slave, stdout=slave, stderr=slave, env=env,
                             start_new_session=True)
    os.close(slave)
    out = bytearray()
    elapsed = None
    while time.perf_counter() < start + 10:
        ready, _, _ = select.select([master], [], [], 0.5)
        if not ready:
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
        if done(out):
            elapsed = time.perf_counter() - start
            break
    try:
        os.write(master, b"2")
    except OSError:
        pass
    read_until_quiet(master, lambda out: True, quiet=0.1, limit=3.0)
    child.wait(timeout=5)
    os.close(master)
    return elapsed


def median_ms(times):
    times = sorted(t for t in times if t is not None)
    return times[len(times) // 2] * 1e3 if times else float("nan")


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def cpu_ns(pid):
    try:
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0])
    except OSError:
        return None


def move(row):
    return len(("\x1b[%dH" % row).encode())


ok = True
with tempfile.TemporaryDirectory() as work:
    with open(os.path.join(work, "P.BAS"), "wb") as f:
        f.write(program(45))
    env = dict(os.environ)
    env.pop("NO_COLOR", None)

    # The least possible, from the plain frames of the first two pages.
    plain = subprocess.run([binaries[0], "P.BAS"], cwd=work, input=b"12", capture_output=True,
                           env=env)
    frames = [frame.decode("utf-8").split("\n")[:25] for frame in plain.stdout.split(b"\f")[:2]]
    page1, page2 = frames
    least1 = sum(len(text.encode()) + move(row) for row, text in enumerate(page1, 1) if text)
    least2 = 0
    for row, (old, new) in enumerate(zip(page1, page2), 1):
        if old != new:
            least2 += move(row) + len(new.encode()) + (3 if len(old) > len(new) else 0)

    for dtk in binaries:
        master, slave = os.openpty()
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        child = subprocess.Popen([dtk, "P.BAS"], cwd=work, stdin=slave, stdout=slave,
                                 stderr=slave, env=env, start_new_session=True)
        os.close(slave)
        first = read_until_quiet(master, lambda out: PROMPT in out and out.endswith(FRAME_END))
        ratio1 = len(first) / least1

        ticks0, ns0 = cpu_ticks(child.pid), cpu_ns(child.pid)
        time.sleep(5)
        ticks1, ns1 = cpu_ticks(child.pid), cpu_ns(child.pid)
        tick = os.sysconf("SC_CLK_TCK")
        cpu_ms = (ticks1 - ticks0) * 1000 // tick

        os.write(master, b"1")
        second = read_until_quiet(master, lambda out: out.endswith(FRAME_END))
        ratio2 = len(second) / least2

        print(dtk)
        print("  first page:  %5d bytes written, least possible %5d, ratio %.2f (target <= 1.30)"
              % (len(first), least1, ratio1))
        print("  second page: %5d bytes written, least possible %5d, ratio %.2f (target <= 1.10)"
              % (len(second), least2, ratio2))
        print("  prompt waiting 5 s: %d ms CPU from /proc/<pid>/stat (resolution %d ms;"
              " target < 20 ms)" % (cpu_ms, 1000 // tick), end="")
        if ns0 is not None and ns1 is not None:
            print(", %.3f ms from /proc/<pid>/schedstat" % ((ns1 - ns0) / 1e6))
        else:
            print()

        os.write(master, b"2")
        read_until_quiet(master, lambda out: True, quiet=0.2, limit=3.0)
        child.wait(timeout=5)
        os.close(master)

        # Start to the first page, against cat of the very bytes this binary drew it with.
        with open(os.path.join(work, "page.txt"), "wb") as f:
            f.write(first)
        runs = 21
        drawn = lambda out: PROMPT in out and out.endswith(FRAME_END)
        catted = lambda out: len(out) >= len(first.replace(b"\n", b"\r\n"))
        dtk_ms = median_ms(time_to([dtk, "P.BAS"], work, env, drawn) for _ in range(runs))
        cat_ms = median_ms(time_to(["cat", "page.txt"], work, env, catted) for _ in range(runs))
        print("  start to first page: %.2f ms, cat of the same %d bytes %.2f ms (medians of %d)"
              % (dtk_ms, len(first), cat_ms, runs))
        ok = ok and ratio1 <= 1.3 and ratio2 <= 1.1 and cpu_ms < 20
sys.exit(0 if ok else 1)
PYTHON
