#!/usr/bin/env bash
# Checks a release archive as a user gets it: unpacked into a fresh folder
# outside the build tree, its programs run from there with none of the
# build's environment. The build directories are read for one thing only:
# the record of the libraries each binary links, which the licences must cover.
# Usage: tests/release/check_release.sh ARCHIVE VERSION BUILD32 BUILD64
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
archive=$(realpath "$1") version=$2 build32=$(realpath "$3") build64=$(realpath "$4")
fail() { echo "release check: $*" >&2; exit 1; }

unpacked=$(mktemp -d "${TMPDIR:-/tmp}/tolva-release-XXXXXX")
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && unzip -q "$archive")
got=$unpacked/tolva-$version
[ -d "$got" ] || fail "the archive has no folder tolva-$version"

# Each binary with the format of its width, stripped, with no path of the
# machine that built it.
for pair in tolva.spi:pei-i386 spihost.exe:pei-i386 tolva.sph:pei-x86-64 \
            spihost64.exe:pei-x86-64; do
  binary=${pair%%:*} format=${pair#*:}
  [ -f "$got/$binary" ] || fail "$binary is not in the archive"
  objdump=i686-w64-mingw32-objdump
  [ "$format" = pei-i386 ] || objdump=x86_64-w64-mingw32-objdump
  "$objdump" -f "$got/$binary" | grep -q "file format $format" ||
    fail "$binary in the archive is not $format"
  if "$objdump" -h "$got/$binary" | grep -q '\.debug_'; then
    fail "$binary in the archive still has debugging sections"
  fi
  if grep -a -q -F "$root" "$got/$binary"; then
    fail "$binary holds the build machine's path $root"
  fi
done
python3 "$root/tests/boundary/check_pe.py" "$got/tolva.spi"
python3 "$root/tests/boundary/check_pe.py" "$got/tolva.sph"

# The version resources: version, copyright, and a description of its own
# for each file.
python3 - "$got" "$version" <<'PY'
import re, sys
folder, version = sys.argv[1:]
descriptions = {}
for name in ("tolva.spi", "tolva.sph", "spihost.exe", "spihost64.exe"):
    text = open("%s/%s" % (folder, name), "rb").read().decode("utf-16-le", "replace")
    def value(key):
        m = re.search(key + r"\x00+([^\x00]+)\x00", text)
        return m.group(1) if m else None
    if value("FileVersion") != version:
        sys.exit("release check: %s: FileVersion %r, not %s"
                 % (name, value("FileVersion"), version))
    if not re.match(r"Copyright \(c\) \d{4} ", value("LegalCopyright") or ""):
        sys.exit("release check: %s has no LegalCopyright" % name)
    if value("OriginalFilename") != name:
        sys.exit("release check: %s calls itself %r" % (name, value("OriginalFilename")))
    descriptions[name] = value("FileDescription")
for name, bits in (("tolva.spi", "32"), ("tolva.sph", "64"), ("spihost.exe", "32"),
                   ("spihost64.exe", "64")):
    if not descriptions[name] or bits + "-bit" not in descriptions[name]:
        sys.exit("release check: %s: FileDescription %r does not say %s-bit"
                 % (name, descriptions[name], bits))
if len(set(descriptions.values())) != 4:
    sys.exit("release check: two files share a FileDescription: %r" % descriptions)
PY

# The read-mes: no placeholder left, CRLF throughout, the Japanese one UTF-8
# with a BOM (Notepad reads it so), and the same sections in both: the same
# files named, the same versions in the list of changes, the newest of them
# the version built.
python3 - "$got" "$version" <<'PY'
import re, sys
folder, version = sys.argv[1:]
def text(name, bom):
    data = open("%s/%s" % (folder, name), "rb").read()
    if data.startswith(b"\xef\xbb\xbf") != bom:
        sys.exit("release check: %s %s a UTF-8 BOM" % (name, "lacks" if bom else "has"))
    if data.count(b"\n") != data.count(b"\r\n"):
        sys.exit("release check: %s has lines that do not end in CRLF" % name)
    decoded = data.decode("utf-8-sig")
    if "@" in re.sub(r"\S+@\S+\.\w+", "", decoded):
        sys.exit("release check: %s has a placeholder left" % name)
    return decoded
english, japanese = text("README.txt", False), text("README-ja.txt", True)
def facts(t):
    files = sorted(set(re.findall(r"\b[\w.-]+\.(?:spi|sph|exe|txt|zip|cbz)\b", t)))
    versions = re.findall(r"^(\d+\.\d+\.\d+)", t, re.M)
    sections = len(re.findall(r"^(?:-{4,}|={4,})\r?$", t, re.M))
    return files, versions, sections
if not facts(english)[1] or facts(english)[1][0] != version:
    sys.exit("release check: the newest entry of README.txt's changes is not %s" % version)
if facts(english) != facts(japanese):
    sys.exit("release check: README.txt and README-ja.txt differ in their files, versions or "
             "sections:\n  %r\n  %r" % (facts(english), facts(japanese)))
PY

# The licences: every library that each shipped binary links, as its build
# recorded it, named in licenses/README.txt with a licence file that is there.
index=$got/licenses/README.txt
[ -f "$index" ] || fail "licenses/README.txt is missing"
[ -s "$got/LICENSE.txt" ] || fail "LICENSE.txt is missing"
for pair in tolva.spi:$build32/tolva.spi spihost.exe:$build32/tools/spihost/spihost.exe \
            tolva.sph:$build64/tolva.sph spihost64.exe:$build64/tools/spihost/spihost.exe; do
  file=${pair%%:*} record=${pair#*:}.libraries
  [ -s "$record" ] || fail "no record of the libraries $file links ($record)"
  listed=$(tr -d '\r' <"$index" | awk -v f="$file" '$0 == f {on=1; next} /^[^ ]/ {on=0}
                                                   on && NF == 2 {print $1 " " $2}')
  while read -r lib; do
    licence=$(awk -v l="$(basename "$lib")" '$1 == l {print $2}' <<<"$listed")
    [ -n "$licence" ] || fail "$file links $(basename "$lib"), which licenses/README.txt omits"
    [ -s "$got/$licence" ] || fail "$file: the licence $licence of $(basename "$lib") is missing"
  done <"$record"
done

# Each spihost from the folder it was unpacked to, run from there, with the
# plug-in of its width beside it and nothing of the build's environment.
run() {
  (cd "$got" && env -i PATH="$PATH" HOME="$HOME" "$root/scripts/wine-run" "$@")
}
for pair in spihost.exe:tolva.spi spihost64.exe:tolva.sph; do
  host=${pair%%:*} plugin=${pair#*:}
  out=$(run "./$host" --version)
  grep -q "^plug-in .*\\\\$plugin: " <<<"$out" ||
    fail "$host does not load the $plugin beside it: $out"
  # no default archive: it asks for one
  set +e
  out=$(run "./$host" list 2>&1)
  status=$?
  set -e
  [ $status = 2 ] && grep -q "missing argument" <<<"$out" ||
    fail "$host lists something without an archive named: $out"
  run "./$host" list "$archive" >/dev/null || fail "$host cannot list the release archive"
  run "./$host" test -q "$archive" || fail "$host: test of the release archive failed"
  run "./$host" extract -q "$archive" "tolva-$version/README.txt" -d out >/dev/null ||
    fail "$host cannot extract from the release archive"
  cmp -s "$got/out/tolva-$version/README.txt" "$got/README.txt" ||
    fail "$host extracted README.txt with other bytes"
  rm -rf "$got/out"
done
echo "release check: $archive is whole"
