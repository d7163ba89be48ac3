#!/usr/bin/env bash
# Line coverage of the fuzz targets over their corpora, with clang's source-based coverage: every
# target of COV_BUILD runs each input of CORPORA/TARGET once, the profiles are merged, and
# llvm-cov reports the files asked for (default: the FAT reader, the walk, identify).
#
# Usage: fuzz/coverage.sh COV_BUILD CORPORA [PATH...]
# COV_BUILD: cmake -S . -B build-cov -DCMAKE_CXX_COMPILER=clang++ -DDTK_FUZZ=ON -DDTK_TESTS=OFF
#   -DDTK_FUZZ_SANITIZERS= -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate
#   -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link -fprofile-instr-generate -fcoverage-mapping -O1"
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { sed -n '2,9p' "$0"; exit 2; }
build=$1 corpora=$2
shift 2
paths=("$@")
[ ${#paths[@]} -gt 0 ] || paths=(src/fat src/host/posix_walk.cc src/console/collection_walk.cc
                                  src/decode/identify.cc)
profiles=$(mktemp -d)
objects=()
for target in "$build"/fuzz/fuzz_*; do
  name=$(basename "$target")
  [ -d "$corpora/$name" ] || continue
  LLVM_PROFILE_FILE="$profiles/$name.profraw" "$target" -runs=0 "$corpora/$name" >/dev/null 2>&1 ||
    echo "$name: a corpus input failed" >&2
  objects+=(-object "$target")
done
llvm-profdata merge -sparse -o "$profiles/all.profdata" "$profiles"/*.profraw
llvm-cov report "${objects[@]:1}" -instr-profile="$profiles/all.profdata" "${paths[@]/#/$PWD/}"
rm -rf "$profiles"
