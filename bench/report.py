#!/usr/bin/env python3
"""Turns one benchmark run's figures into Markdown.

Reads DIR/inprocess.txt (the "RESULT key value" lines of tolva_bench), the
command, the load average and, when a baseline ran, the revisions compared
(DIR/command.txt, loadavg.txt, revisions.txt), and, when the peers ran,
DIR/peers/<case>.json (hyperfine exports, one command per tool, named by
tool). Prints the report; scripts/bench saves it. With --section after DIR it
prints the report as bench/RESULTS.md's section of scripts/bench.
"""
import contextlib
import io
import json
import os
import platform
import re
import subprocess
import sys

PEERS = ["unzip", "python zipfile", "bsdtar", "7z"]
DASH = "-"


def count(r, key):
    return format(r[key], ",.0f") if key in r else "?"


def mib(r, key):
    return "%g MiB" % (r[key] / 1048576) if key in r else "? MiB"


def ms(seconds):
    return "%.1f ms" % (seconds * 1e3) if seconds is not None else DASH


def us(seconds):
    return "%.1f us" % (seconds * 1e6) if seconds is not None else DASH


def per_entry(r, key):
    """a subject's median cost per item (its minimum), or a dash."""
    if key + ".per_item" not in r:
        return DASH
    n = r.get(key + ".per_item") / r[key + ".median"]
    return "%s (%s)" % (us(r[key + ".per_item"]), us(r[key + ".min"] * n))


def ratio(a, b):
    return "%.3f" % (a / b) if a is not None and b else DASH


def after_before(r, after, before):
    """The ratio of two subjects' medians, and of their minimums in brackets:
    the minimum is the less disturbed by other work on the machine."""
    a, b = r.get(after + ".median"), r.get(before + ".median")
    if a is None or not b:
        return DASH
    return "%.3f (%.3f)" % (a / b, r[after + ".min"] / r[before + ".min"])


def timed(r, key):
    """median (min) of a subject, or a dash when it did not run."""
    if key + ".median" not in r:
        return DASH
    return "%s (%s)" % (ms(r[key + ".median"]), ms(r[key + ".min"]))


def read_results(path):
    figures = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[0] == "RESULT":
                figures[parts[1]] = float(parts[2])
    return figures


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


def table(head, rows):
    out = ["| " + " | ".join(head) + " |", "|" + " --- |" * len(head)]
    out += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(out)


def floors_table(r):
    rows = []
    lists = (("list", "GetArchiveInfo, %s entries" % count(r, "list.entries")),
             ("list64", "GetArchiveInfo, %s entries, Zip64" % count(r, "list64.entries")))
    for base, what in lists:
        if base + ".plugin.median" not in r:
            continue
        listed = " / ".join(count(r, base + k) for k in (".plugin.entries", ".baseline.entries",
                                                          ".entries"))
        for floor, name in (("floor", "small reads"), ("floor1", "one read, records filled")):
            rows.append((what, listed, name, base, floor, 1.5))
    rows.append(("GetFile, %s deflated" % mib(r, "extract.deflated.bytes"), DASH,
                 "read and inflate", "extract.deflated", "floor", 1.10))
    rows.append(("GetFile, %s stored" % mib(r, "extract.stored.bytes"), DASH, "read",
                 "extract.stored", "floor", 1.10))
    out = []
    for what, listed, name, base, floor, target in rows:
        p, b = r.get(base + ".plugin.median"), r.get(base + ".baseline.median")
        f = r.get(base + "." + floor + ".median")
        if p is None or f is None:
            continue
        met = "met" if p / f <= target else "MISSED"
        if base.startswith("list") and r.get(base + ".plugin.entries") != r.get(base + ".entries"):
            met = "not comparable: wrong entry count"
        out.append([what, listed, timed(r, base + ".plugin"), timed(r, base + ".baseline"),
                    after_before(r, base + ".plugin", base + ".baseline"), name,
                    timed(r, base + "." + floor), ratio(p, f), ratio(b, f),
                    "<= %.2f: %s" % (target, met)])
    head = ["benchmark", "entries: plug-in / before / directory", "plug-in median (min)",
            "before median (min)", "after / before: medians (minimums)", "floor",
            "floor median (min)",
            "plug-in / floor", "before / floor", "target"]
    return table(head, out)


