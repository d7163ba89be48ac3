#!/usr/bin/env python3
"""An independent, executable model of the dtk lister, run without a terminal.

Given the command text, the directory's files, the key bytes on standard input and whether an `lp`
printer exists, `run()` computes what the lister produces: the plain frames written to standard
output, the bytes sent to the printer, and the files left in the directory (the output file among
them). Everything is computed here from the lister's rules; nothing is taken from the product.

Standard library only; exact integer arithmetic for every number text.
"""

import re
from fractions import Fraction

ROWS = 25
COLS = 80

# ---------------------------------------------------------------------------------------------
# Start-up data: banner and keyword tables.

BANNER_LENGTHS = (40, 64, 62)


def banner_lines(version="1.0.0"):
    texts = (
        "DTK " + version + " - BASIC lister - 2026-12-20",
        "Written and distributed by the dtk project, free for any use",
        "Source kept in the dtk project's repository; see its README",
    )
    return [t.ljust(n).encode("ascii") for t, n in zip(texts, BANNER_LENGTHS)]


ONE_BYTE = (
    "END FOR NEXT DATA INPUT DIM READ LET GOTO RUN IF RESTORE GOSUB RETURN REM "
    "STOP PRINT CLEAR LIST NEW ON WAIT DEF POKE CONT NU NU OUT LPRINT LLIST NU "
    "WIDTH ELSE TRON TROFF SWAP ERASE EDIT ERROR RESUME DELETE AUTO RENUM DEFSTR DEFINT DEFSNG DEFDBL "
    "LINE WHILE WEND CALL NU NU NU WRITE OPTION RANDOMIZE OPEN CLOSE LOAD MERGE SAVE COLOR "
    "CLS MOTOR BSAVE BLOAD SOUND BEEP PSET PRESET SCREEN KEY LOCATE NU TO THEN TAB( STEP "
    "USR FN SPC NOT ERL ERR STRING$ USING INSTR ' VARPTR CSRLIN POINT OFF INKEY$ NU "
    "NU NU NU NU NU NU > = < + - * / ^ AND OR "
    "XOR EQV IMP MOD"
).split()
FD_TABLE = "CVI CVS CVD MKI$ MKS$ MKD$".split()
FE_TABLE = (
    "FILES FIELD SYSTEM NAME LSET RSET KILL PUT GET RESET COMMON CHAIN DATE$ TIME$ PAINT "
    "COM CIRCLE DRAW PLAY TIMER ERDEV IOCTL CHDIR MKDIR RMDIR SHELL ENVIRON VIEW WINDOW PMAP"
).split()
FF_TABLE = (
    "LEFT$ RIGHT$ MID$ SGN INT ABS SQR RND SIN LOG EXP COS TAN ATN FRE "
    "INP POS LEN STR$ VAL ASC CHR$ PEEK SPACE$ OCT$ HEX$ LPOS CINT CSNG CDBL FIX "
    "PEN STICK STRIG EOF LOC LOF"
).split()
assert len(ONE_BYTE) == 115 and len(FD_TABLE) == 6 and len(FE_TABLE) == 30 and len(FF_TABLE) == 37
PREFIX_TABLES = {0xFD: FD_TABLE, 0xFE: FE_TABLE, 0xFF: FF_TABLE}


def keyword_text(code):
    return ONE_BYTE[code - 0x81].encode("ascii")


def prefixed_keyword_text(prefix, code):
    table = PREFIX_TABLES[prefix]
    index = code - 0x81
    if index < len(table):
        return table[index].encode("ascii")
    return FE_PAST_THE_END.get(code, b"NU") if prefix == 0xFE else b"NU"


# Codes past the end of the FE table that real programs use.
FE_PAST_THE_END = {0x9F: b"PALETTE", 0xA4: b"NOISE", 0xA5: b"PCOPY"}


# ---------------------------------------------------------------------------------------------
# Protected programs: the first byte 254, every later byte enciphered with a key stream of 143.

PROTECTION_KEY = bytes.fromhex(
    "b79949ba5314a3177d0b65e987"
    "6df3ab5a95f71aeb589d0433ed"
    "8f136db92c0b3f7d39476ed10d"
    "49f0d445099d5ea753a58e17ee"
    "f00cf1d368473445b3636dae12"
    "d59a900902a5d48350da918b84"
    "b440faebe263373aacff07ea5e"
    "dea21a2d01dacb1f3a9edd80bc"
    "3e64f994fdff5d7ee0f43f607a"
    "dddd05b16b9e87140214f983c3"
    "21f893d0b1f465f4c4f7407fe6"
)
assert len(PROTECTION_KEY) == 143


def decipher(data):
    """A protected file as it lists: the header 255 and each later byte deciphered."""
    out = bytearray([255])
    for n, stored in enumerate(data[1:]):
        out.append(((((stored - (11 - n % 11)) & 255) ^ PROTECTION_KEY[n % 143]) + (13 - n % 13)) & 255)
    return bytes(out)


def encipher(data):
    """A program saved protected: the header 254 and each later byte enciphered."""
    out = bytearray([254])
    for n, plain in enumerate(data[1:]):
        out.append(((((plain - (13 - n % 13)) & 255) ^ PROTECTION_KEY[n % 143]) + (11 - n % 11)) & 255)
    return bytes(out)


# ---------------------------------------------------------------------------------------------
# Number texts.


def integer_text(v):
    return ("-" if v < 0 else " ") + str(abs(v))


def unsigned_text(v):
    return str(v)


def octal_text(v):
    return "%o" % v


def hex_text(v):
    return "%X" % v


def without_lead(t):
    return t[1:]


def _scale(T):
    p = Fraction(10) ** T
    B = 0
    # smallest B with 10^T < 2^B and 2^(B-1) <= 10^T
    while Fraction(2) ** B <= p:
        B += 1
    while Fraction(2) ** (B - 1) > p:
        B -= 1
    exact = p * Fraction(2) ** (56 - B)
    s = exact.numerator // exact.denominator
    rem = exact - s
    if rem > Fraction(1, 2):
        s += 1
    assert rem != Fraction(1, 2)
    assert 2**55 <= s < 2**56
    return s, B


