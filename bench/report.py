#!/usr/bin/env python3
"""Turns one benchmark run's figures into Markdown.

Reads DIR/inprocess.txt (the "RESULT key value" lines of tolva_bench) and,
when the peers ran, DIR/peers/<case>.json (hyperfine exports, one command per
tool, named by tool). Prints the report; scripts/bench saves it.
"""
import json
import os
import platform
import subprocess
import sys

PEERS = ["unzip", "python zipfile", "bsdtar", "7z"]


def count(r, key):
    return format(r[key], ",.0f") if key in r else "?"


def mib(r, key):
    return "%g MiB" % (r[key] / 1048576) if key in r else "? MiB"


CASES = [  # (hyperfine file, label from the figures, in-process figure)
    ("list", lambda r: "list %s entries" % count(r, "list.entries"), "list.plugin.median"),
    ("deflated", lambda r: "extract %s deflated" % mib(r, "extract.deflated.bytes"),
     "extract.deflated.plugin.median"),
    ("stored", lambda r: "extract %s stored" % mib(r, "extract.stored.bytes"),
     "extract.stored.plugin.median"),
    ("every", lambda r: "extract every one of %s entries of mixed.zip" % count(r, "every.entries"),
     "every.plugin.median"),
]


def read_results(path):
    figures = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[0] == "RESULT":
                figures[parts[1]] = float(parts[2])
    return figures


def ms(seconds):
    return "%.1f ms" % (seconds * 1e3) if seconds is not None else "n/a"


def machine():
    def first(cmd):
        try:
            return subprocess.run(cmd, capture_output=True, text=True).stdout.strip().splitlines()[0]
        except (OSError, IndexError):
            return "n/a"
    cpu = "n/a"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    return "nproc %d, CPU %s, %s, %s, kernel %s" % (
        os.cpu_count(), cpu, first(["wine", "--version"]), first(["hyperfine", "--version"]),
        platform.release())


def floors_table(r):
    rows = [
        ("GetArchiveInfo, %s entries" % count(r, "list.entries"), "list", 1.5),
        ("GetFile, %s deflated" % mib(r, "extract.deflated.bytes"), "extract.deflated", 1.10),
        ("GetFile, %s stored" % mib(r, "extract.stored.bytes"), "extract.stored", 1.10),
    ]
    out = ["| benchmark | plug-in median (min) | floor median (min) | ratio | target |",
           "| --- | --- | --- | --- | --- |"]
    for label, key, target in rows:
        p, f = r.get(key + ".plugin.median"), r.get(key + ".floor.median")
        if p is None or f is None:
            continue
        out.append("| %s | %s (%s) | %s (%s) | %.3f | <= %.2f: %s |" % (
            label, ms(p), ms(r[key + ".plugin.min"]), ms(f), ms(r[key + ".floor.min"]), p / f,
            target, "met" if p / f <= target else "MISSED"))
    w, wo = r.get("descriptor.with.median"), r.get("descriptor.without.median")
    if w is not None and wo is not None:
        out.append("| GetFile, last entry of the descriptor archive: with flag bit 3 vs without "
                   "| %s | %s (without) | %.3f | (lookup cost %+.3f ms) |" % (ms(w), ms(wo), w / wo,
                                                                             (w - wo) * 1e3))
    return "\n".join(out)


def memory_table(r):
    out = ["| entry | plug-in: sampled peak / (csize+usize) | floor: same | PeakPagefileUsage delta / (csize+usize), plug-in | target |",
           "| --- | --- | --- | --- | --- |"]
    for kind in ("deflated", "stored"):
        p = r.get("memory.%s.plugin.sampled" % kind)
        if p is None:
            continue
        f = r.get("memory.%s.floor.sampled" % kind)
        field = r.get("memory.%s.plugin.peakfield" % kind)
        out.append("| %s | %.3f | %s | %s | <= 1.15: %s |" % (
            kind, p, "%.3f" % f if f is not None else "n/a",
            "%.3f" % field if field is not None else "n/a", "met" if p <= 1.15 else "MISSED"))
    return "\n".join(out)


def peers_table(r, directory):
    """Whole-process medians; each peer's ratio is to the plug-in run as a user
    runs it (spihost when it was there, else the bench host)."""
    head = ["case", "tolva in-process", "tolva whole-process: spihost", "tolva whole-process: bench host"]
    head += PEERS
    out = ["| " + " | ".join(head) + " |", "|" + " --- |" * len(head)]
    for name, label, inproc in CASES:
        path = os.path.join(directory, "peers", name + ".json")
        if not os.path.exists(path):
            continue
        with open(path) as f:
            medians = {x["command"]: x["median"] for x in json.load(f)["results"]}
        base = medians.get("spihost") or medians.get("bench host")
        cells = [label(r), ms(r.get(inproc))]
        for tool in ["spihost", "bench host"] + PEERS:
            t = medians.get(tool)
            if t is None:
                cells.append("not there")
            elif base and tool != "spihost":
                cells.append("%s (%.2fx)" % (ms(t), t / base))
            else:
                cells.append(ms(t))
        out.append("| " + " | ".join(cells) + " |")
    return "\n".join(out)


def main():
    directory = sys.argv[1]
    r = read_results(os.path.join(directory, "inprocess.txt"))
    print("# tolva benchmarks\n")
    print("Machine: %s\n" % machine())
    print("## In one process under Wine, beside the floor\n")
    print(floors_table(r) + "\n")
    print("## Committed memory during one GetFile (fresh process each)\n")
    print(memory_table(r) + "\n")
    if os.path.isdir(os.path.join(directory, "peers")):
        print("## Peers, whole processes (medians; in brackets: time / tolva whole-process, "
              "spihost's when it ran)\n")
        print("spihost lists with `list` (one printed line per entry) and extracts with "
              "`test -q` (every entry into memory, CRC-32 checked, like unzip -p and zipfile); "
              "the bench host only calls the exports. tolva in-process is the median from "
              "the first section (for mixed.zip: listing plus every GetFile).\n")
        print(peers_table(r, directory) + "\n")


if __name__ == "__main__":
    main()