def names_table(r):
    """Listings of names beyond ASCII beside the same entries named in ASCII,
    in the classic and the W records."""
    cases = (("classic", "list", (("names", "flagged UTF-8, composed"),
                                  ("names-mac", "as macOS writes them: decomposed, unflagged"))),
             ("W", "listW", (("namesW", "flagged UTF-8, composed"),
                             ("names-macW", "as macOS writes them: decomposed, unflagged"))))
    out = []
    for kind, ascii_base, rows in cases:
        a, ab = r.get(ascii_base + ".plugin.median"), r.get(ascii_base + ".baseline.median")
        for base, what in rows:
            p, b = r.get(base + ".plugin.median"), r.get(base + ".baseline.median")
            if p is None or a is None:
                continue
            met = "met" if p / a <= 2.0 else "MISSED"
            if r.get(base + ".plugin.entries") != r.get(base + ".entries"):
                met = "not comparable: wrong entry count"
            out.append([kind, what, count(r, base + ".entries"), timed(r, ascii_base + ".plugin"),
                        timed(r, base + ".plugin"), ratio(p, a), timed(r, base + ".baseline"),
                        ratio(b, ab) if b and ab else DASH, "<= 2.00: %s" % met])
    head = ["records", "names", "entries", "ASCII names: plug-in median (min)",
            "these names: plug-in median (min)", "these / ASCII", "before: these names",
            "before: these / ASCII", "target"]
    return table(head, out)


def streamed_table(r):
    n, sample = r.get("stream.entries"), r.get("stream.sample")
    out = []
    for kind, label in (("streamed", "streamed (flag bit 3)"), ("classic", "classic")):
        p = r.get("stream.plugin.%s.per_item" % kind)
        b = r.get("stream.baseline.%s.per_item" % kind)
        if p is None:
            continue
        whole = lambda t: "%.1f s" % (t * n) if t is not None else DASH
        out.append([label, per_entry(r, "stream.plugin." + kind), whole(p),
                    per_entry(r, "stream.baseline." + kind), whole(b),
                    after_before(r, "stream.plugin." + kind, "stream.baseline." + kind)])
    if out:
        out.append(["streamed / classic",
                    ratio(r.get("stream.plugin.streamed.per_item"),
                          r.get("stream.plugin.classic.per_item")), DASH,
                    ratio(r.get("stream.baseline.streamed.per_item"),
                          r.get("stream.baseline.classic.per_item")), DASH, DASH])
    w, wo = r.get("descriptor.plugin.with.median"), r.get("descriptor.plugin.without.median")
    bw, bwo = r.get("descriptor.baseline.with.median"), r.get("descriptor.baseline.without.median")
    if w is not None:
        last = "the last of %s entries, with flag bit 3 / without" % count(r, "descriptor.entries")
        out.append([last,
                    "%s / %s = %s" % (ms(w), ms(wo), ratio(w, wo)), DASH,
                    "%s / %s = %s" % (ms(bw), ms(bwo), ratio(bw, bwo)) if bw else DASH, DASH,
                    after_before(r, "descriptor.plugin.with", "descriptor.baseline.with")])
    head = ["GetFile of each of %s entries (timed: an even %s of them)" % (
                format(n, ",.0f") if n else "?", format(sample, ",.0f") if sample else "?"),
            "plug-in per entry, median (min)", "plug-in, all (projected)", "before per entry",
            "before, all (projected)", "after / before: medians (minimums)"]
    return table(head, out)


PARTS = ["open", "header", "identity", "lookup", "data"]


def every_table(r):
    out = []
    for label, name in (("tree", "tree.zip"), ("tree-streamed", "tree-streamed.zip")):
        base = "every." + label
        p = r.get(base + ".plugin.per_item")
        if p is None:
            continue
        parts = {k: r.get("%s.%s.per_item" % (base, k)) for k in PARTS}
        present = {k: v for k, v in parts.items() if v is not None}
        total = sum(present.values())
        largest = max(present, key=present.get) if present else DASH
        out.append(["%s (%s entries, %s with flag bit 3)" % (name, count(r, base + ".entries"),
                                                           count(r, base + ".streamed")),
                    per_entry(r, base + ".plugin"), per_entry(r, base + ".baseline"),
                    after_before(r, base + ".plugin", base + ".baseline")] +
                   [us(parts[k]) for k in PARTS] + [us(total), us(p - total), largest])
    head = ["archive", "plug-in per entry, median (min)", "before per entry",
            "after / before: medians (minimums)"] + \
        ["bare " + k for k in PARTS] + ["parts together", "plug-in beyond the parts",
                                        "largest part"]
    return table(head, out)


def memory_table(r):
    out = []
    for kind in ("deflated", "stored"):
        p = r.get("memory.%s.plugin.sampled" % kind)
        if p is None:
            continue
        cell = lambda key: "%.3f" % r[key] if key in r else DASH
        out.append([kind, "%.3f" % p, cell("memory.%s.baseline.sampled" % kind),
                    cell("memory.%s.floor.sampled" % kind),
                    cell("memory.%s.plugin.peakfield" % kind),
                    "<= 1.15: %s" % ("met" if p <= 1.15 else "MISSED")])
    head = ["entry", "plug-in: sampled peak / (csize+usize)", "before: same", "floor: same",
            "PeakPagefileUsage delta / (csize+usize), plug-in", "target"]
    return table(head, out)