SCALES = {T: _scale(T) for T in range(-30, 57)}
assert SCALES[0] == (2**55, 1) and SCALES[1] == (10 * 2**52, 4)
assert SCALES[-1] == (57646075230342349, -3)


_T_CACHE = {}


def _smallest_t(E, goal):
    """The smallest T with 10^T * 2^E >= 2^goal (exact)."""
    key = (E, goal)
    if key not in _T_CACHE:
        T = -40
        while Fraction(10) ** T * Fraction(2) ** E < Fraction(2) ** goal:
            T += 1
        _T_CACHE[key] = T
    return _T_CACHE[key]


def _mbf_text(data, double):
    e = data[-1]
    if e == 0:
        return " 0"
    negative = bool(data[-2] & 0x80)
    if double:
        m = (1 << 55) | (int.from_bytes(data[0:7], "little") & ((1 << 55) - 1))
        goal = 57
        P, letter = 16, "D"
    else:
        m = (1 << 23) | (int.from_bytes(data[0:3], "little") & ((1 << 23) - 1))
        goal = 25
        P, letter = 7, "E"
    E = e - 128
    T = _smallest_t(E, goal)
    s, B = SCALES[T]
    c = E + B
    if double:
        assert 58 <= c <= 61
        V = ((m * s) >> 48) << (c - 56)
    else:
        assert 26 <= c <= 29
        h = s >> 32
        g = (s >> 24) & 255
        R = m * h
        Q = R >> 16
        if R & 0xFFFF:
            Q |= 1
        Q += (g * (m >> 16)) >> 8
        V = Q << (c - 24)
    N = V >> 8
    f = V & 255
    if f > 128 or (f == 128 and N & 1):
        N += 1
    D = str(N)
    x = -T
    if len(D) > P:
        dropped = D[P:]
        x += len(dropped)
        kept = int(D[:P])
        if dropped[0] >= "5":
            kept += 1
        D = str(kept)
        if len(D) > P:
            D = "1"
            x += P
    while len(D) > 1 and D.endswith("0"):
        D = D[:-1]
        x += 1
    n = len(D)
    p = x + n
    if x >= -P and p <= P:
        if p <= 0:
            form = "." + "0" * (-p) + D
        elif p < n:
            form = D[:p] + "." + D[p:]
        else:
            form = D + "0" * (p - n)
    else:
        form = D[0]
        if n > 1:
            form += "." + D[1:]
        form += letter + ("+" if p - 1 >= 0 else "-") + "%02d" % abs(p - 1)
    return ("-" if negative else " ") + form


def single_text(data):
    return _mbf_text(bytes(data), False)


def double_text(data):
    return _mbf_text(bytes(data), True)


def listed_number(text):
    """A stored constant keeps its minus sign; only a blank sign position is dropped."""
    return text if text.startswith("-") else without_lead(text)


# ---------------------------------------------------------------------------------------------
# The glyph table (code page 437 in UTF-8).

_LOW = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
GLYPHS = []
for _c in range(256):
    if _c < 32:
        GLYPHS.append(_LOW[_c])
    elif _c < 127:
        GLYPHS.append(chr(_c))
    elif _c == 127:
        GLYPHS.append("⌂")
    elif _c == 255:
        GLYPHS.append("\u00a0")
    else:
        GLYPHS.append(bytes([_c]).decode("cp437"))
assert len(GLYPHS) == 256 and GLYPHS[0] == " " and GLYPHS[1] == "☺" and GLYPHS[31] == "▼"
GLYPHS_437 = list(GLYPHS)
CODE_PAGES = (437, 737, 775, 850, 852, 855, 857, 860, 861, 862, 863, 865, 866, 869)


def glyphs_of(page):
    """A DOS code page's glyphs, from Python's codecs: the codes below 128 and every code the page
    leaves undefined (or gives no showable character) as in code page 437."""
    table = list(GLYPHS_437)
    if page != 437:
        for c in range(0x80, 0x100):
            try:
                g = bytes([c]).decode("cp%d" % page)
            except UnicodeDecodeError:
                continue
            if len(g) == 1 and 0xA0 <= ord(g) <= 0xFFFF and not 0xD800 <= ord(g) <= 0xDFFF and g != "\ufffd":
                table[c] = g
    return table


def use_code_page(page):
    """The run's glyphs (the screen, the text, the printer, the codes of a shown name)."""
    GLYPHS[:] = glyphs_of(page)
    CP437_HIGH.clear()
    CP437_HIGH.update({ord(GLYPHS[c]): c for c in range(0xFF, 0x7F, -1)})


# ---------------------------------------------------------------------------------------------
# Failure places.

PLACES = {
    "OutputName": "0E2F:0112",
    "SameFile": "0E2F:0131",
    "OutputCreate": "0E2F:0147",
    "ProgramFind": "0E2F:01C4",
    "ProgramOpen": "0E2F:01D8",
    "ProgramRead": "0E2F:0236",
    "LineLength": "0E2F:0391",
    "PrinterLine": "0E2F:0462",
    "FileWrite": "0E2F:0528",
    "FileClose": "0E2F:05B4",
    "PrinterClose": "0E2F:05E9",
}


class Ended(Exception):
    def __init__(self, case, message=None, place=None):
        super().__init__(case)
        self.case = case
        self.message = message
        self.place = place


# ---------------------------------------------------------------------------------------------
# Short names.


def _lower(name):
    return bytes(c + 32 if 65 <= c <= 90 else c for c in name)


def resolve(name, files):
    """The directory entry a short name stands for, or None when there is none."""
    if name in files:
        return name
    matches = [f for f in files if _lower(f) == _lower(name)]
    if len(matches) == 1:
        return matches[0]
    return None


# ---------------------------------------------------------------------------------------------
# The console and the screen.


