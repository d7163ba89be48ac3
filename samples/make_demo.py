#!/usr/bin/env python3
"""Writes samples/DEMO.BAS, the small tokenized program that the README lists.

Each line is written token by token the way the interpreter stores it: keywords as token codes,
numbers as a code byte and a binary value, line-number references as code 0x0E and two bytes.
Run it from the repository's top folder; the file it writes is committed beside it.
"""
import struct

def mbf_single(value):
    # Exact for the values used here: take the IEEE single's bits and move the sign and exponent.
    bits = struct.unpack("<I", struct.pack("<f", value))[0]
    sign, exp, frac = bits >> 31, (bits >> 23) & 0xFF, bits & 0x7FFFFF
    e = exp - 127 + 129  # MBF: value = 0.1mmm * 2^(e-128)
    return bytes([frac & 0xFF, (frac >> 8) & 0xFF, ((frac >> 16) & 0x7F) | (sign << 7), e])

def mbf_double(value):
    bits = struct.unpack("<Q", struct.pack("<d", value))[0]
    sign, exp, frac = bits >> 63, (bits >> 52) & 0x7FF, bits & ((1 << 52) - 1)
    e = exp - 1023 + 129
    mant = frac << 3  # 52 fraction bits become 55
    raw = mant | (sign << 55)
    return raw.to_bytes(7, "little") + bytes([e])

T = {  # the token codes used below
    "END": 0x81, "FOR": 0x82, "NEXT": 0x83, "GOTO": 0x89, "IF": 0x8B, "GOSUB": 0x8D,
    "RETURN": 0x8E, "REM": 0x8F, "PRINT": 0x91, "CLS": 0xC0, "TO": 0xCC, "THEN": 0xCD,
    "USING": 0xD7, "'": 0xD9, ">": 0xE6, "=": 0xE7, "-": 0xEA, "*": 0xEB, "ELSE": 0xA1,
    "COLOR": 0xBF,
}

def kw(name):
    return bytes([T[name]])

def s(text):
    return text.encode("ascii")

def digit(n):            # 0..9
    return bytes([0x11 + n])

def byte_const(n):       # 10..255
    return bytes([0x0F, n])

def int_const(n):        # 256..32767
    return bytes([0x1C]) + struct.pack("<H", n)

def line_ref(n):
    return bytes([0x0E]) + struct.pack("<H", n)

remark = s(":") + kw("REM") + kw("'")   # how a trailing ' remark is stored
else_ = s(":") + kw("ELSE")            # how ELSE is stored

lines = [
    (10, kw("REM") + s(" DTK demo: every kind of stored value in a few lines")),
    (20, kw("CLS") + s(" : ") + kw("COLOR") + s(" ") + byte_const(14) + s(",") + digit(1)),
    (30, kw("PRINT") + s(' "Hello from DTK!" ') + remark + s(" strings stay as stored")),
    (40, s("A% ") + kw("=") + s(" ") + digit(7) + s(" : B ") + kw("=") + s(" ") + byte_const(200)
         + s(" : C ") + kw("=") + s(" ") + int_const(12345)),
    (50, s("H ") + kw("=") + s(" ") + bytes([0x0C, 0xFF, 0x00]) + s(" : O ") + kw("=") + s(" ")
         + bytes([0x0B, 0x0F, 0x00])),
    (60, s("S! ") + kw("=") + s(" ") + bytes([0x1D]) + mbf_single(3.14159) + s(" : D# ") + kw("=")
         + s(" ") + bytes([0x1F]) + mbf_double(2.718281828459045)),
    (70, s("X ") + kw("=") + s(" ") + kw("-") + bytes([0x1D, 0xB0, 0x0F, 0x21, 0x6A]) + s(" ")
         + kw("*") + s(" ") + bytes([0x1F, 0xB4, 0xA4, 0x36, 0x32, 0xAA, 0x77, 0x38, 0x48])),
    (80, s("Q ") + kw("=") + s(" ") + int_const(1000) + s(" ") + bytes([0xF4]) + s(" ") + digit(7)
         + s(" : L$ ") + kw("=") + s(" ") + bytes([0xFF, 0x81]) + s('("LISTER", ') + digit(4)
         + s(")")),
    (90, kw("FOR") + s(" I ") + kw("=") + s(" ") + digit(1) + s(" ") + kw("TO") + s(" ")
         + byte_const(10) + s(" : ") + kw("PRINT") + s(" I; : ") + kw("NEXT") + s(" I")),
    (100, kw("IF") + s(" A% ") + kw(">") + s(" ") + digit(5) + s(" ") + kw("THEN") + s(" ")
          + kw("GOSUB") + s(" ") + line_ref(200) + s(" ") + else_ + s(" ") + kw("GOTO") + s(" ")
          + line_ref(120)),
    (110, kw("PRINT") + s(" ") + kw("USING") + s(' "##.##"; S!')),
    (120, kw("END")),
    (200, kw("PRINT") + s(' "In the subroutine at line 200" : ') + kw("RETURN")),
]

out = bytearray([0xFF])
address = 0x0E2F
for number, body in lines:
    address += 5 + len(body)
    out += struct.pack("<HH", address, number) + body + b"\x00"
out += b"\x00\x00\x1A"
with open("samples/DEMO.BAS", "wb") as f:
    f.write(out)
