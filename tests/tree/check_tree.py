#!/usr/bin/env python3
"""Checks that the source tree keeps the shape the README describes.

- The ZIP core (src/zip), the decoders (src/decode) and the common part
  (src/common) include nothing of the host boundary (src/host); the decoders
  include nothing of the core either, and src/common nothing of the others.
- Each unit's .cpp includes its own header first, so that it implements
  what that header declares (exports.cpp implements the exports of tolva.h).
- Each header under src/ is guarded by TOLVA_ and its path there
  (src/host/entry_name.h: TOLVA_HOST_ENTRY_NAME_H), so no two guards meet.
- The sources of the plug-in, the stand-in, the tests, spihost and the
  fuzzer keep their lines within 100 columns.
- The tests hold one slot sentinel (spi_checks.h's), and neither they nor
  the seed corpus are named for how a fault was found.
- The README's map of the source tree (its section "How it is built") names
  only paths that exist, names every folder under src/, and names every unit
  of those folders in the folder's own part of the map.

Usage: check_tree.py [REPO]. Prints each fault and exits 1 when there is one.
"""
import pathlib
import re
import sys

# Which top folders of src/ a folder's sources may not include from.
FORBIDDEN = {
    "common": ("zip", "decode", "host"),
    "zip": ("host",),
    "decode": ("zip", "host"),
}
SOURCE_ENDINGS = (".h", ".cpp", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
MAP_HEADING = re.compile(r"^##\s+(How it is built|.*source tree)", re.IGNORECASE)
TOKEN = re.compile(r"`([^`\s]+)`")
# A bare name in a folder's part of the map is taken for a unit when it looks
# like a file's stem: lower case with an underscore or a digit in it.
UNIT_NAME = re.compile(r"^[a-z][a-z0-9_]*(\.[a-z.]+)?$")


def include_faults(repo):
    faults = []
    for folder, banned in FORBIDDEN.items():
        for path in sorted((repo / "src" / folder).rglob("*")):
            if path.suffix not in SOURCE_ENDINGS:
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                top = target.split("/")[0] if "/" in target else None
                if top in banned:
                    faults.append(f"{path.relative_to(repo)}:{number}: includes {target}, "
                                  f"but src/{folder} includes nothing of src/{top}")
                elif top is None and not (path.parent / target).exists():
                    faults.append(f"{path.relative_to(repo)}:{number}: includes {target} "
                                  f"without its folder")
    for path in (repo / "src").rglob("unzip.h"):
        faults.append(f"{path.relative_to(repo)}: zlib's inflate lives in src/decode/inflate")
    return faults


def own_header_faults(repo):
    faults = []
    for source in sorted((repo / "src").rglob("*.cpp")):
        header = source.with_suffix(".h")
        if not header.exists():
            continue
        want = f"{source.parent.name}/{header.name}"
        for line in source.read_text(errors="replace").splitlines():
            match = INCLUDE.match(line)
            if match:
                if match.group(1) != want:
                    faults.append(f"{source.relative_to(repo)}: its first include is "
                                  f"{match.group(1)}, not its own header {want}")
                break
    return faults


SENTINEL = re.compile(r"reinterpret_cast<HLOCAL>\(\s*static_cast<uintptr_t>\(\s*0x")
HOW_FOUND = re.compile(r"found by the fuzzer|fuzzer ?findings?|\bcrash-[0-9a-f]{6}",
                       re.IGNORECASE)
FOUND_NAMES = ("crash-", "finding-", "leak-", "oom-", "timeout-", "slow-unit-")


def test_faults(repo):
    faults = []
    for path in sorted((repo / "tests").rglob("*")):
        if path.suffix not in SOURCE_ENDINGS + (".py", ".sh"):
            continue
        text = path.read_text(errors="replace")
        where = path.relative_to(repo)
        if SENTINEL.search(text) and path.name != "spi_checks.h":
            faults.append(f"{where}: a slot sentinel of its own; spitest::Sentinel() is the one")
        if HOW_FOUND.search(text) and where != pathlib.Path("tests/tree/check_tree.py"):
            faults.append(f"{where}: a test named or introduced by how its fault was found")
    for path in sorted((repo / "fuzz" / "corpus").glob("*")):
        if path.name.startswith(FOUND_NAMES):
            faults.append(f"{path.relative_to(repo)}: a seed named for how it was found, "
                          f"not for what it holds")
    return faults


def map_section(readme):
    lines = readme.read_text().splitlines()
    start = next((i for i, line in enumerate(lines) if MAP_HEADING.match(line)), None)
    if start is None:
        return None
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")),
               len(lines))
    return lines[start + 1:end]