class Screen:
    def __init__(self):
        self.cells = [32] * (ROWS * COLS)
        self.row = 1
        self.col = 1
        self.frames = []

    # console
    def clear(self):
        self.cells = [32] * (ROWS * COLS)
        self.row = 1
        self.col = 1

    def line_end(self):
        if self.row >= 24:
            self.cells[0 : 23 * COLS] = self.cells[COLS : 24 * COLS]
            self.cells[23 * COLS : 24 * COLS] = [32] * COLS
            self.row = 24
        else:
            self.row += 1
        self.col = 1

    def _right(self):
        if self.col == COLS:
            self.line_end()
        else:
            self.col += 1

    def _put(self, ch):
        self.cells[(self.row - 1) * COLS + self.col - 1] = ch
        self._right()

    def print_text(self, text):
        if len(text) > COLS + 1 - self.col and self.col != 1:
            self.line_end()
        for ch in text:
            if ch in (10, 13):
                self.line_end()
            elif ch == 7:
                pass
            elif ch == 9:
                self._put(32)
                while (self.col - 1) % 8 != 0:
                    self._put(32)
            elif ch == 12:
                self.clear()
            elif ch == 28:
                self._right()
            elif ch == 29:
                if self.col > 1:
                    self.col -= 1
                elif self.row > 1:
                    self.row -= 1
                    self.col = COLS
            else:
                self._put(ch)

    def print_line(self, text):
        self.print_text(text)
        self.line_end()

    def locate(self, row, col):
        self.row, self.col = row, col

    # screen writer
    def write_at(self, text, row, col):
        i = (row - 1) * COLS + col - 1
        for ch in text:
            if i >= ROWS * COLS:
                break
            self.cells[i] = ch
            i += 1

    def frame(self):
        out = []
        for r in range(ROWS):
            line = "".join(GLYPHS[c] for c in self.cells[r * COLS : (r + 1) * COLS])
            out.append(line.rstrip(" ") + "\n")
        text = "".join(out)
        if self.frames:
            text = "\f" + text
        self.frames.append(text)


# ---------------------------------------------------------------------------------------------
# The run.

USAGE = [
    b"SOURCE CODE AVAILABLE ON REQUEST",
    b"",
    b"THIS PROGRAM WILL READ A BASIC PROGRAM FROM DOS THAT WAS NOT SAVED IN ASCII.",
    b"THIS SAVES YOU FROM HAVING TO LOAD BASIC TO SEE WHAT A PROGRAM IS.",
    b"FROM DOS ENTER:  DTK filename.ext",
    b"ADD:  /F:filename  to direct output to another file",
    b"ADD:  /P           to direct output to printer",
]

LIMIT = 32767


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.past = False  # a zero past the data was handed out: the program is cut short

    def next(self):
        if self.pos >= len(self.data):
            self.past = True
        b = self.data[self.pos] if self.pos < len(self.data) else 0
        self.pos += 1
        return b


def cut_short_message(last):
    return "cut short after line %d" % last if last is not None else "cut short before its first line"


def text_save(data):
    """(lines, utf8, count) of a program saved as text, or None when the file is none: not
    empty, first byte neither 255 nor 254, no 0 before the first 26, a line that is not blank,
    every such line beginning with a line number (0..65535) after spaces or tabs."""
    if not data or data[0] in (0xFF, 0xFE):
        return None
    body = data.split(b"\x1a")[0]
    if b"\x00" in body:
        return None
    utf8 = body.startswith(b"\xef\xbb\xbf")
    if utf8:
        body = body[3:]
    lines = re.split(rb"\r\n|\n|\r", body)
    count = 0
    for piece in lines:
        rest = piece.lstrip(b" \t")
        if not rest:
            continue
        m = re.match(rb"[0-9]+", rest)
        if not m or int(m.group()) > 65535:
            return None
        count += 1
    if count == 0:
        return None
    if lines and lines[-1] == b"":
        lines = lines[:-1]
    return lines, utf8, count


def utf8_text(codes):
    """UTF-8 text passed through: valid sequences as they are, control codes and stray bytes as
    their glyphs."""
    out = []
    i = 0
    while i < len(codes):
        for n in (1, 2, 3, 4):
            try:
                ch = codes[i : i + n].decode("utf-8")
            except UnicodeDecodeError:
                continue
            break
        else:
            ch = None
        if ch is None or len(ch) != 1 or ord(ch) < 0x20 or 0x7F <= ord(ch) <= 0x9F:
            out.append(GLYPHS[codes[i]])
            i += 1
        else:
            out.append(ch)
            i += n
    return "".join(out).encode("utf-8")


class Line:
    def __init__(self, number):
        self.parts = bytearray(unsigned_text(number).encode() + b" ")

    def add(self, piece):
        if len(self.parts) + len(piece) > LIMIT:
            raise Ended("Failure", "Illegal function call", PLACES["LineLength"])
        self.parts += piece


def append_constant(code, rd, line):
    if code in (0x0D, 0x10, 0x1B):
        raise Ended("FileError")
    if code in (0x0B, 0x0C, 0x0E, 0x1C):
        lo = rd.next()
        hi = rd.next()
        v = lo + 256 * hi
        if code == 0x0B:
            t = "&O" + octal_text(v)
        elif code == 0x0C:
            t = "&H" + hex_text(v)
        elif code == 0x0E:
            t = unsigned_text(v)
        else:
            t = listed_number(integer_text(v - 65536 if v >= 32768 else v))
    elif code == 0x0F:
        t = without_lead(integer_text(rd.next()))
    elif 0x11 <= code <= 0x1A:
        t = without_lead(integer_text(code - 0x11))
    elif code == 0x1D:
        t = listed_number(single_text([rd.next() for _ in range(4)])) + "!"
    else:
        t = listed_number(double_text([rd.next() for _ in range(8)])) + "#"
    line.add(t.encode("ascii"))


