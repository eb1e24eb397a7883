#!/usr/bin/env python3
"""The plug-in's NFC composition against python3's unicodedata: every
character alone, every composition pair with marks before, between and
after it, Hangul, and seeded random sequences of characters that take part
in normalisation. Skipped (exit 77) when this python3 carries another
Unicode version than the plug-in's table."""
import random
import subprocess
import sys
import unicodedata


def hexline(s):
    return " ".join("%04X" % ord(c) for c in s)


def cases():
    for cp in range(1, 0x110000):
        if not 0xD800 <= cp <= 0xDFFF:
            yield chr(cp)
    marks = [chr(c) for c in range(0x300, 0x10000) if unicodedata.combining(chr(c))]
    pairs = []
    for cp in range(0x110000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        d = unicodedata.decomposition(chr(cp))
        if d and not d.startswith("<") and len(d.split()) == 2:
            a, b = (chr(int(x, 16)) for x in d.split())
            pairs.append((a, b))
    rng = random.Random(16)
    for a, b in pairs:
        m = rng.choice(marks)
        yield a + b
        yield a + m + b
        yield a + b + m
        yield m + a + b
        yield unicodedata.normalize("NFD", a + b) + m
    pool = [a for a, _ in pairs] + [b for _, b in pairs] + marks[:200]
    pool += [chr(c) for c in range(0x1100, 0x1113)] + [chr(c) for c in range(0x1161, 0x1176)]
    pool += [chr(c) for c in range(0x11A8, 0x11C3)] + ["\uAC00", "\uAC01", "\uD7A3", "a", "."]
    for _ in range(200000):
        yield "".join(rng.choice(pool) for _ in range(rng.randint(1, 6)))


def main():
    tool = sys.argv[1]
    version = subprocess.run([tool, "--version"], capture_output=True, text=True).stdout.strip()
    if version != unicodedata.unidata_version:
        print("python3 has Unicode %s, the table %s: not compared" %
              (unicodedata.unidata_version, version))
        return 77
    inputs = list(cases())
    data = "".join(hexline(s) + "\n" for s in inputs)
    out = subprocess.run([tool], input=data, capture_output=True, text=True, check=True).stdout
    got = out.split("\n")
    wrong = 0
    for s, line in zip(inputs, got):
        want = hexline(unicodedata.normalize("NFC", s))
        if line != want:
            wrong += 1
            if wrong <= 10:
                print("NFC of %s: got %s, want %s" % (hexline(s), line, want))
    print("%d sequences, %d composed otherwise" % (len(inputs), wrong))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
