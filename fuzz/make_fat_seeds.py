#!/usr/bin/env python3
"""Makes the seeds of fuzz_fat: disk images made with mkfs.fat and mtools (a FAT12 floppy, FAT16
and FAT32 volumes, a partitioned disk with logical partitions), with long names, folders and
files of several sizes, written in the target's sparse form (zeros with patches laid over them)
so that each seed stays a few kilobytes. Also a DOS 1.x floppy and a disk whose chain of logical
partitions loops, laid out here.

Usage: fuzz/make_fat_seeds.py OUT_DIR   (needs mkfs.fat, mcopy, mmd)
"""
import os
import struct
import subprocess
import sys
import tempfile


def sparse(image: bytes, fail_from: int = 0) -> bytes:
    """The target's sparse form: a header byte, the size in sectors, the runs that are not zero
    (gaps of up to 16 zeros kept inside a run)."""
    out = bytearray([1 | (fail_from << 1)])
    out += struct.pack("<I", (len(image) + 511) // 512)
    i, n = 0, len(image)
    while i < n:
        if image[i] == 0:
            i += 1
            continue
        start = last = i
        while i < n and i - start < 65535:
            if image[i] != 0:
                last = i
            elif i - last > 16:
                break
            i += 1
        out += struct.pack("<IH", start, last + 1 - start) + image[start:last + 1]
        i = last + 1
    return bytes(out)


def run(cwd, *argv):
    subprocess.run(argv, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8"))


def fill(cwd, image):
    """A folder tree with long and short names and files around a cluster's size."""
    run(cwd, "mmd", "-i", image, "::/SUB", "::/SUB/Deeper Folder")
    files = {
        "TREK.BAS": bytes([0xFF, 0x0A, 0x01, 10, 0, 0x91, 0x20, 0x22, 0x48, 0x49, 0x22, 0, 0, 0, 0x1A]),
        "readme.txt": b"hello\r\n",
        "A Long Program Name.bas": bytes(range(256)) * 3,
        "SUB/Ünïcødé.bas": b"\xff" + b"x" * 600,
        "SUB/Deeper Folder/last.dat": b"end",
    }
    for name, data in files.items():
        with open(os.path.join(cwd, "local"), "wb") as f:
            f.write(data)
        run(cwd, "mcopy", "-i", image, "local", "::/" + name)


def entry(disk, sector, index, ptype, first, count):
    at = sector * 512 + 446 + 16 * index
    disk[at + 4] = ptype
    disk[at + 8:at + 16] = struct.pack("<II", first, count)
    disk[sector * 512 + 510:sector * 512 + 512] = b"\x55\xaa"


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        def read(name):
            with open(os.path.join(tmp, name), "rb") as f:
                return f.read()

        def write(name, data):
            with open(os.path.join(out, name), "wb") as f:
                f.write(data)

        for name, argv in [("floppy_fat12", ["mkfs.fat", "-C", "f.img", "1440"]),
                           ("volume_fat16", ["mkfs.fat", "-F", "16", "-C", "f.img", "20000"]),
                           ("volume_fat32", ["mkfs.fat", "-F", "32", "-s", "1", "-C", "f.img", "40000"])]:
            if os.path.exists(os.path.join(tmp, "f.img")):
                os.remove(os.path.join(tmp, "f.img"))
            run(tmp, *argv)
            fill(tmp, "f.img")
            write(name, sparse(read("f.img")))
            if name == "floppy_fat12":
                write(name + "_read_fails", sparse(read("f.img"), fail_from=9))

        # A disk: p1 FAT16, p2 not FAT, p3 extended holding p5 (FAT12).
        disk = bytearray(512 * (2048 + 40960 + 2048 + 8192 + 63))
        entry(disk, 0, 0, 0x06, 2048, 40960)
        entry(disk, 0, 1, 0x83, 43008, 2048)
        entry(disk, 0, 2, 0x05, 45056, 8192 + 63)
        entry(disk, 45056, 0, 0x01, 63, 8192)
        with open(os.path.join(tmp, "disk.img"), "wb") as f:
            f.write(disk)
        run(tmp, "mkfs.fat", "-F", "16", "--offset", "2048", "disk.img", str(40960 // 2))
        run(tmp, "mkfs.fat", "-F", "12", "--offset", str(45056 + 63), "disk.img", str(8192 // 2))
        fill(tmp, "disk.img@@%d" % (2048 * 512))
        fill(tmp, "disk.img@@%d" % ((45056 + 63) * 512))
        write("disk_partitions", sparse(read("disk.img")))

        # The same disk, its logical link pointing back at itself.
        looped = bytearray(read("disk.img"))
        entry(looped, 45056, 1, 0x05, 0, 8192)
        write("disk_logical_loop", sparse(bytes(looped)))

    # A DOS 1.x floppy of 160 KB: no parameter block, the media byte 0xFE; one file in cluster 2.
    early = bytearray(163840)
    for fat in (512, 1024):
        early[fat:fat + 5] = b"\xfe\xff\xff\xff\x0f"
    early[1536:1536 + 11] = b"GAME    BAS"
    early[1536 + 26] = 2
    early[1536 + 28] = 5
    early[7 * 512:7 * 512 + 5] = b"\xff\x01\x02\x03\x04"
    write("floppy_dos1", sparse(bytes(early)))

    # A whole image as the input: eight sectors, one FAT, a root of 16 entries, five clusters;
    # a long-named file in clusters 2 and 3, a folder in cluster 4 that holds itself
    # (the data begins at sector 3).
    tiny = bytearray(8 * 512)
    tiny[0:3] = b"\xeb\x3c\x90"
    tiny[11:24] = struct.pack("<HBHBHHBH", 512, 1, 1, 1, 16, 8, 0xF8, 1)
    tiny[510:512] = b"\x55\xaa"
    tiny[512:518] = b"\xf8\xff\xff\x03\xf0\xff"  # 2 -> 3 -> end
    tiny[518:521] = b"\xff\x0f\x00"  # 4 -> end
    root = 1024
    short = b"LONGNA~1BAS"
    checksum = 0
    for c in short:
        checksum = (((checksum & 1) << 7) + (checksum >> 1) + c) & 0xFF
    units = "Long name.bas".encode("utf-16-le")
    lfn = bytearray(32)
    lfn[0] = 0x41
    lfn[11] = 0x0F
    lfn[13] = checksum
    lfn[1:11] = units[0:10]
    lfn[14:26] = units[10:22]
    lfn[28:32] = units[22:26]
    tiny[root:root + 32] = lfn
    tiny[root + 32:root + 64] = short + b"\x20" + bytes(14) + struct.pack("<HI", 2, 700)
    tiny[root + 64:root + 96] = b"LOOP       \x10" + bytes(14) + struct.pack("<HI", 4, 0)
    tiny[1536:1536 + 700] = bytes(range(250)) * 2 + bytes(200)
    tiny[2560:2592] = b"LOOP       \x10" + bytes(14) + struct.pack("<HI", 4, 0)
    write("raw_tiny", bytes([0]) + bytes(tiny))


if __name__ == "__main__":
    main()
