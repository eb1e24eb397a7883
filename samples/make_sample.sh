#!/usr/bin/env bash
# Rebuilds samples/sample.zip with Info-ZIP zip: a few text files in a small
# tree, deflated, and a PNG added stored (-0), since it is compressed already.
# Fixed contents, fixed times and TZ=UTC make the same archive every time, and
# the times the plug-in reports are the ones set here.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir -p docs/notes src images
cat > docs/readme.txt <<'TXT'
tolva sample archive
====================

This archive holds a few text files in a small directory tree, deflated,
and one PNG picture stored as it is. List it with

    scripts/spihost list

and check every entry's CRC-32 with

    scripts/spihost test samples/sample.zip
TXT
cat > docs/notes/todo.txt <<'TXT'
- list the archive
- extract it into a directory
- test every entry against its CRC-32
- list the archive again, as JSON lines
TXT
cat > src/hello.c <<'TXT'
#include <stdio.h>

int main(void) {
  for (int i = 0; i < 3; ++i) printf("hello from the sample archive, line %d\n", i + 1);
  return 0;
}
TXT
# A 16x16 gradient PNG, written by hand so that no image tool is needed.
python3 - <<'PY'
import struct, zlib
w = h = 16
raw = b"".join(b"\0" + b"".join(bytes((x * 16, y * 16, 128)) for x in range(w))
               for y in range(h))
def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
open("images/gradient.png", "wb").write(png)
PY

touch -d '2024-03-01 12:00:00 UTC' docs docs/notes src images
touch -d '2024-03-01 12:34:56 UTC' docs/readme.txt
touch -d '2024-02-29 23:59:58 UTC' docs/notes/todo.txt
touch -d '2023-12-31 08:15:30 UTC' src/hello.c
touch -d '2024-01-15 06:07:08 UTC' images/gradient.png

rm -f "$here/sample.zip"
TZ=UTC zip -X -q -r -9 "$here/sample.zip" docs src
TZ=UTC zip -X -q -0 "$here/sample.zip" images/gradient.png
