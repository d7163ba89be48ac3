"""The generated programs the whole-run benchmarks list (bench/run_bench.sh,
bench/startup_bench.sh): line records of what real programs hold, up to a given size."""
import os
import struct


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


def small_program(k, lines=40, spread=60, after=b";X%"):
    """A small program of PRINT lines, different for each k: lines - 1 to lines + spread - 2 of
    them, each PRINT "LINE n OF PROGRAM k" and then after."""
    data = bytearray(b"\xff")
    for line in range(1, lines + k % spread):
        text = b'\x91 "LINE %d OF PROGRAM %d"' % (line, k) + after
        data += b"\x01\x08" + struct.pack("<H", 10 * line) + text + b"\x00"
    return bytes(data + b"\x00\x00")


class BatchPrograms:
    """The programs of a batch: the real ones in folder (in name order) repeated, or small generated
    ones when the folder is missing."""

    def __init__(self, folder):
        self.sources = []
        if os.path.isdir(folder):
            for name in sorted(os.listdir(folder)):
                with open(os.path.join(folder, name), "rb") as f:
                    self.sources.append(f.read())
        self.kind = "real programs repeated" if self.sources else "generated programs"

    def __getitem__(self, k):
        return self.sources[k % len(self.sources)] if self.sources else small_program(k)


def write_programs(folder, count, program, digits=5):
    """Writes count programs into folder (made), program(k) as P<k>.BAS with k in digits places, and
    returns their names."""
    os.makedirs(folder, exist_ok=True)
    names = []
    for k in range(count):
        name = "P%0*d.BAS" % (digits, k)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(program(k))
        names.append(name)
    return names
