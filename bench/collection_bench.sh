#!/usr/bin/env bash
# A CD image of a shareware collection, converted two ways in one run: a CD image (ISO 9660, made
# with xorriso) of 1,000 ZIPs of 10 generated programs each, then
#   1. dtk -o out/ CD.ISO: the walk through the CD and every ZIP on it, nothing extracted;
#   2. bsdtar -xf CD.ISO, bsdtar -xf of every ZIP, then dtk -r -o of the loose files.
# Each step's wall-clock and CPU time (user + system) and peak memory are printed, from
# /usr/bin/time; both ways must give the same texts, which is checked.
# Usage: bench/collection_bench.sh [path/to/dtk]   (default: build/dtk)
# Environment: DTK_BENCH_ZIPS (default 1000), DTK_BENCH_PROGRAMS (per ZIP, default 10).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/binaries.sh"
dtk="${resolved[0]}"
for tool in xorriso bsdtar /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "collection_bench: needs $tool" >&2; exit 2; }
done
zips="${DTK_BENCH_ZIPS:-1000}"
programs="${DTK_BENCH_PROGRAMS:-10}"

work="$(mktemp -d "${TMPDIR:-/tmp}/dtk-collection-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"

# The programs: each its own, of 40 to 400 lines of keywords, strings, numbers and remarks.
DTK_BENCH_HERE="$here" python3 - "$zips" "$programs" <<'PYTHON'
import os, random, sys, zipfile
zips, programs = int(sys.argv[1]), int(sys.argv[2])
rng = random.Random(20)
bodies = [b'\x91 "HELLO, WORLD"', b'\x8f ' + b'remark text ' * 3, b'A=\x11+\x0f\x2a:\x91 A',
          b'\x82 I=\x12 \xcc \x1c\x10\x27', b'\x89 \x0e\x64\x00', b'\x8b X\xe7\x0f\x05 \xcd \x91 "BIG"']
os.makedirs('cd', exist_ok=True)
for z in range(zips):
    folder = 'cd/DISK%02d' % (z // 100)
    os.makedirs(folder, exist_ok=True)
    with zipfile.ZipFile('%s/D%04d.ZIP' % (folder, z), 'w', zipfile.ZIP_DEFLATED) as archive:
        for p in range(programs):
            out = bytearray(b'\xff')
            for n in range(1, rng.randint(40, 400)):
                out += b'\x01\x08' + (10 * n).to_bytes(2, 'little') + rng.choice(bodies) + b'\0'
            out += b'\0\0'
            archive.writestr('SUB/P%02d.BAS' % p if p % 3 == 0 else 'P%02d.BAS' % p, bytes(out))
PYTHON
xorriso -as mkisofs -quiet -o CD.ISO cd
rm -rf cd
echo "CD.ISO: $(stat -c %s CD.ISO) bytes, $zips ZIPs of $programs programs"

measure() {
  local label=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o time.txt "$@"
  read -r wall user sys peak <time.txt
  printf '  %-44s wall %6.2f s  CPU %6.2f s  peak %7d KiB\n' "$label" "$wall" \
    "$(echo "$user + $sys" | bc)" "$peak"
  total_wall=$(echo "$total_wall + $wall" | bc)
  total_cpu=$(echo "$total_cpu + $user + $sys" | bc)
}

echo "1. the walk"
total_wall=0 total_cpu=0
measure "dtk -o out/ CD.ISO" "$dtk" -o out/ CD.ISO
printf '  %-44s wall %6.2f s  CPU %6.2f s\n' "in all" "$total_wall" "$total_cpu"
walk_wall=$total_wall walk_cpu=$total_cpu

echo "2. extracting, then converting the loose files"
total_wall=0 total_cpu=0
mkdir x
measure "bsdtar -xf CD.ISO" bsdtar -xf CD.ISO -C x
measure "bsdtar -xf of each ZIP" sh -c 'find x -name "*.ZIP" | while read -r z; do
  mkdir "${z%.ZIP}.d" && bsdtar -xf "$z" -C "${z%.ZIP}.d" && rm "$z"; done'
measure "dtk -r -o loose/ x" "$dtk" -r -o loose/ x
printf '  %-44s wall %6.2f s  CPU %6.2f s\n' "in all" "$total_wall" "$total_cpu"

# The same texts both ways (the loose tree names each ZIP's folder NAME.d).
a=$(cd out/CD.ISO && find . -type f | sort | xargs cat | md5sum)
b=$(cd loose/x && find . -type f | sed 's|\.d/|.ZIP/|' | sort | sed 's|\.ZIP/|.d/|' | xargs cat | md5sum)
[[ "$a" == "$b" ]] || { echo "collection_bench: the two ways gave different texts" >&2; exit 1; }
echo "$(find out -type f | wc -l) texts, the same both ways"
printf 'the walk: %.2f times the wall-clock time and %.2f times the CPU time of extracting first\n' \
  "$(echo "$walk_wall / $total_wall" | bc -l)" "$(echo "$walk_cpu / $total_cpu" | bc -l)"
