#!/usr/bin/env python3
"""Writes a C++ source that holds files' bytes, so that a test reads them the
same way in every world it runs in (natively and under Wine).

Usage: embed_files.py OUTPUT.cpp FILE...
Each file becomes an entry {basename, bytes, size} of ziptest's
kEmbeddedFiles table (see embedded_files.h).
"""
import os
import sys


def literal(data):
    lines = []
    for start in range(0, len(data), 32):
        chunk = data[start:start + 32]
        lines.append('    "' + "".join("\\x%02x" % b for b in chunk) + '"')
    return "\n".join(lines) if lines else '    ""'


def main():
    out, files = sys.argv[1], sys.argv[2:]
    parts = ['// Written by tests/support/embed_files.py: do not edit.',
             '#include "embedded_files.h"', '', 'namespace ziptest {', '',
             'const EmbeddedFile kEmbeddedFiles[] = {']
    for path in sorted(files, key=os.path.basename):
        data = open(path, "rb").read()
        parts.append('  {"%s",\n%s,\n   %d},' % (os.path.basename(path), literal(data), len(data)))
    parts += ['  {nullptr, nullptr, 0},', '};', '', '}  // namespace ziptest', '']
    text = "\n".join(parts)
    if not os.path.exists(out) or open(out).read() != text:
        open(out, "w").write(text)


main()