def decode_line(number, rd):
    """A remark and DATA items are kept as typed: after REM (0xD9 right after it still "'") the
    rest of the line, after DATA every byte up to a colon outside quotes, are copied as stored."""
    line = Line(number)
    mode = "normal"
    data_quoted = False
    while True:
        if mode == "quoted":
            b = rd.next()
            if b == 0:
                return bytes(line.parts)
            line.add(bytes([b]))
            if b == 0x22:
                mode = "normal"
            continue
        if mode == "comment":
            b = rd.next()
            if b == 0:
                return bytes(line.parts)
            line.add(bytes([b]))
            continue
        b = rd.next()
        if mode == "data":
            if b == 0:
                return bytes(line.parts)
            if b == 0x22:
                data_quoted = not data_quoted
            if b != 0x3A or data_quoted:
                line.add(bytes([b]))
                continue
            mode = "normal"  # the colon goes through the colon rule
        if b == 0x3A:
            nb = rd.next()
            if nb == 0x8F:
                first = rd.next()
                if first == 0xD9:
                    line.add(b"'")
                else:
                    line.add(b":REM")
                    if first == 0:
                        return bytes(line.parts)
                    line.add(bytes([first]))
                mode = "comment"
                continue
            if nb != 0xA1:
                line.add(b":")
            b = nb
        if b == 0:
            return bytes(line.parts)
        if b < 0x0B:
            raise Ended("FileError")
        if b < 0x20:
            append_constant(b, rd, line)
            continue
        if b < 0x80:
            line.add(bytes([b]))
            if b == 0x22:
                mode = "quoted"
            continue
        if b == 0x8F:
            line.add(b"REM")
            mode = "comment"
            first = rd.next()
            if first == 0xD9:
                line.add(b"'")
            elif first == 0:
                return bytes(line.parts)
            else:
                line.add(bytes([first]))
            continue
        if b == 0x84:
            line.add(b"DATA")
            mode = "data"
            data_quoted = False
            continue
        if 0x81 <= b <= 0xF3:
            line.add(keyword_text(b))
            continue
        if b >= 0xFD:
            second = rd.next()
            if second < 0x81:
                raise Ended("FileError")
            line.add(prefixed_keyword_text(b, second))
            continue
        if b == 0xF4:
            line.add(b"\\")
        # 0x80 and 0xF5..0xFC: nothing


# ---------------------------------------------------------------------------------------------
# The command line: arguments one at a time.

LONG_OPTIONS = {"help": False, "version": False, "text": False, "output": True, "unprotect": False,
                "keys": True, "codepage": True, "crlf": False, "dos": False, "recursive": False}
SHORT_OPTIONS = {"h": "help", "V": "version", "t": "text", "o": "output", "u": "unprotect",
                 "r": "recursive"}


class CommandLine:
    def __init__(self):
        self.action = "run"  # run, help, version, usage
        self.error = b""
        self.programs = []
        self.printer = False
        self.to_file = False
        self.out_name = b""
        self.out_option = b""  # the /F argument as typed
        self.text = False
        self.output = None
        self.unprotect = False
        self.keys = None
        self.code_page = 437
        self.crlf = False
        self.recursive = False
        self.dos = False


def _usage(message):
    line = CommandLine()
    line.action = "usage"
    line.error = message
    return line


def _decided(action):
    line = CommandLine()
    line.action = action
    return line


def parse_args(args):
    """The CommandLine of a list of arguments (bytes), as getopt_long reads them, in order."""
    line = CommandLine()
    i = 0
    dashes = False

    def take(name, value):
        """None, or the CommandLine that decides."""
        if name == "help":
            return _decided("help")
        if name == "version":
            return _decided("version")
        if name == "text":
            line.text = True
        elif name == "unprotect":
            line.unprotect = True
        elif name == "output":
            if not value:
                return _usage(b"option '--output' needs a value")
            line.output = value
            line.text = True
        elif name == "keys":
            if not value:
                return _usage(b"option '--keys' needs a value")
            line.keys = value
        elif name == "codepage":
            if not value:
                return _usage(b"option '--codepage' needs a value")
            if not value.isdigit() or int(value) not in CODE_PAGES:
                return _usage(b"unknown code page '" + value + b"' (see --help)")
            line.code_page = int(value)
        elif name == "crlf":
            line.crlf = True
        elif name == "recursive":
            line.recursive = True  # walks directories; the model's programs are files
        elif name == "dos":
            line.dos = True
        return None

    while i < len(args):
        a = args[i]
        i += 1
        if dashes:
            line.programs.append(a)
            continue
        if a == b"--":
            dashes = True
            continue
        if a.startswith(b"--"):
            typed, eq, value = a[2:].partition(b"=")
            names = [n for n in LONG_OPTIONS if n.encode().startswith(typed)]
            if typed.decode("latin-1") in LONG_OPTIONS:
                names = [typed.decode("latin-1")]
            if not names:
                return _usage(b"unknown option '--" + typed + b"'")
            if len(names) > 1:
                return _usage(b"option '--" + typed + b"' is ambiguous")
            name = names[0]
            if LONG_OPTIONS[name]:
                if not eq:
                    if i == len(args):
                        return _usage(b"option '--" + typed + b"' needs a value")
                    value = args[i]
                    i += 1
            elif eq:
                return _usage(b"option '--" + typed + b"' takes no value")
            decided = take(name, value)
            if decided:
                return decided
            continue
        if a.startswith(b"-/"):
            # No option begins so: a path inside standard input, which is not looked up.
            def sentence(name):
                q = quoted(name)
                return q if q != name else b"'" + name + b"'"
            return _usage(sentence(a) + b": a path inside standard input is not looked up "
                          b"(name the container's own file instead: " + sentence(b"FILE/" + a[2:]) +
                          b"; after --, it is a path in a folder named '-')")
        if a.startswith(b"-") and a != b"-":
            j = 1
            while j < len(a):
                c = a[j:j + 1]
                j += 1
                name = SHORT_OPTIONS.get(c.decode("latin-1"))
                if name is None:
                    return _usage(b"unknown option '-" + c + b"'")
                value = None
                if LONG_OPTIONS[name]:
                    value = a[j:]
                    j = len(a)
                    if not value:
                        if i == len(args):
                            return _usage(b"option '-" + c + b"' needs a value")
                        value = args[i]
                        i += 1
                decided = take(name, value)
                if decided:
                    return decided
            continue
        # a DOS option: "/" first, no other "/" (and no existing path: the model's directory
        # is the current one, so only "/" itself exists). /F takes a name only when no letter,
        # digit or "." follows the F; another one of one character is ignored; a longer one is
        # a path.
        if a.startswith(b"/") and b"/" not in a[1:]:
            if a in (b"/P", b"/p"):
                line.printer = True
                continue
            if a == b"/?":
                return _decided("help")
            if a[1:2] in (b"F", b"f") and not (a[2:3].isalnum() or a[2:3] == b"."):
                line.to_file = True
                line.out_name = a[3:]
                line.out_option = a
                continue
            if len(a) == 2:
                continue
        line.programs.append(a)
    if line.text and (line.to_file or line.printer):
        return _usage(b"/F and /P cannot be used with --text")
    if line.keys == b"-" and (b"-" in line.programs or (line.text and not line.programs)):
        return _usage(b"standard input cannot be both the keys and a program")
    if line.to_file and len(line.programs) > 1:
        return _usage(b"/F takes one program, not %d" % len(line.programs))
    return line


