#!/usr/bin/env bash
# Prints how dtk fares where the host works against it, on a program it writes itself (3,000 long
# lines, about 180 pages):
#   - TERM while standard output is a pipe that nobody reads (at random moments, also while the
#     reader takes a little now and then): how long until the process is gone (median, worst);
#   - TERM while standard output is a terminal stopped by XOFF: how long until it is gone;
#   - the terminal's other side closing while a prompt waits (not the controlling terminal, HUP
#     blocked): how long until the run has ended, and the CPU it used meanwhile;
#   - a 5 MiB paste typed at the first prompt: peak resident memory, against
#     the same run with the single key 2.
# Usage: bench/hostile_host.sh [path/to/dtk] [runs]   (defaults: build/dtk, 100)
set -euo pipefail

dtk="${1:-build/dtk}"
runs="${2:-100}"
if [[ ! -x "$dtk" ]]; then
  echo "no dtk binary at $dtk (give its path as the first argument)" >&2
  exit 2
fi

exec python3 - "$(realpath "$dtk")" "$runs" <<'PYTHON'
import atexit, os, random, shutil, signal, statistics, sys, tempfile, time

dtk, runs = sys.argv[1], int(sys.argv[2])


def program(count):
    data = b"\xff"
    for k in range(1, count + 1):
        body = b'\x91 "LINE %d %s"' % (k, b"x" * 50)
        data += b"\x01\x08" + (10 * k).to_bytes(2, "little") + body + b"\x00"
    return data + b"\x00\x00"


work = tempfile.mkdtemp(prefix="dtk-hostile-")
atexit.register(shutil.rmtree, work, True)
os.chdir(work)
open("BIG.BAS", "wb").write(program(3000))
ENV = {"PATH": "/usr/bin:/bin", "TERM": "xterm"}


def spawn(args, stdin, stdout, before=None):
    pid = os.fork()
    if pid == 0:
        os.setsid()
        os.dup2(stdin, 0)
        os.dup2(stdout, 1)
        null = os.open("/dev/null", os.O_WRONLY)
        os.dup2(null, 2)
        os.closerange(3, 256)
        if before:
            before()
        os.execve(dtk, [dtk] + args, ENV)
    return pid


def gone_after(pid, limit=3.0):
    """Seconds until pid has ended (None past the limit, then it is killed), and its rusage."""
    start = time.monotonic()
    while True:
        done, _, usage = os.wait4(pid, os.WNOHANG)
        if done:
            return time.monotonic() - start, usage
        if time.monotonic() - start > limit:
            os.kill(pid, signal.SIGKILL)
            _, _, usage = os.wait4(pid, 0)
            return None, usage
        time.sleep(0.0005)


def report(name, times):
    ended = [t for t in times if t is not None]
    line = "%-44s %d of %d ended" % (name, len(ended), len(times))
    if ended:
        line += ", median %.1f ms, worst %.1f ms" % (statistics.median(ended) * 1000,
                                                     max(ended) * 1000)
    print(line)


null = os.open("/dev/null", os.O_RDONLY)

times = []
for _ in range(runs):
    r, w = os.pipe()
    pid = spawn(["BIG.BAS", "/F:OUT.TXT"], null, w)
    os.close(w)
    time.sleep(random.uniform(0.0, 0.03))
    os.set_blocking(r, False)
    try:
        os.read(r, random.choice([1, 100, 5000, 70000]))
    except BlockingIOError:
        pass
    time.sleep(random.uniform(0.0, 0.002))
    os.kill(pid, signal.SIGTERM)
    times.append(gone_after(pid)[0])
    os.close(r)
report("TERM, standard output a stalled pipe:", times)

times = []
for _ in range(max(1, runs // 10)):
    master, slave = os.openpty()
    os.write(master, b"\x13")  # XOFF
    pid = spawn(["--keys", "/dev/null", "BIG.BAS", "/F:OUT.TXT"], null, slave)
    os.close(slave)
    time.sleep(0.3)
    os.kill(pid, signal.SIGTERM)
    times.append(gone_after(pid)[0])
    os.close(master)
report("TERM, the terminal stopped by XOFF:", times)


def block_hup():
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGHUP})


times, cpu = [], []
for _ in range(max(1, runs // 10)):
    master, slave = os.openpty()
    pid = spawn(["BIG.BAS", "/F:OUT.TXT"], slave, slave, block_hup)
    os.close(slave)
    seen = b""
    while b"1-CONTINUE" not in seen:
        seen += os.read(master, 65536)
    time.sleep(0.1)
    os.close(master)
    took, usage = gone_after(pid, 5.0)
    times.append(took)
    cpu.append(usage.ru_utime + usage.ru_stime)
report("terminal hangs up at a prompt, run ends:", times)
print("%-44s median %.1f ms, worst %.1f ms" % ("  CPU of the whole run:", statistics.median(cpu) * 1000,
                                               max(cpu) * 1000))


def high_water(pid, known):
    """The process's own peak memory (rusage would count this script's from before the exec),
    read while it lives; the last value read is its peak."""
    try:
        status = open("/proc/%d/status" % pid).read()
        return max(known, int(status.split("VmHWM:")[1].split()[0]))
    except (OSError, IndexError, ValueError):
        return known


def peak_kib(keys):
    master, slave = os.openpty()
    pid = spawn(["BIG.BAS"], slave, slave)
    os.close(slave)
    seen = b""
    while b"1-CONTINUE" not in seen:
        seen += os.read(master, 65536)
    os.set_blocking(master, False)
    sent, peak = 0, high_water(pid, 0)
    while True:
        # The screen is read all along, so that drawing never waits for this script.
        try:
            if sent < len(keys):
                sent += os.write(master, keys[sent:sent + 65536])
        except (BlockingIOError, OSError):
            pass
        try:
            os.read(master, 65536)
        except (BlockingIOError, OSError):
            pass
        peak = high_water(pid, peak)
        done, _, _ = os.wait4(pid, os.WNOHANG)
        if done:
            break
    os.close(master)
    return peak


print("%-44s %d KiB (one key: %d KiB)" % ("peak memory, 5 MiB pasted at a prompt:",
                                          peak_kib(b"x" * (5 << 20)), peak_kib(b"2")))
PYTHON
