#!/usr/bin/env bash
# A fuzzing campaign over every target: slots run side by side (one core each), each slot a list
# of TARGET:BUILD:SECONDS tasks run one after the other, BUILD "asan" (the targets under
# AddressSanitizer and UndefinedBehaviorSanitizer) or "fast" (no sanitizer but libFuzzer's:
# several times the executions, the targets' own checks still trap). The corpora are kept in
# DIR/corpus/TARGET, seeded from fuzz/seeds and, beside the project, the real programs as the CI
# smoke step gives them; what a target finds goes to DIR/found/. A task that finds something
# starts again for the time it has left. At the end: the executions of every target.
#
# Usage: fuzz/campaign.sh DIR ASAN_BUILD FAST_BUILD SLOT...
#   e.g. fuzz/campaign.sh /tmp/camp build-fuzz build-fuzz-fast \
#          fuzz_fat:asan:1950 "fuzz_keys:fast:975 fuzz_fat:fast:975"
# The builds: cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DDTK_FUZZ=ON -DDTK_TESTS=OFF
#   -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
# and the same with -DDTK_FUZZ_SANITIZERS= -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link.
set -uo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 4 ] || { sed -n '2,16p' "$0"; exit 2; }
dir=$1 asan=$2 fast=$3
shift 3
programs=../shared/programs
mkdir -p "$dir/corpus" "$dir/found" "$dir/logs"

seed() {
  local name=$1 corpus=$dir/corpus/$1
  [ -d "$corpus" ] && return
  mkdir -p "$corpus"
  [ -d "fuzz/seeds/$name" ] && cp fuzz/seeds/"$name"/* "$corpus"/ 2>/dev/null
  for program in "$programs"/tokenized/* "$programs"/protected/*; do
    [ -f "$program" ] || continue
    case "$name" in
      fuzz_decode | fuzz_identify) cp "$program" "$corpus/real-$(basename "$program")" ;;
      fuzz_run) { printf '\013PROG.BAS /P'; head -c 15 /dev/zero; cat "$program"; } \
                  >"$corpus/real-$(basename "$program")" ;;
    esac
  done
}

task() {
  local name=$1 build=$2 seconds=$3 binary log started left
  [ "$build" = asan ] && binary=$asan/fuzz/$name || binary=$fast/fuzz/$name
  log=$dir/logs/$name-$build-$$-$RANDOM.log
  started=$(date +%s)
  left=$seconds
  while [ "$left" -ge 20 ]; do
    "$binary" -max_total_time="$left" -max_len=8192 -timeout=10 -rss_limit_mb=1536 \
      -print_final_stats=1 -artifact_prefix="$dir/found/$name-$build-" "$dir/corpus/$name" \
      >>"$log" 2>&1
    left=$((seconds - ($(date +%s) - started)))
  done
}

for slot in "$@"; do
  for entry in $slot; do seed "${entry%%:*}"; done
done
for slot in "$@"; do
  (
    for entry in $slot; do
      IFS=: read -r name build seconds <<<"$entry"
      task "$name" "$build" "$seconds"
    done
  ) &
done
wait

# Executions per target and build, from the final statistics of every run.
for log in "$dir"/logs/*.log; do
  base=$(basename "$log" .log)
  target=${base%-*-*}
  awk -v key="$target" '/stat::number_of_executed_units/ { sum += $2 } END { print key, sum + 0 }' "$log"
done | awk '{ sum[$1] += $2; total += $2 } END { for (k in sum) printf "%-22s %12d\n", k, sum[k];
                                                   printf "%-22s %12d\n", "all", total }' | sort
echo "found: $(ls "$dir/found" | wc -l) inputs in $dir/found"