def characters(text):
    """The characters of a text: whole UTF-8 sequences, or single bytes that start none."""
    out = []
    i = 0
    while i < len(text):
        b = text[i]
        n = 4 if b >= 0xF0 else 3 if b >= 0xE0 else 2 if b >= 0xC2 else 1 if b < 0x80 else 0
        if n > 1 and b <= 0xF4 and i + n <= len(text):
            try:
                cp = ord(text[i:i + n].decode("utf-8"))
                out.append((text[i:i + n], cp))
                i += n
                continue
            except UnicodeDecodeError:
                pass
        out.append((text[i:i + 1], b if b < 0x80 else None))
        i += 1
    return out


def short_name(text):
    """The file name for a /F name text, or None when the text is refused."""
    if len(text) >= 2 and text[1:2] == b":" and chr(text[0]).isalpha() and text[0] < 128:
        text = text[2:]
    pos = 0
    cells = [b" "] * 11
    for i, (ch, cp) in enumerate(characters(text)):
        if pos == 11:
            break
        if cp == 0x2E:
            if i == 0 or pos > 8:
                return None
            pos = 8
            continue
        if cp is not None and (cp < 32 or cp in (0x2F, 0x5C)):
            return None
        cells[pos] = ch
        pos += 1
    base = b"".join(cells[:8]).rstrip(b" ")
    ext = b"".join(cells[8:]).rstrip(b" ")
    if not base:
        return None
    return base + (b"." + ext if ext else b"")


CP437_HIGH = {ord(GLYPHS[c]): c for c in range(0x80, 0x100)}


def shown_name(typed):
    out = bytearray()
    for _, cp in characters(typed):
        if cp is not None and 0x20 <= cp < 0x7F:
            out.append(cp)
        elif cp is not None and cp in CP437_HIGH:
            out.append(CP437_HIGH[cp])
        else:
            out += b"?"
    if len(out) > 70:
        out = b"..." + out[-67:]
    return bytes(out)


def _name_too_long(typed):
    """Whether opening the path fails with ENAMETOOLONG: the whole path is longer than the
    system allows, or the walk reaches a part longer than a name may be. The walk goes through
    "." and empty parts (the directory it is in); any other part before the last is no directory
    here (a missing one or a file), so the walk stops there, with ENOENT or ENOTDIR, and never
    looks at the parts after it."""
    if len(typed) >= 4096:
        return True
    for part in typed.split(b"/"):
        if len(part) > 255:
            return True
        if part not in (b"", b"."):
            return False
    return False


def find_program(typed, files):
    """(entry, error) of a program: its directory entry, or None and the system's error
    (the model's directory is the current one alone, holding regular files)."""
    if _name_too_long(typed):
        return None, "ENAMETOOLONG"
    if typed == b"/":
        return None, "EISDIR"
    name = typed
    while name.startswith(b"./"):
        name = name[2:]
    if name.endswith(b"/") and b"/" not in name[:-1]:
        # a path through a file leads nowhere
        return None, "ENOTDIR" if name[:-1] in files else "ENOENT"
    if b"/" in name or not name:
        return None, "ENOENT"
    if name in files:
        return name, None
    if name == typed and len(name) > 2 and name[1:2] == b":" and chr(name[0]).isalpha() and name[0] < 128:
        name = name[2:]
        if name in files:
            return name, None
    matches = [f for f in files if f != name and _lower(f) == _lower(name)]
    if len(matches) > 1:
        return None, "AMBIGUOUS"
    return (matches[0], None) if len(matches) == 1 else (None, "ENOENT")


SYSTEM_TEXTS = {"ENOENT": b"No such file or directory", "ENOTDIR": b"Not a directory",
                "ENAMETOOLONG": b"File name too long", "EISDIR": b"Is a directory"}


def not_found_words(typed, files, error):
    """The standard-error words for a program that was not found or could not be opened."""
    if error == "AMBIGUOUS":
        name = typed.rsplit(b"/", 1)[-1]
        return b"ambiguous: " + b", ".join(quoted(f) for f in sorted(files)
                                           if _lower(f) == _lower(name))
    return SYSTEM_TEXTS[error]


class Result:
    def __init__(self):
        self.stdout = b""
        self.stderr = b""
        self.status = 0
        self.printer = None  # None: lp never started
        self.files = {}
        self.end = None


