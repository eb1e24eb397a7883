#!/usr/bin/env python3
"""Times shell commands when hyperfine is not there: each one is run a few
times untimed, then N times, and the median, mean and minimum wall times are
written in hyperfine's JSON layout (the fields bench/report.py reads).

Usage: time_commands.py [--warmup W] [--runs N] --export-json FILE (-n NAME COMMAND)...
"""
import argparse
import json
import statistics
import subprocess
import time


def wall_time(command):
    start = time.perf_counter()
    subprocess.run(command, shell=True, check=True)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--export-json", required=True)
    parser.add_argument("-n", nargs=2, action="append", metavar=("NAME", "COMMAND"), required=True)
    args = parser.parse_args()
    results = []
    for name, command in args.n:
        for _ in range(args.warmup):
            wall_time(command)
        times = [wall_time(command) for _ in range(args.runs)]
        print("Benchmark: %s\n  Time (median): %.1f ms" % (name, statistics.median(times) * 1e3))
        results.append({"command": name, "median": statistics.median(times),
                        "mean": statistics.mean(times), "min": min(times), "times": times})
    with open(args.export_json, "w") as f:
        json.dump({"results": results}, f, indent=1)


if __name__ == "__main__":
    main()
