#!/usr/bin/env python3
"""Writes the benchmark archives into a directory, each only if it is missing.

  list.zip           many tiny stored entries, dir%03d/file%05d.txt
  big-deflated.zip   one large deflated entry of mixed text and random bytes
  big-stored.zip     the same data, stored
  descriptor.zip     many tiny entries, the last one written with a data
                     descriptor (flag bit 3: zeros in its local header)
  no-descriptor.zip  the same archive with that entry's sizes in its header

The archives are written here byte by byte (not with zipfile) so that the
data-descriptor entry is laid out exactly as a streaming writer lays it out.
Everything is seeded: the same arguments give the same bytes.
"""
import argparse
import os
import random
import struct
import zlib

DOS_TIME = (12 << 11) | (30 << 5)              # 12:30:00
DOS_DATE = ((2024 - 1980) << 9) | (5 << 5) | 1  # 2024-05-01
FLAG_DATA_DESCRIPTOR = 0x0008


class ZipWriter:
    """A minimal ZIP writer: stored or deflated entries, optional data descriptor."""

    def __init__(self, path):
        self.out = open(path, "wb")
        self.central = []

    def add(self, name, data, deflate=False, descriptor=False):
        name = name.encode("ascii")
        payload = zlib.compress(data, 6)[2:-4] if deflate else data  # raw deflate
        method = 8 if deflate else 0
        crc = zlib.crc32(data)
        flags = FLAG_DATA_DESCRIPTOR if descriptor else 0
        offset = self.out.tell()
        local_fields = (0, 0, 0) if descriptor else (crc, len(payload), len(data))
        self.out.write(struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 20, flags, method,
                                   DOS_TIME, DOS_DATE, *local_fields, len(name), 0))
        self.out.write(name)
        self.out.write(payload)
        if descriptor:
            self.out.write(struct.pack("<4sIII", b"PK\x07\x08", crc, len(payload), len(data)))
        self.central.append(struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\x01\x02", 20, 20, flags,
                                        method, DOS_TIME, DOS_DATE, crc, len(payload),
                                        len(data), len(name), 0, 0, 0, 0, 0, offset) + name)

    def close(self):
        start = self.out.tell()
        for header in self.central:
            self.out.write(header)
        size = self.out.tell() - start
        count = len(self.central)
        self.out.write(struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, count, count, size,
                                   start, 0))
        self.out.close()


def mixed_data(size, seed):
    """Text-like runs (words drawn from a vocabulary) interleaved with random
    runs, roughly 3:1 by size, so that deflate saves about half."""
    rng = random.Random(seed)
    letters = "abcdefghijklmnopqrstuvwxyz"
    vocabulary = ["".join(rng.choice(letters) for _ in range(rng.randint(2, 11)))
                  for _ in range(4000)]
    words = rng.choices(vocabulary, k=200_000)
    corpus = " ".join(words).encode("ascii")
    corpus = b"\n".join(corpus[i:i + 72] for i in range(0, len(corpus), 72))
    parts, total = [], 0
    while total < size:
        if rng.random() < 0.75:
            length = rng.randint(4096, 65536)
            start = rng.randrange(0, len(corpus) - length)
            parts.append(corpus[start:start + length])
        else:
            length = rng.randint(1024, 16384)
            parts.append(rng.randbytes(length))
        total += length
    return b"".join(parts)[:size]


def write_listing(path, entries):
    z = ZipWriter(path)
    for i in range(entries):
        z.add("dir%03d/file%05d.txt" % (i // 256, i), b"entry %05d\n" % i)
    z.close()


def write_big(path, data, deflate):
    z = ZipWriter(path)
    z.add("big.bin", data, deflate=deflate)
    z.close()


def write_descriptor_pair(directory, entries, target_size):
    target = mixed_data(target_size, seed=7)
    for name, descriptor in (("descriptor.zip", True), ("no-descriptor.zip", False)):
        path = os.path.join(directory, name)
        if os.path.exists(path):
            continue
        z = ZipWriter(path + ".part")
        for i in range(entries - 1):
            z.add("dir%02d/file%05d.txt" % (i // 500, i), b"entry %05d\n" % i)
        # The last entry: the lookup scans the whole directory to reach it.
        z.add("target.bin", target, deflate=True, descriptor=descriptor)
        z.close()
        os.replace(path + ".part", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory")
    parser.add_argument("--entries", type=int, default=65535)
    parser.add_argument("--big-mib", type=int, default=64)
    parser.add_argument("--descriptor-entries", type=int, default=10000)
    args = parser.parse_args()
    os.makedirs(args.directory, exist_ok=True)

    def missing(name):
        return not os.path.exists(os.path.join(args.directory, name))

    def finish(name, write, *rest):
        path = os.path.join(args.directory, name)
        write(path + ".part", *rest)
        os.replace(path + ".part", path)

    if missing("list.zip"):
        finish("list.zip", write_listing, args.entries)
    if missing("big-deflated.zip") or missing("big-stored.zip"):
        data = mixed_data(args.big_mib << 20, seed=1)
        if missing("big-deflated.zip"):
            finish("big-deflated.zip", write_big, data, True)
        if missing("big-stored.zip"):
            finish("big-stored.zip", write_big, data, False)
    write_descriptor_pair(args.directory, args.descriptor_entries, 64 << 10)


if __name__ == "__main__":
    main()