CASES = [  # (hyperfine file, label from the figures, in-process figure)
    ("list", lambda r: "list %s entries" % count(r, "list.entries"), "list.plugin.median"),
    ("list64", lambda r: "list %s entries, Zip64" % count(r, "list64.entries"),
     "list64.plugin.median"),
    ("deflated", lambda r: "extract %s deflated" % mib(r, "extract.deflated.bytes"),
     "extract.deflated.plugin.median"),
    ("stored", lambda r: "extract %s stored" % mib(r, "extract.stored.bytes"),
     "extract.stored.plugin.median"),
    ("every", lambda r: "extract every one of %s entries of tree.zip" % count(
        r, "every.tree.entries"),
     "every.tree.plugin.median"),
    ("every-streamed", lambda r: "extract every one of %s entries of tree-streamed.zip" % count(
        r, "every.tree-streamed.entries"), "every.tree-streamed.plugin.median"),
]


def wrong_count(r, case):
    """A note on a listing row whose plug-in did not list the directory's entries."""
    listed, walked = r.get(case + ".plugin.entries"), r.get(case + ".entries")
    if listed is None or listed == walked:
        return ""
    return " (tolva listed %s: its times are not comparable)" % format(listed, ",.0f")


def peers_table(r, directory):
    """Whole-process medians; each peer's ratio is to the plug-in run as a user
    runs it (spihost when it was there, else the bench host)."""
    head = ["case", "tolva in-process", "tolva whole-process: spihost",
            "tolva whole-process: bench host"] + PEERS
    out = []
    for name, label, inproc in CASES:
        path = os.path.join(directory, "peers", name + ".json")
        if not os.path.exists(path):
            continue
        with open(path) as f:
            medians = {x["command"]: x["median"] for x in json.load(f)["results"]}
        base = medians.get("spihost") or medians.get("bench host")
        cells = [label(r) + wrong_count(r, name), ms(r.get(inproc))]
        for tool in ["spihost", "bench host"] + PEERS:
            t = medians.get(tool)
            if t is None:
                cells.append("not there")
            elif base and tool != "spihost":
                cells.append("%s (%.2fx)" % (ms(t), t / base))
            else:
                cells.append(ms(t))
        out.append(cells)
    return table(head, out)


def main():
    section = len(sys.argv) > 2 and sys.argv[2] == "--section"
    if section:
        # bench/RESULTS.md's section of this script, one heading level down
        # and between its markers, so that other reports keep theirs.
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            report(sys.argv[1])
        text = re.sub(r"^(#+) ", r"#\1 ", out.getvalue(), flags=re.M)
        print("<!-- bench: written by scripts/bench -->")
        print(text.rstrip("\n"))
        print("<!-- /bench -->")
    else:
        report(sys.argv[1])


def report(directory):
    r = read_results(os.path.join(directory, "inprocess.txt"))
    print("# The plug-in beside its floors and its peers\n")
    print("Written by `scripts/bench` from its own run; run it again to refresh. "
          "`bench/README.md` says what each figure measures.\n")
    command = os.path.join(directory, "command.txt")
    if os.path.exists(command):
        with open(command) as f:
            print("Command: `%s`\n" % f.read().strip())
    print("Machine: %s\n" % machine())
    load = os.path.join(directory, "loadavg.txt")
    if os.path.exists(load):
        with open(load) as f:
            print("Load average when the run began: %s\n" %
                  " ".join(f.read().split()[:3]))
    revisions = os.path.join(directory, "revisions.txt")
    if os.path.exists(revisions):
        with open(revisions) as f:
            print("Plug-ins in the same process, round by round: %s.\n" %
                  "; ".join(line.strip() for line in f if line.strip()))
    else:
        print("No baseline ran (`--baseline`): the before columns are empty.\n")
    print("## In one process under Wine, beside the floor\n")
    print(floors_table(r) + "\n")
    print("## Names beyond ASCII beside ASCII names, GetArchiveInfo and GetArchiveInfoW\n")
    print(names_table(r) + "\n")
    print("## Streamed entries beside classic ones, GetFile per entry\n")
    print(streamed_table(r) + "\n")
    print("## Every entry of the document tree, cost per entry and its bare parts\n")
    print(every_table(r) + "\n")
    native = os.path.join(directory, "native.txt")
    if os.path.exists(native):
        print("## Streamed entries in the native build, over the kernel32 stand-in\n")
        with open(native) as f:
            print("```\n" + f.read().rstrip() + "\n```\n")
    print("## Committed memory during one GetFile (fresh process each)\n")
    print(memory_table(r) + "\n")
    if os.path.isdir(os.path.join(directory, "peers")):
        print("## Peers, whole processes (medians; in brackets: time / tolva whole-process, "
              "spihost's when it ran)\n")
        print("spihost lists with `list` (one printed line per entry) and extracts with "
              "`test -q` (every entry into memory, CRC-32 checked, like unzip -p and zipfile); "
              "the bench host only calls the exports. tolva in-process is the plug-in's median "
              "from the sections above (for the trees: GetFile of every entry, without the "
              "listing).\n")
        print(peers_table(r, directory) + "\n")


if __name__ == "__main__":
    main()