def units_of(folder):
    return {p.name.split(".")[0] for p in folder.iterdir() if p.is_file()}


def map_faults(repo):
    readme = repo / "README.md"
    section = map_section(readme)
    if section is None:
        return ["README.md: no section 'How it is built' with the map of the source tree"]
    faults = []
    folders = {p.name for p in (repo / "src").iterdir() if p.is_dir()}
    named = {name: set() for name in folders}
    current = None  # the src/ folder whose part of the map this line is in
    for line in section:
        stripped = line.lstrip()
        indent = len(line) - len(stripped)
        tokens = TOKEN.findall(line)
        if stripped.startswith("- ") and indent == 0:
            first = tokens[0] if tokens else ""
            match = re.fullmatch(r"src/([^/]+)/", first)
            current = match.group(1) if match else None
        elif not stripped.startswith("- ") and indent == 0 and stripped:
            current = None
        for token in tokens:
            token = token.rstrip(".,;:")
            if "/" in token:
                if token.startswith("build/") or "*" in token:
                    continue
                if not (repo / token).exists():
                    faults.append(f"README.md map: {token} does not exist")
                continue
            if current is None or not UNIT_NAME.match(token):
                continue
            stem = token.split(".")[0]
            looks_like_unit = "." in token or "_" in stem or re.search(r"\d", stem)
            folder = repo / "src" / current
            if stem in units_of(folder):
                named[current].add(stem)
            elif looks_like_unit:
                faults.append(f"README.md map: src/{current}/ has no {token}")
    listed = {m.group(1) for line in section
              for m in re.finditer(r"`src/([^/`]+)/`", line)}
    for folder in sorted(folders):
        if folder not in listed:
            faults.append(f"README.md map: src/{folder}/ is not named")
            continue
        for unit in sorted(units_of(repo / "src" / folder) - named[folder]):
            faults.append(f"README.md map: src/{folder}/{unit} is not named in its folder's part")
    return faults


GUARD = re.compile(r"^#ifndef (\w+)$", re.MULTILINE)
LINE_LIMIT = 100
CODE_FOLDERS = ("src", "standin", "tests", "tools", "fuzz")
CODE_ENDINGS = (".h", ".cpp", ".c", ".py", ".in")


def guard_faults(repo):
    faults = []
    for path in sorted((repo / "src").rglob("*")):
        if not path.name.endswith((".h", ".h.in")):
            continue
        relative = path.relative_to(repo / "src").as_posix()
        wanted = "TOLVA_" + re.sub(r"[/.]", "_", relative.removesuffix(".in")).upper()
        found = GUARD.search(path.read_text(encoding="utf-8"))
        if found is None or found.group(1) != wanted:
            faults.append("%s: include guard %s, not %s" %
                          (path.relative_to(repo), found and found.group(1), wanted))
    return faults


def line_faults(repo):
    faults = []
    for folder in CODE_FOLDERS:
        for path in sorted((repo / folder).rglob("*")):
            if path.suffix not in CODE_ENDINGS or "fixtures" in path.parts:
                continue
            if path.name.endswith(".rc.in"):
                continue  # resource strings are shown whole
            text = path.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.split("\n"), 1):
                if len(line.rstrip("\r")) > LINE_LIMIT:
                    faults.append("%s:%d: %d columns" %
                                  (path.relative_to(repo), number, len(line)))
    return faults


def main():
    repo = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = (include_faults(repo) + own_header_faults(repo) + guard_faults(repo) +
              line_faults(repo) + test_faults(repo) + map_faults(repo))
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("tree: the folders keep their includes, each unit includes its own header first "
          "under a guard of its path, lines keep within 100 columns, the tests keep one "
          "sentinel and behaviour names, and the README's map matches src/")
    return 0


if __name__ == "__main__":
    sys.exit(main())
