#!/usr/bin/env python3
"""Writes dos_code_pages.cc: the code points of codes 0x80..0xFF in each DOS code page but 437, as
the system's iconv (glibc's) converts each code on its own to UTF-8; 0 where it converts none.

    python3 src/web/make_dos_code_pages.py > src/web/dos_code_pages.cc

A page has no iconv, so it takes these tables as data; tests/web/dos_code_pages_test.cc checks
them against iconv again.
"""
import subprocess

PAGES = [737, 775, 850, 852, 855, 857, 860, 861, 862, 863, 865, 866, 869]


def code_point(page, code):
    done = subprocess.run(["iconv", "-f", "CP%d" % page, "-t", "UTF-8"], input=bytes([code]),
                          capture_output=True, check=False)
    text = done.stdout.decode("utf-8") if done.returncode == 0 else ""
    return ord(text) if len(text) == 1 else 0


def main():
    print("// Made by make_dos_code_pages.py from glibc's iconv; do not edit.")
    print('#include "web/dos_code_pages.h"')
    print()
    print("namespace dtk {")
    print("namespace {")
    print()
    print("// clang-format off")
    for page in PAGES:
        points = [code_point(page, code) for code in range(0x80, 0x100)]
        print("constexpr std::array<char32_t, 128> kCp%d = {" % page)
        for row in range(0, 128, 8):
            print("    " + ", ".join("0x%04X" % p for p in points[row:row + 8]) + ",")
        print("};")
    print("// clang-format on")
    print()
    print("}  // namespace")
    print()
    print("const std::array<char32_t, 128>* dosCodePageHigh(int codePage) {")
    print("  switch (codePage) {")
    for page in PAGES:
        print("    case %d:" % page)
        print("      return &kCp%d;" % page)
    print("    default:")
    print("      return nullptr;")
    print("  }")
    print("}")
    print()
    print("}  // namespace dtk")


if __name__ == "__main__":
    main()
