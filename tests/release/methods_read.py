#!/usr/bin/env python3
"""Prints the compression methods a build reads, as the release's read-me
names them ("0 Stored, 8 Deflate, ..."): the rows of src/decode/methods.cpp
that the build's defines (BUILD/method_defines.txt) switch on.
Usage: methods_read.py REPO BUILD"""
import re
import sys

repo, build = sys.argv[1:]
with open("%s/method_defines.txt" % build) as f:
    defines = {d.split("=")[0] for d in f.read().strip().split(";") if d}
# Each open condition: whether its rows are in the build (#else flips it).
rows, conditions = [], []
with open("%s/src/decode/methods.cpp" % repo) as f:
    for line in f:
        stripped = line.strip()
        m = re.match(r"#\s*if\s+(\w+)", stripped)
        if m:
            conditions.append(m.group(1) in defines)
        elif re.match(r"#\s*else", stripped):
            conditions[-1] = not conditions[-1]
        elif re.match(r"#\s*endif", stripped):
            conditions.pop()
        else:
            m = re.match(r'\{\s*(\d+),\s*"([^"]+)"', stripped)
            row = m and "%s %s" % m.groups()
            if row and all(conditions) and row not in rows:
                rows.append(row)
if not rows:
    sys.exit("methods_read.py: no rows found in src/decode/methods.cpp")
print(", ".join(rows))