def run(scr, typed, line, files, key_list, printer, version, prompt_after, printed, stdin,
        notices):
    """Model one program's run on the shared screen. typed: the program as typed, or None for
    the usage screen. Returns (ending, quit_after, words): words, for an ending that is no
    success, the subject and words of its standard-error line."""
    state = {"printer": None, "out_name": None, "out_data": None, "submitted": False,
             "words": None, "decoding": None}

    def close_files():
        if state["out_data"] is not None:
            data = state["out_data"] + b"\x1a"
            data += b"\x1a" * (-len(data) % 128)
            files[state["out_name"]] = bytes(data)
            state["out_data"] = None
        if state["printer"] is not None and not state["submitted"]:
            # closing the pipe submits the job; lp's exit status tells whether it was taken
            state["submitted"] = True
            printed.append(bytes(state["printer"]))
            if printer == "fail":
                raise Ended("Failure", "Device Fault", PLACES["PrinterClose"])

    def failure_report(e):
        scr.line_end()
        scr.print_line(e.message.encode() + b" at address " + e.place.encode())

    def printer_line(text):
        if not printer:
            raise Ended("Failure", "Device Unavailable", PLACES["PrinterLine"])
        if state["printer"] is None:
            state["printer"] = bytearray()
        out = state["printer"]
        count = 0
        if not line.dos:
            # each code as its glyph in UTF-8, CR LF after every 80th character and the line
            for ch in text:
                out += GLYPHS[ch].encode("utf-8")
                count += 1
                if count == 80:
                    out += b"\r\n"
                    count = 0
            out += b"\r\n"
            return
        for ch in text:
            out.append(ch)
            if ch >= 32:
                count += 1
                if count == 80:
                    out += b"\r\n"
                    count = 0
            elif ch == 13:
                out.append(10)
                count = 0
        out += b"\r\n"

    listing_row = [6]

    def prompt():
        scr.locate(25, 29)
        scr.print_text(b"1-CONTINUE  2-QUIT")
        scr.frame()
        key = key_list.pop(0) if key_list else None
        return key in (0x32, 0x71, 0x51, 0x1B)  # "2", "q", "Q", Escape

    def emit_line(text):
        scr.write_at(text, listing_row[0], 1)
        listing_row[0] += 1
        if line.printer:
            printer_line(text)
        if state["out_data"] is not None:
            state["out_data"] += text + b"\r\n"
        n = len(text)
        if n > 0:
            listing_row[0] += (n - 1) // 80
        if listing_row[0] <= 22:
            return
        if prompt():
            raise Ended("Quit")
        scr.clear()
        listing_row[0] = 1

    ending = None
    rd = None
    listed = [None]
    try:
        scr.clear()
        for text in banner_lines(version):
            for ch in text:
                scr.print_text(bytes([ch]))
            scr.print_line(b"")
        if typed is None:
            for text in USAGE:
                scr.print_line(text)
            raise Ended("Usage")
        out_short = None
        if line.to_file:
            out_short = short_name(line.out_name)
            if out_short is None:
                raise Ended("Failure", "Bad file number", PLACES["OutputName"])
        scr.locate(4, 1)
        scr.print_text(b"PRINTING ")
        scr.print_line(shown_name(typed))
        scr.print_line(b"=" * 79)
        if typed == b"-":
            entry, data = None, stdin
        else:
            entry, error = find_program(typed, files)
            if error is not None:
                state["words"] = not_found_words(typed, files, error)
            if error in ("ENAMETOOLONG", "EISDIR"):
                raise Ended("Failure", "Disk Media Error", PLACES["ProgramOpen"])
            if entry is None:
                raise Ended("Failure", "File not found", PLACES["ProgramFind"])
            data = files[entry]
        if line.unprotect and data[:1] == b"\xfe":
            data = decipher(data)
        rd = Reader(data)
        if rd.next() != 255:
            if data[:1] == b"\xfe":
                state["words"] = b"protected program; list it with --unprotect"
            elif text_save(data) is not None:
                state["words"] = b"saved as text; list it with --text"
            else:
                state["words"] = b"not a BASIC program saved in binary"
            raise Ended("NotBinary")
        if out_short is not None:
            target = resolve(out_short, files) or out_short
            if entry is not None and _lower(target) == _lower(entry):
                raise Ended("Failure", "File already open", PLACES["SameFile"])
            files.pop(target, None)
            files[target] = b""
            state["out_name"] = target
            state["out_data"] = bytearray()
            if out_short != line.out_name:
                notices.append(b"dtk: " + line.out_option + b": written as " + target + b"\n")
        while True:
            lo = rd.next()
            hi = rd.next()
            if lo == 0 and hi == 0:
                scr.locate(listing_row[0] + 1, 1)
                raise Ended("Finished")
            number = rd.next() + 256 * rd.next()
            state["decoding"] = number
            emit_line(decode_line(number, rd))
            listed[0] = number
    except Ended as e:
        # listed as the lister did, but a program whose data ended before its end link is damaged
        e.cut_short = e.case in ("Finished", "FileError") and rd is not None and rd.past
        e.last_listed = listed[0]
        if e.case == "FileError":
            scr.print_line(b"ERROR IN FILE")
        elif e.case == "NotBinary":
            scr.print_line(b"NOT A BASIC PROGRAM SAVED IN BINARY")
        elif e.case == "Failure":
            failure_report(e)
        ending = e
    scr.line_end()
    try:
        close_files()
    except Ended as e:
        # a failure while the files are closed: its report, then the common end once more
        failure_report(e)
        ending = e
        scr.line_end()
        close_files()
    words = None
    if ending.case in ("NotBinary", "FileError", "Failure"):
        words = (typed, state["words"])
        if ending.case == "FileError":
            where = b"after line %d" % listed[0] if listed[0] is not None \
                else b"at its start"
            words = (typed, b"error in file " + where)
        elif state["words"] is None and ending.place == PLACES["LineLength"]:
            words = (typed, b"line %d is longer than 32767 characters" % state["decoding"])
        elif state["words"] is None and ending.message == "Device Unavailable":
            words = (b"printer", b"no lp command on PATH (Debian: cups-client)")
        elif state["words"] is None and ending.message.startswith("Device"):
            words = (b"printer", ending.message.encode())
        elif state["words"] is None:
            words = (typed, ending.message.encode())
    if prompt_after and ending.case != "Quit":
        return ending, prompt(), words
    if ending.case != "Quit":  # without a terminal no frame follows a quit
        scr.frame()
    return ending, False, words



