#!/usr/bin/env python3
"""Differential test: the built dtk binary against the executable model in dtk_model.py.

Random programs, command lines, key bytes and printer presence are run through both; standard
output (the plain frames, or the text of the text mode), standard error, the exit status, the
files left in the directory and the bytes sent to the printer must be identical. The real programs
of the shared collection are run too, copied into a temporary directory for each run.

    differential.py --binary build/dtk [--seed N] [--count N] [--programs DIR] [--no-real]

Exits non-zero on any mismatch, after printing a shrunk repro and the first differing line.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dtk_model  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


SKIPPED = 77


def project_version():
    try:
        text = open(os.path.join(HERE, "..", "..", "CMakeLists.txt")).read()
        m = re.search(r"project\(\s*dtk\s+VERSION\s+([0-9.]+)", text)
        if m:
            return m.group(1)
    except OSError:
        pass
    return "1.0.0"


# ---------------------------------------------------------------------------------------------
# A case: arguments, directory content, keys, printer presence.


class Program:
    """A program file as a structure, so that a failing case can be shrunk record by record."""

    def __init__(self, header=b"\xff", records=None, end=b"\x00\x00", tail=b"", cut=None):
        self.header = header
        self.records = records or []  # list of (link bytes, number, body bytes)
        self.end = end
        self.tail = tail
        self.cut = cut  # keep only this many bytes

    def bytes(self):
        out = bytearray(self.header)
        for link, number, body in self.records:
            out += link + bytes([number & 255, number >> 8]) + body + b"\x00"
        out += self.end + self.tail
        if self.cut is not None:
            out = out[: self.cut]
        if self.header == b"\xfe":
            # saved protected: the same program, enciphered
            return dtk_model.encipher(bytes(out))
        return bytes(out)

    def copy(self):
        return Program(self.header, list(self.records), self.end, self.tail, self.cut)


class Case:
    def __init__(self, args, prog_name, program, extra, keys, printer, pipe=False, keys_option=True):
        self.args = args  # list of bytes
        self.pipe = pipe  # keys through a pipe ("--keys -") instead of a file
        self.keys_option = keys_option  # without it the keys are on standard input, never read
        self.prog_name = prog_name  # directory name of the program file, or None (missing)
        self.program = program  # Program or raw bytes
        self.extra = extra  # dict name -> bytes, other files in the directory
        self.keys = keys
        self.printer = printer

    def files(self):
        files = dict(self.extra)
        if self.prog_name is not None:
            data = self.program.bytes() if isinstance(self.program, Program) else self.program
            files[self.prog_name] = data
        return files

    def copy(self):
        prog = self.program.copy() if isinstance(self.program, Program) else self.program
        return Case(list(self.args), self.prog_name, prog, dict(self.extra), self.keys, self.printer, self.pipe,
                    self.keys_option)


# ---------------------------------------------------------------------------------------------
# Random programs.

COMMON_KEYWORDS = [0x91, 0x89, 0x8B, 0xCD, 0x82, 0xCC, 0x83, 0x84, 0x85, 0x88, 0x8D, 0x8E, 0xE7,
                   0xE9, 0xEA, 0xEB, 0xE6, 0xE8, 0xEE, 0xEF, 0xA1, 0xC0, 0xBF, 0xCA, 0xCE]


def rand_mbf(rng, size):
    kind = rng.random()
    data = [rng.randrange(256) for _ in range(size)]
    if kind < 0.1:
        data[-1] = 0
    elif kind < 0.2:
        data[-1] = rng.choice([1, 2, 0x80, 0x81, 0xFE, 0xFF])
    elif kind < 0.3:
        for i in range(size - 1):
            data[i] = rng.choice([0, 0xFF])
    elif kind < 0.6:
        data[-1] = rng.randrange(0x70, 0xA0)
    if rng.random() < 0.6:
        data[-2] &= 0x7F
    return bytes(data)


def rand_text(rng, n, alphabet=None):
    if alphabet is None:
        alphabet = b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 (),;$%#!.abcxyz"
    return bytes(rng.choice(alphabet) for _ in range(n))


def rand_any(rng, n, forbid=(0,)):
    out = bytearray()
    while len(out) < n:
        b = rng.randrange(256)
        if b not in forbid:
            out.append(b)
    return bytes(out)


def rand_item(rng, malformed_rate):
    r = rng.random()
    if r < malformed_rate:
        c = rng.random()
        if c < 0.4:
            return bytes([rng.randrange(1, 11)])
        if c < 0.7:
            return bytes([rng.choice([0x0D, 0x10, 0x1B])])
        if c < 0.85:
            return bytes([rng.choice([0xFD, 0xFE, 0xFF]), rng.randrange(1, 0x81)])
        return b":" + bytes([rng.randrange(1, 11)])
    r = rng.random()
    if r < 0.18:
        return bytes([rng.choice(COMMON_KEYWORDS) if rng.random() < 0.6 else rng.randrange(0x81, 0xF4)])
    if r < 0.35:
        return rand_text(rng, rng.randrange(1, 8))
    if r < 0.42:
        body = rand_any(rng, rng.randrange(0, 20), forbid=(0, 0x22))
        return b'"' + body + b'"'
    if r < 0.47:
        return b":" + bytes([rng.choice(COMMON_KEYWORDS + [0x3A, 0x22, 0x20, 0x41, 0x8F])])
    if r < 0.50:
        return b":\xa1"
    if r < 0.53:
        # a remark or DATA items: any bytes, kept as stored (a colon and quotes end DATA's items)
        code = rng.choice([0x8F, 0x84, 0x84])
        if rng.random() < 0.5:
            return bytes([code]) + rand_text(rng, rng.randrange(0, 10))
        return bytes([code]) + rand_any(rng, rng.randrange(0, 12), forbid=(0,) if rng.random() < 0.5 else (0, 0x3A))
    if r < 0.75:
        code = rng.choice([0x0B, 0x0C, 0x0E, 0x0F, 0x1C, 0x1C, 0x1D, 0x1D, 0x1E, 0x1F] + list(range(0x11, 0x1B)))
        if code in (0x0B, 0x0C, 0x0E, 0x1C):
            lo, hi = rng.randrange(256), rng.randrange(256)
            if code == 0x1C and rng.random() < 0.7:
                hi &= 0x7F
            if rng.random() < 0.15:
                lo, hi = rng.choice([(0, 0), (255, 255), (0, 0x80), (255, 0x7F), (0x40, 0x9C)])
            return bytes([code, lo, hi])
        if code == 0x0F:
            return bytes([code, rng.randrange(256)])
        if code == 0x1D:
            return bytes([code]) + rand_mbf(rng, 4)
        if code in (0x1E, 0x1F):
            return bytes([code]) + rand_mbf(rng, 8)
        return bytes([code])
    if r < 0.88:
        prefix = rng.choice([0xFD, 0xFE, 0xFF])
        last = {0xFD: 0x86, 0xFE: 0x9E, 0xFF: 0xA5}[prefix]
        if rng.random() < 0.8:
            second = rng.randrange(0x81, last + 1)
        elif prefix == 0xFE and rng.random() < 0.3:
            second = 0x9F
        else:
            second = rng.randrange(last + 1, 256)
        return bytes([prefix, second])
    if r < 0.93:
        return bytes([rng.choice([0x80, 0xF4, 0xF4, 0xF5, 0xF8, 0xFC])])
    return rand_text(rng, 1, b" ")


def rand_body(rng, malformed_rate):
    r = rng.random()
    if r < 0.05:
        # a string that makes the listed line (number 10) exactly L characters long, with line-end
        # codes now and then for the printer's count
        L = rng.choice([79, 80, 81, 82, 159, 160, 161, 240, 241, 320, 321, 400])
        text = bytearray(rand_text(rng, L - 4))
        for _ in range(rng.choice([0, 0, 1, 3])):
            text[rng.randrange(len(text))] = rng.choice([13, 10, 9, 7, 12, 0x1F, 0xFF])
        return b'"' + bytes(text)
    r = rng.random()
    if r < 0.03:
        return b""
    if r < 0.033:
        return rand_any(rng, rng.randrange(1, 40))
    target = rng.choice([3, 6, 10, 20, 40, 60]) if rng.random() < 0.95 else rng.randrange(100, 400)
    out = bytearray()
    while len(out) < target:
        out += rand_item(rng, malformed_rate)
    e = rng.random()
    if e < 0.08:
        out += b":\x8f\xd9" + rand_any(rng, rng.randrange(0, 30))
    elif e < 0.14:
        out += b":\x8f" + rand_any(rng, rng.randrange(0, 30))
    elif e < 0.16:
        out += b":"
    elif e < 0.18:
        out += b":\x8f"
    elif e < 0.21:
        out += b'"' + rand_any(rng, rng.randrange(0, 30), forbid=(0, 0x22))
    return bytes(out)


def rand_text_save(rng):
    """A program saved as text, now and then with what makes a file no such program."""
    out = bytearray(b"\xef\xbb\xbf" if rng.random() < 0.2 else b"")
    ends = [b"\r\n", b"\n", b"\r"]
    mixed = rng.random() < 0.2
    end = rng.choice(ends)
    for _ in range(rng.choice([1, 2, 5, 20])):
        r = rng.random()
        if r < 0.08:
            out += rng.choice([b"", b"  ", b"\t "])
        else:
            out += rng.choice([b"", b"", b" ", b"\t"]) + str(65536 if rng.random() < 0.02 else rng.choice([0, 10, 20, 65535, 7, 100])).encode()
            alphabet = bytes(range(1, 256)) if rng.random() < 0.3 else None
            body = rand_text(rng, rng.randrange(0, 30), alphabet)
            out += b" " + body.replace(b"\x1a", b"").replace(b"\r", b"").replace(b"\n", b"")
        out += rng.choice(ends) if mixed else end
    r = rng.random()
    if r < 0.1:
        out += b"This line is no program line.\r\n"
    elif r < 0.15:
        out[rng.randrange(len(out) + 1):0] = b"\x00"
    elif r < 0.2:
        out = out[:-1]
    if rng.random() < 0.5:
        out += b"\x1a" + rand_any(rng, rng.randrange(0, 10), forbid=())
    return bytes(out)


def rand_program(rng):
    r = rng.random()
    if r < 0.04:
        return b""
    if r < 0.08:
        return bytes([rng.choice([0xFE, 0x00, 0xFC, 0x41])]) + rand_any(rng, rng.randrange(0, 20), forbid=())
    if r < 0.14:
        return rand_text_save(rng)
    malformed_rate = rng.choice([0.0, 0.0, 0.0, 0.0005, 0.002, 0.01])
    n = rng.choice([0, 1, 2, 5, 10, 16, 17, 18, 25, 40]) if rng.random() < 0.85 else rng.randrange(40, 120)
    records = []
    for _ in range(n):
        link = bytes([rng.randrange(1, 256), rng.randrange(256)])
        if rng.random() < 0.05:
            link = rng.choice([b"\x00\x12", b"\x12\x00"])
        number = rng.randrange(65536) if rng.random() < 0.2 else rng.randrange(1, 2000) * 10
        body = rand_body(rng, malformed_rate)
        if body.startswith(b'"') and b'"' not in body[1:]:
            number = 10
        records.append((link, number, body))
    if rng.random() < 0.01:
        # a line past (or exactly at) the 32767-character limit
        number = 10
        k = rng.choice([32763, 32764, 32762, 40000])
        if rng.random() < 0.5:
            body = b'"' + rand_text(rng, k)
        else:
            body = b"\xb9" * (k // 9 + 1)
        records.insert(rng.randrange(len(records) + 1), (b"\x01\x01", number, body))
    end = b"\x00\x00"
    tail = b""
    t = rng.random()
    if t < 0.3:
        tail = b"\x1a" * rng.randrange(1, 4)
    elif t < 0.35:
        tail = rand_any(rng, rng.randrange(1, 20), forbid=())
    elif t < 0.40:
        end = b""
    prog = Program(b"\xfe" if rng.random() < 0.1 else b"\xff", records, end, tail)
    if rng.random() < 0.15:
        # cut short: the data ends before the end link (or anywhere, the end link included)
        size = len(prog.bytes())
        prog.cut = rng.randrange(0, size + 1) if rng.random() < 0.3 else rng.randrange(1, max(2, size - len(tail) - 1))
    return prog


# ---------------------------------------------------------------------------------------------
# Random command texts.

PROG_NAMES = [b"PROG.BAS", b"prog.bas", b"Test.Bas", b"A", b"LONGNAME.TXT", b"X1.B", b"VERYLONG.NAM", b"P"]


def name_variant(rng, name):
    r = rng.random()
    if r < 0.5:
        return name
    if r < 0.65:
        return name.lower() if rng.random() < 0.5 else name.upper()
    if r < 0.72:
        return rng.choice([b"A:", b"c:", b"Z:"]) + name
    if r < 0.78 and name == b"VERYLONG.NAM":
        return b"VERYLONGNAME.BAS"
    if r < 0.82:
        return name + b" " * rng.randrange(1, 3)
    if r < 0.86:
        return b" " + name
    if r < 0.92:
        return rng.choice([b".BAS", b"A.B.C", b"AB\\C", b"A\tB", b"ABCDEFGHI.J", b"MISSING.BAS", b"A:",
                           b"X..Y", b"  .BAS", b"Q.", b"ABCDEFGH.", b"ABCDEFGH..X", b"NAME.EXTRA"])
    if r < 0.97:
        # a complete short name followed by characters that the rule never reaches: control codes
        # and long runs reach the header through the console
        full = rng.choice([b"VERYLONG.NAM", b"VERYLONGNAM"]) if name.upper() == b"VERYLONG.NAM" else name
        if len(full.replace(b".", b"")) < 11 and full.upper() != b"VERYLONG.NAM":
            return full
        tail = rand_any(rng, rng.choice([1, 3, 10, 70, 75, 200, 2100]), forbid=(0, 0x2F))
        return full + tail
    return name


OUT_NAMES = [b"OUT.TXT", b"out.txt", b"LIST", b"O.LST", b"OUT.TXT /P", b"OUT /P", b"", b".X",
             b"AB\\CD", b"NEW.TXT", b"LONGOUTPUTNAME.TXT", b"\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f.TXT",
             b"A:OUT.TXT", b"OUT.\x01"]


def rand_program_arg(rng, prog_name):
    name = name_variant(rng, prog_name or rng.choice(PROG_NAMES))
    r = rng.random()
    if r < 0.08:
        return b"./" + name
    if r < 0.1:
        return rng.choice([b"nodir/", b"/nonexistent/"]) + name
    if r < 0.12:
        return name + b"/"
    return name


def rand_args(rng, prog_name):
    r = rng.random()
    if r < 0.03:
        return []
    if r < 0.05:
        return [rng.choice([b"/X", b"/", b"/P", b"/F:OUT.TXT"])]
    if r < 0.08:
        return [rng.choice([b"-x", b"--bogus", b"-o", b"--keys", b"--help=1", b"-V", b"--version", b"--he",
                            b"/?", b"-tz", b"--output=", b"--t"])] + ([prog_name] if prog_name and rng.random() < 0.5 else [])
    parts = [rand_program_arg(rng, prog_name)]
    if rng.random() < 0.1:
        parts.append(rand_program_arg(rng, prog_name if rng.random() < 0.5 else None))
    opts = []
    if rng.random() < 0.12:
        # the text mode: no /P or /F
        opts.append(rng.choice([b"-t", b"--text", b"--te", b"-tu"]))
        if len(parts) == 1 and rng.random() < 0.3:
            value = rng.choice([b"OUT.TXT", b"-", b"out.txt", b"NEW.TXT"])
            opts.append(rng.choice([[b"-o", value], [b"--output", value], b"-o" + value, b"--output=" + value]))
    else:
        if rng.random() < 0.35:
            opts.append(rng.choice([b"/P", b"/p"]))
        if rng.random() < 0.4 and (len(parts) == 1 or rng.random() < 0.1):
            out = rng.choice(OUT_NAMES) if rng.random() < 0.5 else rng.choice(OUT_NAMES[:4])
            if rng.random() < 0.08 and prog_name:
                out = name_variant(rng, prog_name)
            sep = rng.choice([b":", b":", b":", b"=", b""])
            opts.append(rng.choice([b"/F", b"/f"]) + sep + out)
        if rng.random() < 0.05:
            opts.append(rng.choice([b"/X", b"/PRINT", b"-u", b"-r", b"--recursive"]))
    for o in opts:
        at = rng.randrange(len(parts) + 1)
        parts[at:at] = o if isinstance(o, list) else [o]
    if rng.random() < 0.04:
        parts = [b"--"] + parts
    if rng.random() < 0.2:
        # the code page, the line ends and DOS text (the printer's stored bytes in screen mode),
        # in front, where they are options also before "--"
        parts = rng.choice([[b"--crlf"], [b"--dos"], [b"--dos"], [b"--codepage=850"], [b"--codepage", b"866"],
                            [b"--codepage=869"], [b"--codepage=857"], [b"--cod=437"], [b"--codepage=1252"],
                            [b"--codepage="], [b"--dos", b"--crlf"]]) + parts
    return parts


def rand_keys(rng):
    n = rng.choice([0, 0, 1, 2, 3, 5, 8])
    return bytes(rng.choice(b"1111112\r\x00x\x03\x1bqQ ") for _ in range(n))


def rand_case(rng):
    prog_name = rng.choice(PROG_NAMES) if rng.random() < 0.93 else None
    program = rand_program(rng)
    extra = {}
    if rng.random() < 0.2:
        extra[rng.choice([b"OUT.TXT", b"out.txt", b"LIST"])] = b"old content\r\n"
    if prog_name is not None and prog_name in extra:
        del extra[prog_name]
    if prog_name is not None and any(dtk_model._lower(k) == dtk_model._lower(prog_name) for k in extra):
        extra = {}
    if prog_name is not None and rng.random() < 0.02:
        # two files that match the name ignoring case
        other = prog_name.lower() if prog_name != prog_name.lower() else prog_name.upper()
        if other != prog_name:
            extra[other] = b"\xff\x01\x01\x01\x00\x8f\x00\x00\x00"
    if rng.random() < 0.003 and isinstance(program, Program):
        # a file longer than 65536 bytes
        for i in range(300):
            program.records.append((b"\x01\x01", i, b"\x8f" + b"X" * 250))
    args = rand_args(rng, prog_name)
    if isinstance(program, bytes) and prog_name is not None and rng.random() < 0.6:
        # a file that is no tokenized program: the text mode's acceptance rule and its text
        args = [b"-t", prog_name]
    if isinstance(program, Program) and program.header == b"\xfe" and rng.random() < 0.7:
        args = [rng.choice([b"-u", b"--unprotect", b"--unp"])] + args
    r = rng.random()
    printer = True if r < 0.75 else (False if r < 0.93 else "fail")
    # A program on standard input takes the keys' place there: keys then come from a file.
    pipe = rng.random() < 0.2 and b"-" not in args
    return Case(args, prog_name, program, extra, rand_keys(rng), printer, pipe, rng.random() < 0.85)


# ---------------------------------------------------------------------------------------------
# Running.


class Outcome:
    def __init__(self, stdout, files, printer, status, stderr=b""):
        self.stdout = stdout  # None: only its start is known (the help text)
        self.files = files
        self.printer = printer
        self.status = status
        self.stderr = stderr


def run_binary(binary, case, tmp_root):
    tmp = tempfile.mkdtemp(dir=tmp_root)
    try:
        work = os.path.join(tmp, "work")
        bindir = os.path.join(tmp, "bin")
        os.mkdir(work)
        os.mkdir(bindir)
        for name, data in case.files().items():
            with open(os.path.join(work.encode(), name), "wb") as f:
                f.write(data)
        lp_out = os.path.join(tmp, "lp.out")
        if case.printer:
            script = os.path.join(bindir, "lp")
            with open(script, "w") as f:
                status = 1 if case.printer == "fail" else 0
                f.write('#!/bin/sh\n%s > "$LP_OUT"\nexit %d\n' % (shutil.which("cat") or "/bin/cat", status))
            os.chmod(script, 0o755)
        keys = os.path.join(tmp, "keys")
        with open(keys, "wb") as f:
            f.write(case.keys)
        env = {"PATH": bindir, "LP_OUT": lp_out, "LANG": "C.UTF-8"}
        argv = [binary]
        if case.keys_option:
            argv += [b"--keys", b"-" if case.pipe else keys.encode()]
        argv += case.args
        # Without --keys the keys still wait on standard input, where they must not be read.
        proc = subprocess.run(argv, cwd=work, input=case.keys, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=env, timeout=30)
        files = {}
        for name in os.listdir(work.encode()):
            with open(os.path.join(work.encode(), name), "rb") as f:
                files[name] = f.read()
        printer = None
        if os.path.exists(lp_out):
            with open(lp_out, "rb") as f:
                printer = f.read()
        return Outcome(proc.stdout, files, printer, proc.returncode, proc.stderr)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def run_model(case, version):
    # the keys file's name matters only as "-" (standard input) or not
    args = ([b"--keys", b"-" if case.pipe else b"keys"] if case.keys_option else []) + case.args
    r = dtk_model.run_args(args, case.files(), case.keys, case.printer, version, stdin=case.keys)
    return Outcome(r.stdout, r.files, r.printer, r.status, r.stderr)


def first_difference(a, b):
    la, lb = a.split(b"\n"), b.split(b"\n")
    for i in range(max(len(la), len(lb))):
        x = la[i] if i < len(la) else None
        y = lb[i] if i < len(lb) else None
        if x != y:
            return i + 1, x, y
    return None


def compare(expected, actual):
    """A list of difference descriptions (empty when the runs agree)."""
    diffs = []
    if actual.status != expected.status:
        diffs.append("exit status %d, expected %d" % (actual.status, expected.status))
    if expected.stderr != actual.stderr:
        diffs.append("stderr:\n  model : %r\n  binary: %r" % (expected.stderr, actual.stderr))
    if expected.stdout is None:
        if not actual.stdout.startswith(b"Usage: dtk "):
            diffs.append("stdout: no usage summary: %r" % actual.stdout[:80])
    elif expected.stdout != actual.stdout:
        d = first_difference(expected.stdout, actual.stdout)
        if d:
            line, x, y = d
            diffs.append("stdout line %d:\n  model : %r\n  binary: %r" % (line, x, y))
        else:
            diffs.append("stdout differs")
    if expected.printer != actual.printer:
        diffs.append("printer:\n  model : %s\n  binary: %s" % (_short(expected.printer), _short(actual.printer)))
    names = sorted(set(expected.files) | set(actual.files))
    for n in names:
        x, y = expected.files.get(n), actual.files.get(n)
        if x != y:
            diffs.append("file %r:\n  model : %s\n  binary: %s" % (n, _short(x), _short(y)))
    return diffs


def _short(data):
    if data is None:
        return "(absent)"
    if len(data) <= 96:
        return data.hex(" ")
    return "%d bytes: %s ..." % (len(data), data[:96].hex(" "))


def mismatch(binary, case, version, tmp_root):
    return compare(run_model(case, version), run_binary(binary, case, tmp_root))


def shrink(binary, case, version, tmp_root, budget=300):
    """Greedy shrinking: drop records, shorten bodies, keys, options and extra files."""
    tries = [0]

    def still_fails(c):
        if tries[0] >= budget:
            return False
        tries[0] += 1
        try:
            return bool(mismatch(binary, c, version, tmp_root))
        except Exception:
            return False

    changed = True
    while changed and tries[0] < budget:
        changed = False
        prog = case.program
        if isinstance(prog, Program):
            i = 0
            while i < len(case.program.records):
                c = case.copy()
                del c.program.records[i]
                if still_fails(c):
                    case, changed = c, True
                else:
                    i += 1
            for i in range(len(case.program.records)):
                while True:
                    link, number, body = case.program.records[i]
                    if len(body) <= 1:
                        break
                    done = False
                    for cut in (len(body) // 2, len(body) - 1):
                        for keep in (body[:cut], body[len(body) - cut :]):
                            c = case.copy()
                            c.program.records[i] = (link, number, keep)
                            if still_fails(c):
                                case, changed, done = c, True, True
                                break
                        if done:
                            break
                    if not done:
                        break
            for attr, small in (("tail", b""), ("cut", None)):
                if getattr(case.program, attr) != small:
                    c = case.copy()
                    setattr(c.program, attr, small)
                    if still_fails(c):
                        case, changed = c, True
        for i in range(len(case.keys)):
            c = case.copy()
            c.keys = case.keys[:i]
            if still_fails(c):
                case, changed = c, True
                break
        for k in list(case.extra):
            c = case.copy()
            del c.extra[k]
            if still_fails(c):
                case, changed = c, True
        if case.printer is False:
            pass
        i = 1
        while i < len(case.args):
            c = case.copy()
            del c.args[i]
            if still_fails(c):
                case, changed = c, True
            else:
                i += 1
    return case


def describe(case):
    lines = ["  args    : %r" % [a if len(a) < 200 else a[:200] + b"..." for a in case.args],
             "  keys opt: %s" % ("--keys" if case.keys_option else "none (keys on standard input)"),
             "  program : %r" % case.prog_name,
             "  lp      : %s" % {True: "present", False: "absent", "fail": "present, exits 1"}[case.printer],
             "  keys    : %s (%s)" % (case.keys.hex(" ") or "(none)", "pipe" if case.pipe else "file")]
    if case.prog_name is not None:
        data = case.files()[case.prog_name]
        lines.append("  bytes   : %s" % (data.hex(" ") if len(data) <= 600 else _short(data)))
    for k, v in case.extra.items():
        lines.append("  extra   : %r = %s" % (k, v.hex(" ")))
    return "\n".join(lines)


def fixed_cases():
    """Cases where the model and the binary once disagreed, run before the random ones."""
    program = b"\xff\x01\x01\x0a\x00\x91 \"HI\"\x00\x00\x00\x1a"
    long_part = b"L" * 300
    return [
        # --keys - beside a program on standard input: a usage error, whichever way it is named
        Case([b"-"], b"PROG.BAS", program, {}, program, True, pipe=True),
        Case([b"-t"], b"PROG.BAS", program, {}, program, True, pipe=True),
        Case([b"-o", b"OUT.TXT"], b"PROG.BAS", program, {}, program, True, pipe=True),
        # a part longer than a name may be: too long only where the walk reaches it
        Case([b"nodir/" + long_part], b"PROG.BAS", program, {}, b"", True),
        Case([b"-t", b"/nonexistent/" + long_part], b"PROG.BAS", program, {}, b"", True),
        Case([long_part], b"PROG.BAS", program, {}, b"", True),
        Case([b"-t", b"./" + long_part + b"/X.BAS"], b"PROG.BAS", program, {}, b"", True),
        # a path inside standard input: said to be one, the letters after "/" no options
        Case([b"-t", b"-/PROG.BAS"], b"PROG.BAS", program, {}, b"", True),
        Case([b"-/help", b"-V"], b"PROG.BAS", program, {}, b"", True),
    ]


def real_cases(programs_dir):
    cases = []
    for sub in ("tokenized", "protected"):
        d = os.path.join(programs_dir, sub)
        if not os.path.isdir(d):
            continue
        for fn in sorted(os.listdir(d)):
            with open(os.path.join(d, fn), "rb") as f:
                data = f.read()
            name = fn.encode()
            for args, keys, printer in (
                ([name], b"", True),
                ([name.lower(), b"/P"], b"1", True),
                ([name, b"/F:OUT.TXT", b"/p"], b"11112", True),
                ([name, b"/f:listing"], b"\r\r", False),
                ([b"-t", name], b"", True),
                ([b"./" + name, name, name.lower()], b"1121", True),
                ([b"-u", name, b"/F:OUT.TXT"], b"", True),
                ([b"-tu", name], b"", True),
                ([b"-t", b"--dos", name], b"", True),
                ([b"--codepage=850", name, b"/P"], b"", True),
                ([b"--dos", name, b"/P"], b"", True),
            ):
                cases.append(Case(args, name, data, {}, keys, printer))
            # cut short at a few places, in both modes
            rng = random.Random(fn)
            for cut in sorted(rng.sample(range(1, len(data)), 3)):
                for args in ([b"-tu", name], [b"-u", name]):
                    cases.append(Case(args, name, data[:cut], {}, b"", True))
    ascii_dir = os.path.join(programs_dir, "ascii")
    if os.path.isdir(ascii_dir):
        for fn in sorted(os.listdir(ascii_dir)):
            with open(os.path.join(ascii_dir, fn), "rb") as f:
                data = f.read()
            cases.append(Case([b"-t", fn.encode()], fn.encode(), data, {}, b"", True))
    return cases


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--programs", default=os.environ.get(
        "DTK_SHARED_PROGRAMS", os.path.join(HERE, "..", "..", "..", "shared", "programs")))
    ap.add_argument("--no-real", action="store_true")
    ap.add_argument("--max-failures", type=int, default=5)
    ap.add_argument("--no-shrink", action="store_true")
    opts = ap.parse_args()
    binary = os.path.abspath(opts.binary)
    version = project_version()
    rng = random.Random(opts.seed)
    failures = 0
    runs = 0
    tmp_root = tempfile.mkdtemp(prefix="dtk-diff-")
    skipped_real = False
    try:
        cases = [("fixed #%d" % i, c) for i, c in enumerate(fixed_cases())]
        cases += [("random #%d (seed %d)" % (i, opts.seed), rand_case(rng)) for i in range(opts.count)]
        if not opts.no_real:
            real = real_cases(opts.programs)
            if not real:
                print("no real programs under %s: skipped" % opts.programs)
                skipped_real = True
            cases += [("real %r" % c.args, c) for c in real]
        for label, case in cases:
            runs += 1
            diffs = mismatch(binary, case, version, tmp_root)
            if not diffs:
                continue
            failures += 1
            if not opts.no_shrink:
                small = shrink(binary, case, version, tmp_root)
                diffs = mismatch(binary, small, version, tmp_root) or diffs
                case = small
            print("MISMATCH in %s" % label)
            print(describe(case))
            for d in diffs[:4]:
                print("  " + d.replace("\n", "\n  "))
            print()
            if failures >= opts.max_failures:
                print("stopping after %d mismatches" % failures)
                break
    finally:
        shutil.rmtree(tmp_root, ignore_errors=True)
    print("%d runs, %d mismatches" % (runs, failures))
    if failures:
        return 1
    # A run without its real programs did not check what it is for: it is reported as skipped
    # (ctest's SKIP_RETURN_CODE), never as passed.
    return SKIPPED if skipped_real else 0


if __name__ == "__main__":
    sys.exit(main())
