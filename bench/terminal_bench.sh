#!/usr/bin/env bash
# Measures dtk on a pseudo-terminal of 80x25:
#  (a) the bytes written for the first page, against the least that could draw it (the page's
#      glyphs in UTF-8, trailing blanks left out, plus one cursor move per row that holds text);
#      target: at most 1.3 times that;
#  (b) the CPU time used while the page prompt waits 5 seconds (utime + stime from
#      /proc/<pid>/stat, and the finer figure of /proc/<pid>/schedstat); target: under 20 ms;
#  (c) the time from starting dtk to its first page fully drawn (the prompt and the end of the
#      frame read back from the pseudo-terminal), against starting cat on the same bytes, the
#      median of 21 runs of each (a figure only, no target).
# Usage: bench/terminal_bench.sh [path/to/dtk]   (default: build/dtk)
set -euo pipefail

dtk="${1:-build/dtk}"
if [[ ! -x "$dtk" ]]; then
  echo "no dtk binary at $dtk (give its path as the first argument)" >&2
  exit 2
fi

exec python3 - "$(realpath "$dtk")" <<'PYTHON'
import fcntl, os, select, struct, subprocess, sys, tempfile, termios, time

dtk = sys.argv[1]
PROMPT = b"1-CONTINUE  2-QUIT"


def program(count):
    """Lines 10, 20, ... : PRINT "<text>", a page of lines of typical length."""
    data = bytearray(b"\xff")
    for k in range(1, count + 1):
        body = b'\x91 "LINE %d: THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG"' % k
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
    deadline = start + 10
    while time.perf_counter() < deadline:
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


with tempfile.TemporaryDirectory() as work:
    with open(os.path.join(work, "P.BAS"), "wb") as f:
        f.write(program(45))
    env = dict(os.environ)
    env.pop("NO_COLOR", None)

    # The least possible: the first plain frame's rows, one cursor move per row with text.
    plain = subprocess.run([dtk, "P.BAS"], cwd=work, input=b"2", capture_output=True, env=env)
    first = plain.stdout.split(b"\f")[0].decode("utf-8").split("\n")[:25]
    least = 0
    for row, text in enumerate(first, start=1):
        if text:
            least += len(text.encode("utf-8")) + len(("\x1b[%dH" % row).encode())

    master, slave = os.openpty()
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    child = subprocess.Popen([dtk, "P.BAS"], cwd=work, stdin=slave, stdout=slave, stderr=slave,
                             env=env, start_new_session=True)
    os.close(slave)
    page = read_until_quiet(master, lambda out: PROMPT in out and out.endswith(b"\x1b[?25h"))
    ratio = len(page) / least if least else float("inf")
    print("first page: %d bytes written, least possible %d bytes, ratio %.2f (target <= 1.30)"
          % (len(page), least, ratio))

    ticks0, ns0 = cpu_ticks(child.pid), cpu_ns(child.pid)
    time.sleep(5)
    ticks1, ns1 = cpu_ticks(child.pid), cpu_ns(child.pid)
    tick = os.sysconf("SC_CLK_TCK")
    print("prompt waiting 5 s: %d ms CPU from /proc/<pid>/stat (resolution %d ms; target < 20 ms)"
          % ((ticks1 - ticks0) * 1000 // tick, 1000 // tick))
    if ns0 is not None and ns1 is not None:
        print("prompt waiting 5 s: %.3f ms CPU from /proc/<pid>/schedstat" % ((ns1 - ns0) / 1e6))

    os.write(master, b"2")
    read_until_quiet(master, lambda out: True, quiet=0.2, limit=3.0)
    child.wait(timeout=5)
    os.close(master)

    # (c) Start to first page, against cat of the very bytes dtk drew it with.
    with open(os.path.join(work, "page.txt"), "wb") as f:
        f.write(page)
    drawn = lambda out: PROMPT in out and out.endswith(b"\x1b[?25h")
    catted = lambda out: len(out) >= len(page.replace(b"\n", b"\r\n"))
    runs = 21
    first = sorted(t for t in (time_to([dtk, "P.BAS"], work, env, drawn) for _ in range(runs)) if t)
    cat = sorted(t for t in (time_to(["cat", "page.txt"], work, env, catted)
                             for _ in range(runs)) if t)
    if first and cat:
        print("start to first page: dtk %.2f ms, cat of the same %d bytes %.2f ms (medians of %d)"
              % (first[len(first) // 2] * 1e3, len(page), cat[len(cat) // 2] * 1e3, runs))
    else:
        print("start to first page: not measured (a run did not finish)")
    ok = ratio <= 1.3 and (ticks1 - ticks0) * 1000 // tick < 20
    sys.exit(0 if ok else 1)
PYTHON