def quoted(name):
    """A name as messages show it: as it is, or in the shell's $'...' form when it holds a
    control code (C0, DEL, C1) or bytes that are not UTF-8."""
    pieces = []
    plain = True
    i = 0
    while i < len(name):
        for n in range(1, 5):
            try:
                char = name[i:i + n].decode("utf-8")
            except UnicodeDecodeError:
                continue
            break
        else:
            pieces.append("\\%03o" % name[i])
            plain = False
            i += 1
            continue
        code = ord(char)
        if 7 <= code <= 13:
            pieces.append("\\" + "abtnvfr"[code - 7])
            plain = False
        elif code < 0x20 or 0x7F <= code <= 0x9F:
            pieces.extend("\\%03o" % b for b in char.encode("utf-8"))
            plain = False
        else:
            pieces.append("\\" + char if char in "\\'" else char)
        i += n
    if plain:
        return name
    return ("$'" + "".join(pieces) + "'").encode("utf-8")


def run_screen(line, files, keys, printer, version, stdin, result):
    scr = Screen()
    key_list = list(keys) if line.keys is not None else []
    printed = []
    programs = line.programs or [None]
    if not line.programs and line.keys != b"-" and stdin:
        programs = [b"-"]  # a program piped in is listed, as less lists a pipe
    for i, typed in enumerate(programs):
        last = i + 1 == len(programs)
        notices = []
        ending, quit_after, words = run(scr, typed, line, files, key_list, printer, version,
                                        not last, printed, stdin, notices)
        result.stderr += b"".join(notices)
        cut = getattr(ending, "cut_short", False)
        if words is not None or cut:
            result.status = 1
            if cut:
                message = cut_short_message(ending.last_listed).encode()
                result.stderr += b"dtk: " + quoted(typed) + b": " + message + b"\n"
            else:
                result.stderr += b"dtk: " + quoted(words[0]) + b": " + words[1] + b"\n"
        if ending.case == "Quit" or quit_after:
            break
    result.stdout = "".join(scr.frames).encode("utf-8")
    # every job of a run that printed, in order; lp's stand-in keeps the last one
    result.printer = printed[-1] if printed else None


def _glyph_text(codes):
    return "".join(GLYPHS[c] for c in codes).encode("utf-8")


def list_text(data, unprotect=False, dos=False, crlf=False):
    """(text, message) of a program in text mode; message None when it was listed whole. DOS text:
    the stored bytes, CR LF (the 26 at the end is the caller's)."""
    end = b"\r\n" if crlf or dos else b"\n"
    text_of = (lambda codes: bytes(codes)) if dos else _glyph_text
    if not data:
        return None, "not a BASIC program saved in binary"
    if data[0] == 0xFE:
        if not unprotect:
            return None, "protected program; list it with --unprotect"
        data = decipher(data)
    if data[0] != 0xFF:
        saved = text_save(data)
        if saved is None:
            return None, "not a BASIC program saved in binary"
        lines, utf8, _ = saved
        return b"".join((utf8_text(p) if utf8 and not dos else text_of(p)) + end for p in lines), None
    rd = Reader(data)
    rd.next()
    out = b""
    listed = None
    number = None
    try:
        while True:
            lo = rd.next()
            hi = rd.next()
            if lo == 0 and hi == 0:
                return out, cut_short_message(listed) if rd.past else None
            number = rd.next() + 256 * rd.next()
            out += text_of(decode_line(number, rd)) + end
            listed = number
    except Ended as e:
        if e.case == "FileError" and rd.past:
            return out, cut_short_message(listed)
        if e.case == "FileError":
            where = "after line %d" % listed if listed is not None else "at its start"
            return out, "error in file " + where
        return out, "line %d is longer than 32767 characters" % number


def run_text(line, files, stdin, result):
    """Text mode, to standard output or to one file in the current directory."""
    programs = line.programs or [b"-"]
    target = line.output if line.output not in (None, b"-") else None
    if target is not None and (len(programs) > 1 or target.endswith(b"/")):
        raise ValueError("the model writes text to standard output or one file only")
    if target is not None:
        entry, _ = find_program(programs[0], files)
        if entry is not None and entry == target:
            result.status = 2
            result.stderr = b"dtk: '" + target + b"' is a program being listed\nTry 'dtk --help'.\n"
            return
    wrote = False
    for typed in programs:
        entry, error = find_program(typed, files)
        if typed == b"-":
            data = stdin
        elif entry is None:
            result.status = 1
            result.stderr += b"dtk: " + quoted(typed) + b": " + not_found_words(typed, files, error) + b"\n"
            continue
        else:
            data = files[entry]
        text, message = list_text(data, line.unprotect, line.dos, line.crlf)
        if text is not None:
            if target is None:
                result.stdout += text
                wrote = True
            else:
                files[target] = text + (b"\x1a" if line.dos else b"")
        if message:
            result.status = 1
            result.stderr += b"dtk: " + quoted(typed) + b": " + message.encode() + b"\n"
    if line.dos and wrote:
        result.stdout += b"\x1a"  # one end of text for all that standard output got


def run_args(args, files, keys=b"", printer=True, version="1.0.0", stdin=b""):
    """Model one command. args: list of bytes; files: dict name(bytes) -> bytes (the current
    directory); keys: the bytes of the --keys file, when the arguments name one; stdin: what
    standard input holds (a program named "-" in text mode).

    printer: False (no lp on PATH), True (lp takes the job) or "fail" (lp exits non-zero)."""
    files = dict(files)
    result = Result()
    line = parse_args(args)
    if line.action == "help":
        result.stdout = None  # the summary's text is not modelled, only that it is there
    elif line.action == "version":
        result.stdout = b"dtk " + version.encode() + b"\n"
    elif line.action == "usage":
        result.status = 2
        result.stderr = b"dtk: " + line.error + b"\nTry 'dtk --help'.\n"
    else:
        use_code_page(line.code_page)
        try:
            if line.text:
                run_text(line, files, stdin, result)
            else:
                run_screen(line, files, keys, printer, version, stdin, result)
        finally:
            use_code_page(437)
    result.files = files
    return result


