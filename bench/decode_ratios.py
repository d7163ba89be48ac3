#!/usr/bin/env python3
"""Runs bench/decode_bench interleaved and prints, per set of programs, the decoder's time over
the byte-by-byte table loop's (the floor), over the vectorised table loop's and over memcpy's,
from the medians (and the minima) of the repetitions.

    bench/decode_ratios.py build-rel/bench/decode_bench [repetitions]
"""
import collections
import json
import statistics
import subprocess
import sys

repetitions = sys.argv[2] if len(sys.argv) > 2 else "15"
report = subprocess.run([sys.argv[1], "--benchmark_enable_random_interleaving=true",
                         "--benchmark_repetitions=" + repetitions, "--benchmark_format=json",
                         "--benchmark_min_time=0.2"], capture_output=True, text=True, check=True)
times = collections.defaultdict(list)
speeds = collections.defaultdict(list)
paired = collections.defaultdict(list)
for run in json.loads(report.stdout)["benchmarks"]:
    if run.get("run_type") == "iteration" and "error_occurred" not in run:
        if run["name"].startswith("pairedRatios/"):
            corpus = run["name"].split("/")[1]
            paired[corpus].append((run["decoder_over_table"], run["decoder_over_vector_table"]))
            continue
        times[run["name"]].append(run["real_time"])
        speeds[run["name"]].append(run["bytes_per_second"] / 1e6)
for corpus in ("mix", "real", "constants"):
    decoder, table, vector, copy = (times.get(kind + "/" + corpus)
                                    for kind in ("decodeAll", "tableAll", "tableVectorAll", "copyAll"))
    if not decoder or not table or not vector or not copy:
        print("%-9s not measured" % corpus)
        continue
    median = statistics.median
    print("%-9s decoder/table %5.2f (minima %5.2f)  decoder/vector table %5.2f  decoder/memcpy %6.1f"
          "  decoder %5.0f MB/s, table %5.0f MB/s" % (
              corpus, median(decoder) / median(table), min(decoder) / min(table),
              median(decoder) / median(vector), median(decoder) / median(copy),
              median(speeds["decodeAll/" + corpus]), median(speeds["tableAll/" + corpus])))
print("paired within each iteration (medians of the repetitions' medians):")
for corpus in ("mix", "real", "constants"):
    if not paired[corpus]:
        print("  %-9s not measured" % corpus)
        continue
    print("  %-9s decoder/table %5.2f  decoder/vector table %5.2f" % (
        corpus, statistics.median(r[0] for r in paired[corpus]),
        statistics.median(r[1] for r in paired[corpus])))