if __name__ == "__main__":
    import sys

    # A quick self-check of the number texts against the worked examples.
    singles = {
        "00 00 00 81": " 1", "00 00 00 80": " .5", "00 00 A0 82": "-2.5", "00 00 48 87": " 100",
        "38 B4 16 95": " 1234567", "4E 61 3C 98": " 1.234568E+07", "80 96 18 98": " 1E+07",
        "CD CC 4C 7D": " .1", "95 BF 56 69": " .0000001", "B0 0F 21 6A": " 1.5E-07",
        "33 45 4A 7A": " .0123456", "7E 45 4A 7A": " 1.234567E-02", "AB AA 2A 80": " .6666667",
        "4A CA 04 83": " 4.149694", "62 90 02 3B": " 8.64E-22", "FF FF 7F FF": " 1.701412E+38",
        "00 00 00 01": " 2.938736E-39", "00 00 00 00": " 0", "12 34 80 00": " 0",
    }
    doubles = {
        "00 00 00 00 00 00 00 81": " 1", "CD CC CC CC CC CC 4C 7D": " .1",
        "AB AA AA AA AA AA 2A 80": " .6666666666666667",
        "E1 4D C4 BE 94 95 66 4B": " .0000000000000001", "B4 A4 36 32 AA 77 38 48": " 1D-17",
        "FC FF 03 BF C9 1B 0E B6": " 9999999999999999", "00 00 04 BF C9 1B 0E B6": " 1D+16",
        "1C 2E AD 75 51 71 2F B6": " 1.234567890123457D+16",
        "00 00 00 00 39 B4 16 95": " 1234567.125", "BE 68 21 A2 DA 0F 49 82": " 3.141592653589793",
        "21 18 2A 4B BA AC 54 C9": " 7.846312173581564D+21",
        "FF FF FF FF FF FF 7F FF": " 1.701411834604692D+38",
        "00 00 00 00 00 00 00 01": " 2.938735877055719D-39",
    }
    bad = 0
    for h, want in singles.items():
        got = single_text(bytes.fromhex(h))
        if got != want:
            print("single", h, repr(got), "want", repr(want))
            bad += 1
    for h, want in doubles.items():
        got = double_text(bytes.fromhex(h))
        if got != want:
            print("double", h, repr(got), "want", repr(want))
            bad += 1
    constants = {
        "0B 08 00": "&O10", "0B FF FF": "&O177777", "0C 00 00": "&H0", "0C 00 80": "&H8000",
        "0C 0F 00": "&HF", "0E 0A 00": "10", "0E 00 01": "256", "0E 40 9C": "40000",
        "0E FF FF": "65535", "0F 0A": "10", "0F FF": "255", "11": "0", "1A": "9", "1C 00 01": "256",
        "1C FF 7F": "32767", "1C FF FF": "-1", "1D 00 00 00 81": "1!", "1D CD CC 4C 7D": ".1!",
        "1D 80 96 18 98": "1E+07!", "1D 4A CA 04 83": "4.149694!", "1D 00 40 1C 90": "40000!",
        "1D 00 00 A0 82": "-2.5!", "1F CD CC CC CC CC CC 4C 7D": ".1#",
        "1E CD CC CC CC CC CC 4C 7D": ".1#", "1F B4 A4 36 32 AA 77 38 48": "1D-17#", "1D 00 00": "0!",
    }
    lines = {
        "00": b"7 ", "3A 00": b"7 :", "3A 8F D9 41 42 00": b"7 'AB", "3A 8F 20 41 00": b"7 :REM A",
        "3A 8F 00 41 00": b"7 :REM", "3A A1 00": b"7 ELSE", "3A 3A 8F D9 00": b"7 ::REM'",
        "3A 22 3A 8F 00": b'7 :":\x8f', "F4 80 F5 FC 7F 00": b"7 \\\x7f",
        "FE 81 FF 96 00": b"7 FILESCHR$", "FE 9F FE A0 FD 87 FF A6 00": b"7 PALETTENUNUNU",
        "FE A4 FE A5 FE A6 FD A4 00": b"7 NOISEPCOPYNUNU",
        "8F 22 3A 8F 22 81 00": b'7 REM":\x8f"\x81', "8F D9 81 00": b"7 REM'\x81",
        "8F 05 00": b"7 REM\x05", "84 82 22 3A 22 3A 81 00": b'7 DATA\x82":":END',
        "84 31 3A 3A 8F D9 00": b"7 DATA1::REM'", "84 01 0D 3A A1 00": b"7 DATA\x01\x0dELSE",
    }
    for h, want in constants.items():
        line = Line(7)
        data = bytes.fromhex(h)
        append_constant(data[0], Reader(data[1:]), line)
        if bytes(line.parts) != b"7 " + want.encode():
            print("constant", h, bytes(line.parts), "want", want)
            bad += 1
    for h, want in lines.items():
        got = decode_line(7, Reader(bytes.fromhex(h)))
        if got != want:
            print("line", h, got, "want", want)
            bad += 1
    import os

    pair = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "shared", "programs")
    coded, uncoded = os.path.join(pair, "protected", "CODED.BAS"), os.path.join(pair, "tokenized", "UNCODED.BAS")
    if os.path.exists(coded) and os.path.exists(uncoded):
        with open(coded, "rb") as f, open(uncoded, "rb") as g:
            plain = g.read()
            coded_bytes = f.read()
            if not decipher(coded_bytes).startswith(plain) or encipher(plain) != coded_bytes[: len(plain)]:
                print("cipher: CODED.BAS is not UNCODED.BAS")
                bad += 1
    print("number-text and decoder self-check:", "FAIL" if bad else "ok")
    sys.exit(1 if bad else 0)
