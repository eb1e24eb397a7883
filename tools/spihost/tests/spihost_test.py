#!/usr/bin/env python3
"""Tests of spihost.exe, the command-line plug-in host, run under Wine.

Each test runs the real program through scripts/wine-run with the plug-in
built beside it, and checks what a person sees: the listing of the sample
archive, its JSON form, extraction compared with Python's zipfile reading of
the same archive, `test` on good and damaged archives, and the rule that
extraction never writes outside its directory. Hostile archives are made
with zipfile at test time in a temporary directory.
"""
import argparse
import datetime
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import unicodedata
import zipfile
import zlib

ARGS = None  # paths given by CTest
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                        os.pardir, "tests", "fixtures")


def windows_path(path):
    """Wine's name for a Linux path: drive Z: is the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def pe_machine(path):
    """The machine field of a PE file's header: 0x014C i386, 0x8664 x86-64."""
    data = read_file(path)
    return struct.unpack_from("<H", data, struct.unpack_from("<I", data, 0x3C)[0] + 4)[0]


def classic_name(name, codepage="cp1252"):
    """A flagged UTF-8 name as list shows the classic exports' record: '/' between
    the parts, each character the code page lacks one '_'."""
    out = b""
    for c in listed_name(name):
        try:
            out += c.encode(codepage)
        except UnicodeEncodeError:
            out += b"_"
    return out


def listed_names(stdout):
    """The names of list's entry lines (the eighth column on)."""
    return [line.split(None, 7)[7] for line in stdout.splitlines()[2:-2]]


def spihost(*args, codepage=None, cwd=None, env=None):
    """Runs spihost.exe with the arguments; output as bytes."""
    command = [ARGS.wine_run]
    if codepage:
        command += ["--codepage", str(codepage)]
    command += [ARGS.spihost, *args]
    r = None
    for _ in range(2):
        r = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           stdin=subprocess.DEVNULL, cwd=cwd, timeout=120,
                           env=dict(os.environ, **(env or {})))
        # spihost never exits 1 without saying why on stderr, but a 64-bit
        # Wine client that loses its server on a loaded machine does: such a
        # run says nothing of spihost, and is made once more.
        if r.returncode != 1 or r.stderr:
            break
    return r


def summary_line(stdout):
    """The last line of a command's output: test's and extract's summary."""
    lines = stdout.splitlines()
    return lines[-1] if lines else b""


def shown_name(zip_name):
    """An entry name as extract and test show it: '/' between the parts."""
    return zip_name.replace("\\", "/")


def written_names(stdout, encoding="utf-8"):
    """The entry names of extract's lines ("  inflating: NAME"), in order."""
    return [line.split(b": ", 1)[1].decode(encoding) for line in stdout.splitlines()
            if line.startswith(b" ") and b": " in line]




def listed_name(zip_name, backslash=False):
    """An entry name as list shows it: '/' between the parts, or with
    --backslash the record's '\\'."""
    return zip_name.replace("/", "\\") if backslash else zip_name.replace("\\", "/")


def files_under(top):
    """Every file and directory below top, as paths relative to it."""
    found = set()
    for dirpath, dirnames, filenames in os.walk(top):
        for name in dirnames + filenames:
            found.add(os.path.relpath(os.path.join(dirpath, name), top))
    return found


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def write_zip(path, entries):
    """A ZIP file of (name, data, method) entries, names kept as given."""
    with zipfile.ZipFile(path, "w") as z:
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 5, 6, 7, 8, 10))
            info.compress_type = method
            z.writestr(info, data)


def write_zip_with_raw_names(path, entries):
    """A ZIP file of (name bytes, data) stored entries, the names' bytes as
    given and no UTF-8 flag: zipfile would write non-ASCII names as UTF-8, so
    ASCII stand-ins of the same length are replaced afterwards."""
    stand_ins = [(b"%03d" % i).ljust(len(name), b"#") for i, (name, _) in enumerate(entries)]
    write_zip(path, [(s.decode(), data, zipfile.ZIP_STORED)
                     for s, (_, data) in zip(stand_ins, entries)])
    archive = read_file(path)
    for stand_in, (name, _) in zip(stand_ins, entries):
        archive = archive.replace(stand_in, name)
    write_file(path, archive)


def patch_crc(path, entry_index, new_crc):
    """Overwrites one entry's CRC-32 in its local and its central header."""
    with zipfile.ZipFile(path) as z:
        info = z.infolist()[entry_index]
    data = bytearray(read_file(path))
    struct.pack_into("<I", data, info.header_offset + 14, new_crc)
    central = data.find(b"PK\x01\x02")
    for _ in range(entry_index):
        central = data.find(b"PK\x01\x02", central + 4)
    struct.pack_into("<I", data, central + 16, new_crc)
    write_file(path, bytes(data))


def set_flags_and_method(path, entry_index, flags=None, method=None):
    """Sets one entry's general purpose flags and/or method in both its local
    and its central header."""
    with zipfile.ZipFile(path) as z:
        info = z.infolist()[entry_index]
    data = bytearray(read_file(path))
    central = data.find(b"PK\x01\x02")
    for _ in range(entry_index):
        central = data.find(b"PK\x01\x02", central + 4)
    for header, at in ((info.header_offset, 6), (central, 8)):
        if flags is not None:
            struct.pack_into("<H", data, header + at, flags)
        if method is not None:
            struct.pack_into("<H", data, header + at + 2, method)
    write_file(path, bytes(data))


def write_zstd_zip(path, name, frame, contents):
    """An archive of one Zstandard entry (method 93, which zipfile does not
    write): the frame stored, then its headers' method, CRC-32 and size made
    the contents'."""
    write_zip(path, [(name, frame, zipfile.ZIP_STORED)])
    set_flags_and_method(path, 0, method=93)
    patch_crc(path, 0, zlib.crc32(contents))
    data = bytearray(read_file(path))
    struct.pack_into("<I", data, 22, len(contents))
    central = data.find(b"PK\x01\x02")
    struct.pack_into("<I", data, central + 24, len(contents))
    write_file(path, bytes(data))


def damage_deflate_stream(path, entry_index):
    """Makes one deflated entry's data an invalid deflate block (type 3)."""
    with zipfile.ZipFile(path) as z:
        info = z.infolist()[entry_index]
    data = bytearray(read_file(path))
    name_length, extra_length = struct.unpack_from("<HH", data, info.header_offset + 26)
    start = info.header_offset + 30 + name_length + extra_length
    data[start] = 0x07  # final block, reserved block type: zlib's "invalid block type"
    write_file(path, bytes(data))


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="spihost-test-")
        self.tmp = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()


class InformationAndHelp(TempDirTest):
    def test_info_shows_the_four_strings_labelled(self):
        r = spihost("info")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        # the plug-in beside spihost, named by its Windows path
        self.assertEqual(lines[0], "plug-in:     " + windows_path(ARGS.plugin))
        self.assertEqual(lines[1], "api:         00AM")
        self.assertRegex(
            lines[2], r"^about:       ZIP extract library ver\d+\.\d+ by the tolva developers$")
        # The patterns name *.zip (and, in later plug-ins, *.cbz); the
        # description names the same patterns.
        self.assertRegex(lines[3], r"^patterns:    \*\.zip(;\*\.cbz)?$")
        self.assertEqual(lines[4], "description: ZIP file(%s)" % lines[3].split()[1])

    def test_version_names_spihost_and_the_plugin(self):
        r = spihost("--version")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        self.assertRegex(lines[0], r"^spihost \d+\.\d+\.\d+$")
        self.assertEqual(len(lines), 2)
        self.assertRegex(lines[1], r"^plug-in %s: ZIP extract library ver\d+\.\d+ by the tolva "
                                   r"developers$" % re.escape(windows_path(ARGS.plugin)))
        # without a plug-in that loads, spihost's own version still stands
        r = spihost("--version", "--plugin", "Z:\\no\\such.spi")
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertEqual(r.stdout.decode(), lines[0] + "\n")

    def test_a_plugin_that_cannot_be_loaded_is_explained(self):
        text = os.path.join(self.tmp, "text.spi")
        write_file(text, b"not a program at all\n" * 10)
        other = os.path.join(self.tmp, "other.spi")
        stub = bytearray(read_file(ARGS.stub_plugin))
        pe = struct.unpack_from("<I", stub, 0x3C)[0]
        ours = struct.unpack_from("<H", stub, pe + 4)[0]
        # the machine field: the other width's
        struct.pack_into("<H", stub, pe + 4, 0x014C if ours == 0x8664 else 0x8664)
        write_file(other, bytes(stub))
        mismatch = (b": a 32-bit plug-in, which spihost.exe loads; this spihost is 64-bit"
                    if ours == 0x8664 else
                    b": a 64-bit plug-in, which spihost64.exe loads; this spihost is 32-bit")
        other_suffix = ".spi" if ours == 0x8664 else ".sph"
        cases = [
            (os.path.join(self.tmp, "missing.spi"), b": no such file or directory"),
            # a plug-in of the other width named by its suffix, not there
            (os.path.join(self.tmp, "missing" + other_suffix),
             b": no such file or directory, Windows error 2; a %s plug-in is for %s, this "
             b"spihost is %d-bit\n" % (other_suffix.encode(),
                                       b"spihost.exe" if ours == 0x8664 else b"spihost64.exe",
                                       64 if ours == 0x8664 else 32)),
            (text, b": not a DLL (no Windows program header)"),
            (other, mismatch),
        ]
        for path, reason in cases:
            with self.subTest(path=os.path.basename(path)):
                r = spihost("info", "--plugin", windows_path(path))
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(b"spihost: cannot load the plug-in " + windows_path(path).encode() +
                              reason, r.stderr)
        r = spihost("--plugin", windows_path(ARGS.plugin), "info")
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_spihost_drives_a_plugin_of_its_own_width_by_default(self):
        # 32-bit spihost.exe with tolva.spi, 64-bit spihost.exe with tolva.sph
        machine = pe_machine(ARGS.spihost)
        self.assertEqual(machine, pe_machine(ARGS.plugin))
        self.assertEqual(os.path.splitext(ARGS.plugin)[1],
                         {0x014C: ".spi", 0x8664: ".sph"}[machine])
        self.assertEqual(os.path.dirname(ARGS.plugin), os.path.dirname(ARGS.spihost))
        r = spihost("test", windows_path(ARGS.sample))
        self.assertEqual((r.returncode, r.stdout.splitlines()[-1]),
                         (0, b"7 entries tested, 0 failed"), r.stderr)

    def test_without_a_plugin_beside_it_spihost_says_how_to_name_one(self):
        # a copy of spihost alone in a folder: it knows no other place to look
        alone = os.path.join(self.tmp, "spihost.exe")
        write_file(alone, read_file(ARGS.spihost))
        own = os.path.basename(ARGS.plugin)
        r = subprocess.run([ARGS.wine_run, alone, "list", windows_path(ARGS.sample)],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           stdin=subprocess.DEVNULL, timeout=120)
        self.assertEqual((r.returncode, r.stdout), (2, b""))
        self.assertEqual(r.stderr.decode(), "spihost: no plug-in: there is no %s beside "
                         "spihost; --plugin PATH names one\n" % windows_path(
                             os.path.join(self.tmp, own)))
        r = subprocess.run([ARGS.wine_run, alone, "--plugin", windows_path(ARGS.plugin), "list",
                            windows_path(ARGS.sample)], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_help_globally_and_per_command(self):
        r = spihost("--help")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"--codepage CP", r.stdout)
        self.assertIn(b"--ansi ", r.stdout)
        self.assertIn(b"--memory ", r.stdout)
        for command in ("info", "check", "list", "extract", "test"):
            self.assertIn(b"  " + command.encode() + b" ", r.stdout)
            r_command = spihost(command, "--help")
            self.assertEqual(r_command.returncode, 0, command)
            usage = r_command.stdout.splitlines()[0]
            self.assertTrue(usage.startswith(b"usage: spihost [--plugin PATH] [--codepage CP] "
                                             b"[--ansi] [--memory] " + command.encode()), usage)
            self.assertFalse(usage.endswith(b" "), usage)
            self.assertIn(b"--codepage", r_command.stdout.split(b"\n", 1)[1])
        self.assertIn(b"JSON Lines", spihost("list", "--help").stdout)

    def test_usage_errors_say_what_is_wrong(self):
        cases = [
            (["frobnicate"], b"unknown command 'frobnicate'"),
            (["check"], b"check: missing argument"),
            (["info", "x"], b"info: unexpected argument x"),
            (["list", "--bogus"], b"list: unknown option --bogus"),
            (["extract", "a.zip", "-d"], b"extract: -d needs a directory"),
            (["extract", "a.zip", "-x"], b"extract: -x needs a pattern"),
            (["extract", "a.zip", "-p", "-d", "out"], b"-d has no use with it"),
            (["test", "a.zip", "-o"], b"test: unknown option -o"),
            (["config", "2"], b"config: '2' is neither 0 (About box) nor 1 (settings)"),
            (["config", "0", "1"], b"config: unexpected argument 1"),
            (["--plugin=", "info"], b"spihost: --plugin: an empty path names no file"),
            ([], b"usage: spihost"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = spihost(*args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(message, r.stderr + r.stdout)

    def test_codepage_is_checked_against_the_one_running(self):
        r = spihost("list", "--codepage", "932", windows_path(ARGS.sample))
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn(b"spihost: --codepage 932: the ANSI code page here is 1252", r.stderr)
        r = spihost("list", windows_path(ARGS.sample), "--codepage=1252")
        self.assertEqual(r.returncode, 0, r.stderr)


class Listing(TempDirTest):
    def test_list_of_the_sample(self):
        r = spihost("list", windows_path(ARGS.sample))
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        rule = ("-------- ---------- ----------  -------------------  -------- ----------  ----")
        self.assertEqual(lines[0], "Method     Compsize   Filesize  Date       Time      "
                                   "CRC-32     Position  Name")
        self.assertEqual(lines[1], rule)
        expected = [
            "Stored            0          0  2024-03-01 12:00:00  00000000          0  docs/",
            "Deflate         175        274  2024-03-01 12:34:56  1d281b0c         35  "
            "docs/readme.txt",
            "Deflate          99        127  2024-02-29 23:59:58  17932a56        296  "
            "docs/notes/todo.txt",
            "Stored          463        463  2024-01-15 06:07:08  d42f98ff        640  "
            "images/gradient.png",
        ]
        for line in expected:
            self.assertIn(line, lines)
        self.assertEqual(lines[-2], rule)
        self.assertEqual(lines[-1].split(), ["858", "1004", "7", "entries"])
        self.assertEqual(len(lines), 2 + 7 + 2)
        # --backslash: the names as the records hold them
        r = spihost("list", "--backslash", windows_path(ARGS.sample))
        self.assertEqual(r.stdout.decode().splitlines()[2:-2],
                         [l[:72] + l[72:].replace("/", "\\") for l in lines[2:-2]])

    def test_an_archive_held_in_memory_lists_and_tests_as_its_file(self):
        for command in (["list", "--json"], ["test"]):
            with self.subTest(command=command[0]):
                from_file = spihost(*command, windows_path(ARGS.sample))
                in_memory = spihost(*command, windows_path(ARGS.sample), "--memory")
                self.assertEqual(from_file.returncode, 0, from_file.stderr)
                self.assertEqual((in_memory.returncode, in_memory.stdout, in_memory.stderr),
                                 (0, from_file.stdout, b""))

    def test_comment_comes_first_and_a_date_without_moment_is_a_dash(self):
        archive = os.path.join(self.tmp, "comment.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.comment = "Photos of the trip\r\nsecond line \u00e9\r\n".encode()
            z.writestr(zipfile.ZipInfo("a.txt", date_time=(2024, 2, 30, 12, 0, 0)), b"a")
            z.writestr(zipfile.ZipInfo("b.txt", date_time=(2024, 2, 29, 12, 0, 0)), b"b")
        r = spihost("list", windows_path(archive))
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        self.assertEqual(lines[:3], ["Photos of the trip", "second line \u00e9", ""])
        # no time after the dash: the next column is the CRC-32
        self.assertEqual(lines[5].split()[3:5], ["-", "%08x" % zlib.crc32(b"a")])
        self.assertEqual(lines[6].split()[3:5], ["2024-02-29", "12:00:00"])
        # JSON Lines hold entries only
        r = spihost("list", "--json", windows_path(archive))
        self.assertEqual([json.loads(l)["timestamp"] for l in r.stdout.decode().splitlines()][0], 0)

    def test_list_needs_an_archive(self):
        r = spihost("list")
        self.assertEqual((r.returncode, r.stdout), (2, b""))
        self.assertEqual(r.stderr, b"spihost: list: missing argument (see spihost list --help)\n")

    def test_patterns_select_what_is_listed(self):
        sample = windows_path(ARGS.sample)
        r = spihost("list", sample, "docs/*", "-x", "*.txt")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(listed_names(r.stdout.decode()), ["docs/", "docs/notes/"])
        self.assertEqual(r.stdout.decode().splitlines()[-1].split(), ["0", "0", "2", "entries"])
        r = spihost("list", "--json", sample, "src")
        self.assertEqual([json.loads(l)["filename"] for l in r.stdout.decode().splitlines()],
                         ["", "hello.c"])
        r = spihost("list", sample, "src", "*.exe")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(r.stderr, b"spihost: list: *.exe: no such entry in the archive\n")
        self.assertEqual(len(listed_names(r.stdout.decode())), 2)

    def test_json_lines_parse_and_match_the_list_and_zipfile(self):
        listing = spihost("list", windows_path(ARGS.sample)).stdout.decode().splitlines()[2:-2]
        r = spihost("list", "--json", windows_path(ARGS.sample))
        self.assertEqual(r.returncode, 0, r.stderr)
        records = [json.loads(line) for line in r.stdout.decode().splitlines()]
        with zipfile.ZipFile(ARGS.sample) as z:
            infos = z.infolist()
        self.assertEqual(len(records), len(infos))
        self.assertEqual(len(records), len(listing))
        for record, info, line in zip(records, infos, listing):
            with self.subTest(entry=info.filename):
                self.assertEqual(list(record), ["method", "position", "compsize", "filesize",
                                                "timestamp", "path", "filename", "crc"])
                when = datetime.datetime.fromtimestamp(record["timestamp"],
                                                       datetime.timezone.utc)
                self.assertEqual(when.timetuple()[:6], info.date_time)
                self.assertEqual(record["path"] + record["filename"],
                                 listed_name(info.filename))
                self.assertEqual(record["method"],
                                 {zipfile.ZIP_STORED: "Stored",
                                  zipfile.ZIP_DEFLATED: "Deflate"}[info.compress_type])
                self.assertEqual((record["position"], record["compsize"], record["filesize"],
                                  record["crc"]),
                                 (info.header_offset, info.compress_size, info.file_size,
                                  info.CRC))
                self.assertEqual(line.split(), [
                    record["method"], str(record["compsize"]), str(record["filesize"]),
                    when.strftime("%Y-%m-%d"), when.strftime("%H:%M:%S"),
                    "%08x" % record["crc"], str(record["position"]),
                    record["path"] + record["filename"]])

    def test_names_are_shown_as_their_bytes_and_escaped_in_json(self):
        # Through the classic exports, bytes of the ANSI code page pass
        # unconverted.
        raw_names = [b"caf\xe9 \"menu\".txt", b"tab\there/ctl\x01.txt", b"back\\slash/x.txt"]
        archive = os.path.join(self.tmp, "names.zip")
        write_zip_with_raw_names(archive, [(n, b"x") for n in raw_names])
        r = spihost("list", "--ansi", windows_path(archive))
        self.assertEqual(r.returncode, 0, r.stderr)
        for name in raw_names:
            self.assertIn(name.replace(b"\\", b"/"), r.stdout)
        r = spihost("--ansi", "list", "--json", windows_path(archive))
        self.assertIn(b'"filename":"caf\\u00e9 \\"menu\\".txt"', r.stdout)
        self.assertIn(b'"path":"tab\\u0009here/"', r.stdout)
        records = [json.loads(line) for line in r.stdout.decode("ascii").splitlines()]
        for record, name in zip(records, raw_names):
            self.assertEqual((record["path"] + record["filename"]).encode("latin-1"),
                             name.replace(b"\\", b"/"))
        # --backslash: the record's own separators, in the table and in JSON
        r = spihost("--ansi", "list", "--json", "--backslash", windows_path(archive))
        self.assertIn(b'"path":"tab\\u0009here\\\\"', r.stdout)
        r = spihost("--ansi", "list", "--backslash", windows_path(archive))
        for name in raw_names:
            self.assertIn(name.replace(b"/", b"\\"), r.stdout)

    def test_methods_are_listed_by_name_or_by_number(self):
        # The record's field where the plug-in names the method, the number
        # from the local header where it does not; JSON gives the field.
        archive = os.path.join(self.tmp, "methods.zip")
        write_zip(archive, [("packed.txt", b"bzip2 data\n" * 20, zipfile.ZIP_BZIP2),
                            ("sound.wv", b"not really WavPack\n", zipfile.ZIP_STORED)])
        set_flags_and_method(archive, 1, method=97)
        r = spihost("list", windows_path(archive))
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual([lines[2].split()[0], lines[3].split()[0]], [b"BZip2", b"m97"])
        r = spihost("list", "--json", windows_path(archive))
        self.assertEqual([json.loads(line)["method"] for line in r.stdout.splitlines()],
                         ["BZip2", ""])

    def test_failures_to_read_the_archive_are_said_in_words(self):
        not_zip = os.path.join(self.tmp, "notes.txt")
        write_file(not_zip, b"just some text, no end record\n" * 4)
        directory = os.path.join(self.tmp, "folder.zip")
        os.mkdir(directory)
        cases = [
            ("missing.zip", b"cannot open the archive file (result 6): "
                            b"no such file or directory, Windows error 2"),
            ("folder.zip", b"cannot open the archive file (result 6): it is a directory"),
            ("notes.txt", b"not a ZIP archive (no end record; result 3)"),
        ]
        for name, message in cases:
            for command in ("list", "test", "extract"):
                with self.subTest(name=name, command=command):
                    # the path as typed, relative, is the one in the message
                    r = spihost(command, name, cwd=self.tmp)
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertEqual(r.stderr, b"spihost: " + command.encode() + b": " +
                                     name.encode() + b": " + message + b"\n")
        self.assertEqual(files_under(self.tmp), {"notes.txt", "folder.zip"})


class UnicodeNames(TempDirTest):
    """Names zipfile flags as UTF-8 (bit 11), in the Western (1252) prefix:
    through the W exports every character arrives; --ansi gives what the
    classic exports give, each character code page 1252 lacks as '_'."""

    NAMES = ["caf\u00e9/", "caf\u00e9/\u65e5\u672c\u8a9e.txt",
             "\u5199\u771f/\U0001f600 smile.png", "plain.txt"]

    def archive(self):
        path = os.path.join(self.tmp, "unicode.zip")
        write_zip(path, [(n, b"" if n.endswith("/") else n.encode() * 3, zipfile.ZIP_DEFLATED)
                         for n in self.NAMES])
        return path

    def test_names_are_listed_with_their_characters_and_classic_with_ansi(self):
        archive = self.archive()
        r = spihost("list", windows_path(archive))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(listed_names(r.stdout), [listed_name(n).encode() for n in self.NAMES])
        r = spihost("list", "--json", windows_path(archive))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn('"filename":"\u65e5\u672c\u8a9e.txt"'.encode(), r.stdout)  # UTF-8, unescaped
        records = [json.loads(line) for line in r.stdout.decode().splitlines()]
        self.assertEqual([rec["path"] + rec["filename"] for rec in records],
                         [listed_name(n) for n in self.NAMES])
        r = spihost("--ansi", "list", windows_path(archive))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(listed_names(r.stdout), [classic_name(n) for n in self.NAMES])
        r = spihost("list", "--json", windows_path(archive), "--ansi")
        records = [json.loads(line) for line in r.stdout.decode("ascii").splitlines()]
        self.assertEqual([(rec["path"] + rec["filename"]).encode("latin-1") for rec in records],
                         [classic_name(n) for n in self.NAMES])

    def test_mac_names_are_listed_as_typed_in_either_code_page(self):
        # As macOS writes them: UTF-8 decomposed, no flag bit 11, from Unix
        # (zipfile on Linux records host 3).
        typed = ["\u5199\u771f/\u304c\u305e\u3046.png", "Caf\u00e9.txt"]
        archive = os.path.join(self.tmp, "mac.zip")
        write_zip_with_raw_names(archive, [(unicodedata.normalize("NFD", n).encode(), b"x")
                                           for n in typed])
        for codepage in (None, 932):
            with self.subTest(codepage=codepage):
                r = spihost("list", windows_path(archive), codepage=codepage)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(listed_names(r.stdout), [listed_name(n).encode() for n in typed])
                r = spihost("list", "--json", windows_path(archive), codepage=codepage)
                records = [json.loads(line) for line in r.stdout.decode().splitlines()]
                self.assertEqual([rec["path"] + rec["filename"] for rec in records],
                                 [listed_name(n) for n in typed])
        r = spihost("--ansi", "list", windows_path(archive), codepage=932)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(listed_names(r.stdout), [classic_name(n, "cp932") for n in typed])

    def test_names_are_extracted_and_selected_with_their_characters(self):
        archive = self.archive()
        cases = [
            ([], self.NAMES),
            (["--ansi"], [classic_name(n).decode("cp1252").replace("\\", "/")
                          for n in self.NAMES]),
        ]
        for options, names in cases:
            with self.subTest(options=options):
                out = os.path.join(self.tmp, "out" + "".join(options))
                r = spihost("extract", *options, windows_path(archive), "-d", windows_path(out))
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertEqual(written_names(r.stdout, "cp1252" if options else "utf-8"),
                                 names)
                self.assertEqual(files_under(out), {"caf\u00e9"} | {
                    os.path.normpath(n) for n in names} | {os.path.dirname(names[2])})
                self.assertEqual(read_file(os.path.join(out, names[2])),
                                 self.NAMES[2].encode() * 3)
        # a pattern of characters code page 1252 lacks, and '?' for one
        # character outside the Basic Multilingual Plane
        r = spihost("test", windows_path(archive), "\u5199\u771f/? smile.*", "*\u672c*")
        self.assertEqual((r.returncode, summary_line(r.stdout)),
                         (0, b"2 entries tested, 0 failed"), r.stderr)

    def test_hostile_unicode_names_are_refused(self):
        archive = os.path.join(self.tmp, "evil.zip")
        hostile = [
            ("\u65e5/../../\u672c.txt", "parent directory (..) in the path"),
            ("C:\\\u5199\u771f.txt", "drive letter"),
            ("\u5199\u771f.txt:stream", "':' is not allowed in a Windows file name"),
            ("\u5199/CON.\u771f", "a device name"),
            ("/\u5199\u771f.txt", "absolute path"),
        ]
        write_zip(archive, [(n, b"must not be written\n", zipfile.ZIP_STORED)
                            for n, _ in hostile] + [("\u5199/ok.txt", b"ok\n", zipfile.ZIP_STORED)])
        out = os.path.join(self.tmp, "out")
        r = spihost("extract", windows_path(archive), "-d", windows_path(out))
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(r.stderr.decode().splitlines(),
                         ["spihost: extract: %s: refused: %s" % (shown_name(n), why)
                          for n, why in hostile])
        self.assertEqual(files_under(self.tmp), {"evil.zip", "out", "out/\u5199",
                                                 "out/\u5199/ok.txt"})


class CauseNamingMessages(TempDirTest):
    """Messages that name what is wrong with an archive, not its symptoms."""

    def two_entries(self, name):
        path = os.path.join(self.tmp, name)
        write_zip(path, [("a.txt", b"a" * 100, zipfile.ZIP_DEFLATED),
                         ("b.txt", b"b" * 100, zipfile.ZIP_DEFLATED)])
        return path

    def patch_end_record(self, path, offset, fmt, *values):
        data = bytearray(read_file(path))
        struct.pack_into(fmt, data, data.rfind(b"PK\x05\x06") + offset, *values)
        write_file(path, bytes(data))

    def test_a_part_of_a_split_archive_is_named_once(self):
        # the last part of a set, as zip -s writes it: disk 2, directory on disk 2
        archive = self.two_entries("split.zip")
        self.patch_end_record(archive, 4, "<HH", 2, 2)
        message = ("spihost: %%s: %s: split archive (part 3 of a set): tolva reads single-file "
                   "archives only\n" % windows_path(archive))
        for command, status in (("test", 2), ("extract", 2), ("list", 1)):
            with self.subTest(command=command):
                r = spihost(command, windows_path(archive), "-d" if command == "extract" else
                            "--", *([windows_path(self.tmp)] if command == "extract" else []))
                self.assertEqual((r.returncode, r.stderr.decode()), (status, message % command))
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "a.txt")))

    def test_a_directory_that_does_not_add_up_is_a_warning_and_exit_1(self):
        cases = [
            # the end record's directory size, far larger than the file
            ("size", 12, "<I", 0x7FFF, "its end record counts 2 entries, the plug-in listed 0; "
             "its end record gives the directory 32767 bytes, more than the %d before the end "
             "record"),
            # its count: 5 entries, two there
            ("count", 8, "<HH", 5, 5, "its end record counts 5 entries, the plug-in listed 2"),
        ]
        for name, offset, fmt, *values, doubt in cases:
            with self.subTest(damage=name):
                archive = self.two_entries(name + ".zip")
                before = read_file(archive).rfind(b"PK\x05\x06")
                self.patch_end_record(archive, offset, fmt, *values)
                if "%d" in doubt:
                    doubt = doubt % before
                for command in ("list", "test"):
                    r = spihost(command, windows_path(archive))
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertEqual(r.stderr.decode(), "spihost: %s: warning: %s: the directory "
                                     "does not add up: %s\n" % (command, windows_path(archive),
                                                                doubt))

    def test_a_name_typed_whole_that_the_records_cut_is_named_as_listed(self):
        long_name = "d/" + "n" * 250 + ".txt"
        archive = os.path.join(self.tmp, "long.zip")
        write_zip(archive, [(long_name, b"x", zipfile.ZIP_STORED)])
        for options, units in (([], "199 UTF-16 units"), (["--ansi"], "199 bytes")):
            with self.subTest(options=options):
                listed = spihost("list", "--json", windows_path(archive), *options)
                self.assertEqual(listed.returncode, 0, listed.stderr)
                record = json.loads(listed.stdout.decode().splitlines()[0])
                r = spihost("test", windows_path(archive), long_name, *options)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stderr.decode(), "spihost: test: %s: longer than the plug-in's "
                                 "records keep (%s of a path and of a file name); it is listed "
                                 "cut, as %s\n" % (long_name, units,
                                                    record["path"] + record["filename"]))


class Check(TempDirTest):
    def test_check_answers_through_handle_and_pointer(self):
        empty = os.path.join(self.tmp, "empty.zip")
        zipfile.ZipFile(empty, "w").close()  # only an end record: 50 4B 05 06
        text = os.path.join(self.tmp, "text.txt")
        write_file(text, b"PK")  # shorter than a signature
        cases = [(ARGS.sample, 0, b"supported\n"), (empty, 1, b"not supported\n"),
                 (text, 1, b"not supported\n")]
        for path, status, output in cases:
            with self.subTest(path=os.path.basename(path)):
                r = spihost("check", windows_path(path))
                self.assertEqual((r.returncode, r.stdout, r.stderr), (status, output, b""))

    def test_check_of_a_missing_file_fails(self):
        r = spihost("check", windows_path(os.path.join(self.tmp, "none.zip")))
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn(b"cannot open " + windows_path(os.path.join(self.tmp, "none.zip")).encode() +
                      b" (no such file or directory, Windows error 2)", r.stderr)


class Extraction(TempDirTest):
    def extract(self, *args, out=None):
        out = out or os.path.join(self.tmp, "out")
        return spihost("extract", windows_path(ARGS.sample), *args, "-d", windows_path(out))

    def test_extract_round_trips_against_zipfile_with_a_line_per_entry(self):
        # Read from the file or from memory; written by spihost, or by the
        # plug-in itself into each folder; through the W or the classic exports.
        ways = [(), ("--memory",), ("--via-plugin",), ("--memory", "--via-plugin", "--ansi")]
        for n, way in enumerate(ways):
            with self.subTest(way=way):
                out = os.path.join(self.tmp, "out%d" % n)  # made by extract; its parent exists
                r = self.extract(*way, out=out)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertEqual(r.stdout.decode().splitlines(), [
                    "   creating: docs/", "  inflating: docs/readme.txt",
                    "   creating: docs/notes/", "  inflating: docs/notes/todo.txt",
                    "   creating: src/", "  inflating: src/hello.c",
                    " extracting: images/gradient.png", "7 entries extracted"])
                self.assert_extracted_as_zipfile_reads(out)
        r = self.extract("-q", out=os.path.join(self.tmp, "quiet"))
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"7 entries extracted\n", b""))

    def assert_extracted_as_zipfile_reads(self, out):
        with zipfile.ZipFile(ARGS.sample) as z:
            expected = {os.path.normpath(i.filename) for i in z.infolist()}
            expected.add("images")
            self.assertEqual(files_under(out), expected)
            for info in z.infolist():
                with self.subTest(entry=info.filename):
                    path = os.path.join(out, info.filename)
                    if not info.is_dir():
                        self.assertEqual(read_file(path), z.read(info))
                    # the DOS time is the writer's local time
                    self.assertEqual(os.stat(path).st_mtime,
                                     time.mktime(info.date_time + (0, 0, -1)))

    def test_patterns_select_and_exclude_entries(self):
        cases = [
            (["docs/notes/todo.txt", "src\\hello.c"], ["docs/notes/todo.txt", "src/hello.c"]),
            (["*.txt"], ["docs/readme.txt", "docs/notes/todo.txt"]),
            (["docs"], ["docs/", "docs/readme.txt", "docs/notes/", "docs/notes/todo.txt"]),
            (["docs\\notes/"], ["docs/notes/", "docs/notes/todo.txt"]),
            (["src/hello.?", "images/*.pn[a-h]"], ["src/hello.c", "images/gradient.png"]),
            (["[!d]*"], ["src/", "src/hello.c", "images/gradient.png"]),
            (["*", "-x", "docs", "-x", "*.png"], ["src/", "src/hello.c"]),
            (["-x", "*/*.*"], ["docs/", "docs/notes/", "src/"]),
        ]
        for n, (args, names) in enumerate(cases):
            with self.subTest(args=args):
                r = self.extract(*args, out=os.path.join(self.tmp, "out%d" % n))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(written_names(r.stdout), names)

    def test_a_pattern_that_selects_nothing_fails_and_the_rest_is_extracted(self):
        r = self.extract("src/hello.c", "no/such.txt", "*.exe")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(r.stderr.decode().splitlines(), [
            "spihost: extract: no/such.txt: no such entry in the archive",
            "spihost: extract: *.exe: no such entry in the archive"])
        self.assertEqual(files_under(os.path.join(self.tmp, "out")), {"src", "src/hello.c"})

    def test_existing_files_are_reported_skipped_or_overwritten(self):
        out = os.path.join(self.tmp, "out")
        self.assertEqual(self.extract("src", out=out).returncode, 0)
        hello = os.path.join(out, "src", "hello.c")
        write_file(hello, b"changed by the user\n")
        r = self.extract("src", "docs/readme.txt", out=out)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(r.stderr.decode(), "spihost: extract: src/hello.c: %s exists, left "
                         "in place (-o overwrites it)\n" % (windows_path(out) + "/src/hello.c"))
        self.assertEqual(r.stdout.decode().splitlines()[-1],
                         "2 of 3 entries extracted, 1 left in place")
        self.assertEqual(read_file(hello), b"changed by the user\n")
        for n in ("-n", "-qn", "-nq"):
            with self.subTest(option=n):
                r = self.extract("src", n, out=out)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertEqual(r.stdout.decode().splitlines(),
                                 ([] if "q" in n else ["   creating: src/"]) +
                                 ["1 of 2 entries extracted, 1 left in place"])
                self.assertEqual(read_file(hello), b"changed by the user\n")
        for both in (["-o", "-n"], ["-on"], ["-n", "-qo"]):
            with self.subTest(options=both):
                r = self.extract("src", *both, out=out)
                self.assertEqual((r.returncode, r.stdout), (2, b""))
                self.assertEqual(r.stderr, b"spihost: extract: -o and -n contradict each other "
                                 b"(-o overwrites existing files, -n leaves them in place) "
                                 b"(see spihost extract --help)\n")
        r = self.extract("src", "-qo", out=out)
        self.assertEqual((r.returncode, r.stderr, r.stdout), (0, b"", b"2 entries extracted\n"))
        with zipfile.ZipFile(ARGS.sample) as z:
            self.assertEqual(read_file(hello), z.read("src/hello.c"))

    def test_a_tree_archived_from_its_top_names_the_destination_first(self):
        # bsdtar's and some zip tools' first entry, "./", is DIR itself
        archive = os.path.join(self.tmp, "top.zip")
        write_zip(archive, [("./", b"", zipfile.ZIP_STORED), ("./a/x.txt", b"x", 0),
                            ("b.txt", b"b", 0)])
        out = os.path.join(self.tmp, "out")
        r = spihost("extract", windows_path(archive), "-d", windows_path(out))
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(r.stdout.decode().splitlines(), [
            " extracting: ./a/x.txt", " extracting: b.txt", "3 entries extracted"])
        self.assertEqual(files_under(out), {"a", "a/x.txt", "b.txt"})

    def test_j_writes_every_file_straight_into_the_directory(self):
        out = os.path.join(self.tmp, "out")
        r = self.extract("-j", "docs", "src/hello.c", out=out)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(r.stdout.decode().splitlines(), [
            "  inflating: readme.txt", "  inflating: todo.txt", "  inflating: hello.c",
            "5 entries extracted"])
        self.assertEqual(files_under(out), {"readme.txt", "todo.txt", "hello.c"})
        with zipfile.ZipFile(ARGS.sample) as z:
            self.assertEqual(read_file(os.path.join(out, "todo.txt")),
                             z.read("docs/notes/todo.txt"))
        # combined with others, and a name that ends up twice is left in place
        archive = os.path.join(self.tmp, "twice.zip")
        write_zip(archive, [("a/same.txt", b"first", 0), ("b/same.txt", b"second", 0)])
        r = spihost("extract", windows_path(archive), "-qjd", windows_path(out))
        self.assertEqual((r.returncode, r.stdout), (1, b"1 of 2 entries extracted, "
                                                       b"1 left in place\n"))
        self.assertIn(b"b/same.txt: ", r.stderr)
        self.assertEqual(read_file(os.path.join(out, "same.txt")), b"first")

    def test_p_writes_only_the_bytes_to_stdout(self):
        r = spihost("extract", "-p", windows_path(ARGS.sample), "docs", cwd=self.tmp)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        with zipfile.ZipFile(ARGS.sample) as z:
            self.assertEqual(r.stdout, z.read("docs/readme.txt") + z.read("docs/notes/todo.txt"))
        self.assertEqual(files_under(self.tmp), set())

    def test_the_directory_must_be_one_or_be_makeable_in_one(self):
        a_file = os.path.join(self.tmp, "a file")
        write_file(a_file, b"")
        cases = [
            ("", b"-d needs a directory, not an empty string"),
            (windows_path(a_file), windows_path(a_file).encode() +
             b": not a directory (it is a file)"),
            (windows_path(os.path.join(self.tmp, "no", "such")),
             windows_path(os.path.join(self.tmp, "no", "such")).encode() +
             b": cannot make it, its parent directory does not exist"),
        ]
        for directory, message in cases:
            with self.subTest(directory=directory):
                r = spihost("extract", windows_path(ARGS.sample), "-d", directory, cwd=self.tmp)
                self.assertEqual((r.returncode, r.stdout), (2, b""))
                self.assertEqual(r.stderr, b"spihost: extract: " + message +
                                 (b" (an unset variable?)" if not directory else b"") + b"\n")
        self.assertEqual(files_under(self.tmp), {"a file"})

    def test_extract_never_writes_outside_its_directory(self):
        work = os.path.join(self.tmp, "work")
        out = os.path.join(work, "out")
        os.makedirs(out)
        archive = os.path.join(self.tmp, "evil.zip")
        hostile = [
            ("../evil.txt", "parent directory (..) in the path"),
            ("/abs.txt", "absolute path"),
            ("C:\\drive.txt", "drive letter"),
            ("a/../../x.txt", "parent directory (..) in the path"),
            ("NUL.txt", "a device name"),
            ("b/.../c.txt", "a part of only dots and spaces"),
            ("c/stream.txt:hidden", "':' is not allowed in a Windows file name"),
            ("x:y.txt", "':' is not allowed in a Windows file name"),
        ]
        write_zip(archive, [(n, b"must not be written\n", zipfile.ZIP_STORED)
                            for n, _ in hostile] +
                  [("ok/normal.txt", b"the normal one\n", zipfile.ZIP_DEFLATED)])
        outside = ["/abs.txt", os.path.join(os.path.dirname(ARGS.wine_run), "..", "build",
                                            "wine", "cp1252", "drive_c", "drive.txt")]
        before = {p: os.path.exists(p) for p in outside}

        r = spihost("extract", windows_path(archive), "-d", windows_path(out))
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(files_under(self.tmp), {"evil.zip", "work", "work/out", "work/out/ok",
                                                 "work/out/ok/normal.txt"})
        self.assertEqual(read_file(os.path.join(out, "ok", "normal.txt")),
                         b"the normal one\n")
        self.assertEqual({p: os.path.exists(p) for p in outside}, before)
        messages = r.stderr.decode().splitlines()
        self.assertEqual(messages, ["spihost: extract: %s: refused: %s" % (shown_name(n), why)
                                    for n, why in hostile])
        self.assertEqual(r.stdout.decode().splitlines()[-1], "1 of 9 entries extracted, 8 failed")

    def test_a_name_cut_by_the_plugins_fields_is_extracted_with_a_warning(self):
        # Counted in the record's units: bytes for the classic exports (which
        # turn a UTF-8 "\u00e9" into one byte of code page 1252), UTF-16 units
        # for the W ones (an "\u00e9" is two bytes of UTF-8, one unit).
        accented = "\u00e9" * 100 + "n" * 140
        cases = [
            ("n" * 240, [], "248 UTF-16 units long, cut to 203 by the plug-in's 199-unit"),
            ("n" * 240, ["--ansi"], "248 bytes long, cut to 203 by the plug-in's 199-byte"),
            (accented, [], "248 UTF-16 units long, cut to 203 by the plug-in's 199-unit"),
            (accented, ["--ansi"], "248 bytes long, cut to 203 by the plug-in's 199-byte"),
        ]
        for stem, options, how in cases:
            with self.subTest(stem=stem[0], options=options):
                archive = os.path.join(self.tmp, "long.zip")
                long_name = "dir/" + stem + ".txt"
                write_zip(archive, [(long_name, b"long\n", zipfile.ZIP_STORED)])
                out = os.path.join(self.tmp, "out")
                r = spihost("extract", windows_path(archive), "-o", "-d", windows_path(out),
                            *options)
                self.assertEqual(r.returncode, 0, r.stderr)
                kept = "dir/" + (stem + ".txt")[-199:]
                shown = r.stderr.decode("cp1252" if options else "utf-8")
                self.assertEqual(shown, "spihost: extract: warning: %s: the archive's "
                                 "name is %s fields; written under the cut name\n" % (kept, how))
                self.assertEqual(read_file(os.path.join(out, kept)), b"long\n")

    def test_progress_line_fits_the_terminal_and_names_the_entry(self):
        archive = os.path.join(self.tmp, "big.zip")
        write_zip(archive, [("photos/2024/one/big/pictures.bin",
                             bytes(5 << 20), zipfile.ZIP_STORED)])
        out = os.path.join(self.tmp, "out")
        for columns in (40, 80):
            with self.subTest(columns=columns):
                r = spihost("extract", windows_path(archive), "--progress", "-o",
                            "-d", windows_path(out), env={"COLUMNS": str(columns)})
                self.assertEqual(r.returncode, 0, r.stderr)
                drawn = r.stderr.split(b"\r")
                self.assertTrue(all(len(line) <= columns - 1 for line in drawn), drawn)
                self.assertEqual(drawn[-1], b"")
                self.assertEqual(drawn[-2], b" " * (columns - 1))
        self.assertEqual(drawn[1].rstrip(),
                         b"  0% [1/1] extracting photos/2024/one/big/pictures.bin (5.0 MiB)")
        r = spihost("extract", windows_path(archive), "--progress", "-o", "-d", windows_path(out),
                    env={"COLUMNS": "40"})
        self.assertEqual(r.stderr.split(b"\r")[1], b"  0% [1/1] ...ig/pictures.bin (5.0 MiB)")

    def test_shift_jis_trail_byte_is_no_separator_under_code_page_932(self):
        # 0x95 0x5C is one character in Shift-JIS, its second byte a '\'. Split
        # byte by byte, the second name would hold a part "CON.txt", a device.
        # The classic exports give the bytes, the W ones the character.
        archive = os.path.join(self.tmp, "sjis.zip")
        names = [b"dir/\x95\x5c.txt", b"dir/\x95\x5cCON.txt"]
        write_zip_with_raw_names(archive, [(name, b"hyou\n") for name in names])
        for options, listed in (([], "\u8868".encode()), (["--ansi"], b"\x95\x5c")):
            with self.subTest(options=options):
                r = spihost("list", windows_path(archive), *options, codepage=932)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(b"  dir/" + listed + b".txt\n", r.stdout)
                out = os.path.join(self.tmp, "out" + "".join(options))
                r = spihost("extract", windows_path(archive), "-d", windows_path(out), *options,
                            codepage=932)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(files_under(out), {"dir", "dir/\u8868.txt", "dir/\u8868CON.txt"})
                # a '?' is one character, both bytes of it
                r = spihost("test", windows_path(archive), "dir/?.txt", *options, codepage=932)
                self.assertEqual((r.returncode, summary_line(r.stdout)),
                                 (0, b"1 entry tested, 0 failed"),
                                 r.stderr)

    def test_directory_named_with_a_shift_jis_trail_byte_0x5c(self):
        # "\u8868" is 0x95 0x5C in code page 932: the directory's name ends in
        # a byte that is no separator, to be neither cut off nor doubled.
        for options in ([], ["--ansi"]):
            for suffix in ("", "\\"):
                with self.subTest(options=options, suffix=suffix):
                    out = os.path.join(self.tmp, "sub" + "".join(options) +
                                       suffix.replace("\\", "s"), "\u8868")
                    os.makedirs(os.path.dirname(out))
                    r = spihost("extract", windows_path(ARGS.sample), "src/hello.c", *options,
                                "-d", windows_path(out) + suffix, codepage=932)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(files_under(out), {"src", "src/hello.c"})


class Testing(TempDirTest):
    def test_test_checks_the_crc_of_every_method(self):
        archive = os.path.join(self.tmp, "methods.zip")
        write_zip(archive, [("b.txt", b"bzip2 data\n" * 200, zipfile.ZIP_BZIP2),
                            ("l.txt", b"lzma data\n" * 200, zipfile.ZIP_LZMA)])
        zstd = os.path.join(self.tmp, "zstd.zip")
        with zipfile.ZipFile(os.path.join(FIXTURES, "methods", "reference.zip")) as z:
            text = z.read("text.txt")
        write_zstd_zip(zstd, "z.txt", read_file(os.path.join(FIXTURES, "methods",
                                                              "text.txt.zst")), text)
        # 7-Zip's Deflate64, PPMd and XZ entries
        archives = [archive, zstd] + [os.path.join(FIXTURES, f) for f in (
            "sevenzip_deflate64.zip", "sevenzip_ppmd.zip", os.path.join("methods", "7z_xz.zip"))]
        for path in archives:
            r = spihost("test", windows_path(path))
            self.assertEqual(r.returncode, 0, r.stderr)
            with zipfile.ZipFile(path) as z:
                infos = z.infolist()
            for index, info in enumerate(infos):
                if info.compress_type in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
                    continue
                with self.subTest(archive=os.path.basename(path), name=info.filename):
                    damaged = os.path.join(self.tmp, "crc.zip")
                    write_file(damaged, read_file(path))
                    patch_crc(damaged, index, 0x12345678)
                    r = spihost("test", windows_path(damaged))
                    self.assertEqual(r.returncode, 1, r.stderr)
                    name = info.filename.encode()
                    self.assertIn(b"spihost: test: " + name + b": bad CRC-32 ", r.stderr)

    def test_test_passes_on_the_sample_with_a_line_per_entry(self):
        r = spihost("test", windows_path(ARGS.sample))
        self.assertEqual(r.returncode, 0, r.stderr)
        with zipfile.ZipFile(ARGS.sample) as z:
            self.assertEqual(r.stdout.decode().splitlines(),
                             ["    testing: %s  OK" % n for n in z.namelist()] +
                             ["7 entries tested, 0 failed"])
        # -q: the exit status says it all; failures alone would be printed
        for quiet in ("-q", "--quiet"):
            r = spihost("test", quiet, windows_path(ARGS.sample))
            self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))

    def test_test_and_extract_name_the_failing_entry_alike(self):
        def bad_crc(path):
            patch_crc(path, 1, 0x12345678)

        def bad_stream(path):
            damage_deflate_stream(path, 1)

        def zipcrypto(path):
            set_flags_and_method(path, 1, flags=1)

        def aes(path):
            set_flags_and_method(path, 1, flags=1, method=99)

        def other_method(path):
            # WavPack's number, over a valid deflate stream
            set_flags_and_method(path, 1, method=97)

        cases = [
            (bad_crc, "bad CRC-32 ", True),
            (bad_stream, "archive is corrupt (result 3)", False),
            (zipcrypto, "encrypted entries are not supported (ZipCrypto)", False),
            (aes, "encrypted entries are not supported (AES)", False),
            (other_method, "unsupported compression method 97 (WavPack)", False),
        ]
        for damage, problem, written in cases:
            with self.subTest(damage=damage.__name__):
                archive = os.path.join(self.tmp, damage.__name__ + ".zip")
                write_zip(archive, [("good.txt", b"fine\n" * 50, zipfile.ZIP_DEFLATED),
                                    ("dir/broken.txt", b"to be damaged\n" * 50,
                                     zipfile.ZIP_DEFLATED)])
                damage(archive)
                r = spihost("test", windows_path(archive))
                self.assertEqual((r.returncode, summary_line(r.stdout)),
                                 (1, b"2 entries tested, 1 failed"))
                self.assertTrue(r.stderr.startswith(b"spihost: test: dir/broken.txt: " +
                                                    problem.encode()), r.stderr)
                self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                out = os.path.join(self.tmp, damage.__name__)
                r_extract = spihost("extract", windows_path(archive), "-d", windows_path(out))
                self.assertEqual(r_extract.returncode, 1, r_extract.stderr)
                self.assertEqual(r_extract.stderr, r.stderr.replace(b"test", b"extract", 1))
                self.assertEqual(os.path.exists(os.path.join(out, "dir", "broken.txt")), written)

    def test_bad_crc_line_gives_both_values(self):
        archive = os.path.join(self.tmp, "crc.zip")
        write_zip(archive, [("a.txt", b"abc", zipfile.ZIP_STORED)])
        patch_crc(archive, 0, 0xDEADBEEF)
        r = spihost("test", windows_path(archive))
        self.assertEqual(r.stderr, b"spihost: test: a.txt: bad CRC-32 %08x, listed deadbeef\n"
                         % zlib.crc32(b"abc"))
        # extract writes the bytes all the same, and says what is wrong
        out = os.path.join(self.tmp, "out")
        r = spihost("extract", windows_path(archive), "-d", windows_path(out))
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(b"a.txt: bad CRC-32", r.stderr)
        self.assertEqual(read_file(os.path.join(out, "a.txt")), b"abc")


class AnyPlugin(unittest.TestCase):
    """Through the stub plug-in, whose answers the archive name chooses."""

    def stub(self, *args):
        return spihost("--plugin", windows_path(ARGS.stub_plugin), *args)

    def test_info_of_another_plugin(self):
        r = self.stub("info")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"about:       stub plug-in for the spihost tests\n", r.stdout)

    def test_config_of_a_plugin_without_dialogs_says_so(self):
        r = self.stub("config", "0")
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn(b"spihost: config: the plug-in has no ConfigurationDlg export", r.stderr)

    def test_every_result_code_is_named(self):
        cases = [
            (-1, b"not implemented for this input/output (result -1)"),
            (1, b"aborted by the progress callback (result 1)"),
            (3, b"archive is corrupt (result 3)"),  # not a ZIP plug-in: no ZIP diagnosis
            (4, b"out of memory (result 4)"),
            (6, b"cannot open the archive file (result 6)"),
            (2, b"unknown result 2"),
            (7, b"unknown result 7"),
        ]
        for code, words in cases:
            with self.subTest(code=code):
                r = self.stub("list", "x.list=%d" % code)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertTrue(r.stderr.startswith(b"spihost: list: x.list=%d: " % code + words),
                                r.stderr)
                r = self.stub("test", "x.get=%d" % code)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(b"spihost: test: a.txt: " + words + b"\n", r.stderr)

    def test_listing_stops_at_the_zero_record_and_shows_odd_records_as_they_are(self):
        r = self.stub("list", "x")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        self.assertEqual(lines[2].split(), ["Stored", "5", "5", "1970-01-02", "00:00:00",
                                            "3610a686", "0", "a.txt"])
        self.assertEqual(lines[3].split(), ["0102030405060708", "1", "1", "2038-01-19",
                                            "03:14:07", "00000000", "2147483648",
                                            "far/away.bin"])
        self.assertEqual(lines[-1].split(), ["6", "6", "2", "entries"])
        self.assertNotIn("after-the-end", r.stdout.decode())

    def test_entry_past_2_gib_is_asked_for_as_viewers_ask(self):
        # The position goes through GetFile's signed argument, as viewers pass
        # it; a plug-in that takes 0x80000000 for a negative offset and hands
        # over the entry at 0 is caught by the size and CRC-32 check.
        r = self.stub("test", "x")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(summary_line(r.stdout), b"2 entries tested, 1 failed")
        self.assertEqual(r.stderr, b"spihost: test: far/away.bin: size 5, listed 1\n")

    def test_check_reports_a_plugin_that_contradicts_itself(self):
        r = self.stub("check", windows_path(ARGS.sample))
        self.assertEqual((r.returncode, r.stdout), (1, b"not supported\n"))
        self.assertIn(b"answers 0 through a file handle but 1 through the file's first bytes",
                      r.stderr)


class Launcher(TempDirTest):
    """scripts/spihost, on the build under test, without building."""

    def launch(self, *args, env=None):
        # the build under test for either width: it has one spihost.exe
        env = dict(os.environ, **dict(dict(SPIHOST_BUILD_DIR=ARGS.build_dir,
                                           SPIHOST_BUILD_DIR64=ARGS.build_dir,
                                           SPIHOST_NO_BUILD="1"), **(env or {})))
        return subprocess.run([ARGS.launcher, *args], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, cwd=self.tmp,
                              env=env, timeout=120)

    def test_linux_paths_are_taken_and_shown_as_typed(self):
        os.symlink(ARGS.sample, os.path.join(self.tmp, "s.zip"))
        listed = self.launch("list", "s.zip")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual(listed.stdout, spihost("list", windows_path(ARGS.sample)).stdout)
        r = self.launch("--plugin", ARGS.plugin, "extract", "s.zip", "src/hello.c",
                        "-d", os.path.join(self.tmp, "out dir"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(files_under(os.path.join(self.tmp, "out dir")), {"src", "src/hello.c"})
        r = self.launch("extract", "s.zip", "src/hello.c", "-d", "out dir/")
        self.assertEqual(r.stderr, b"spihost: extract: src/hello.c: out dir/src/hello.c exists, "
                                   b"left in place (-o overwrites it)\n")
        missing = os.path.join(self.tmp, "missing.zip")
        r = self.launch("list", missing)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertTrue(r.stderr.startswith(b"spihost: list: " + missing.encode() + b": "),
                        r.stderr)

    def test_an_empty_directory_writes_nowhere(self):
        # An unset variable in a script: -d "$OUT". Once this wrote into /.
        archive = os.path.join(self.tmp, "a.zip")
        unique = os.path.basename(self.tmp)
        write_zip(archive, [(unique + "/x.txt", b"x\n", zipfile.ZIP_STORED)])
        for args in (["-d", ""], ["--dir="]):
            with self.subTest(args=args):
                r = self.launch("extract", archive, *args)
                self.assertEqual((r.returncode, r.stdout), (2, b""))
                self.assertIn(b"an empty string", r.stderr)
                self.assertFalse(os.path.exists(os.path.join("/", unique)))
                self.assertEqual(files_under(self.tmp), {"a.zip"})

    def test_codepage_anywhere_and_only_the_supported_ones(self):
        r = self.launch("list", ARGS.sample, "--codepage", "932")
        self.assertEqual(r.returncode, 0, r.stderr)
        wine_root = os.path.join(self.tmp, "wine")
        for args in (["--codepage", "850", "list"], ["list", "--codepage=437"]):
            with self.subTest(args=args):
                r = self.launch(*args, env={"TOLVA_WINE_ROOT": wine_root})
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(b"is not supported; the ones that work are 1252 and 932", r.stderr)
                self.assertFalse(os.path.exists(wine_root))

    def japanese_folder_archive(self):
        folder = os.path.join(self.tmp, "\u5199\u771f")  # "photos" in Japanese
        os.mkdir(folder)
        archive = os.path.join(folder, "a.zip")
        write_zip(archive, [("x.txt", b"x\n", zipfile.ZIP_STORED)])
        return archive

    def test_an_archive_in_a_folder_named_in_japanese_in_the_western_prefix(self):
        # Through the W exports the path goes as UTF-16: code page 1252 need
        # not express it.
        archive = self.japanese_folder_archive()
        r = self.launch("list", archive)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(listed_names(r.stdout), [b"x.txt"])
        out = os.path.join(os.path.dirname(archive), "\u51fa\u529b")
        r = self.launch("extract", archive, "-d", out)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(read_file(os.path.join(out, "x.txt")), b"x\n")
        for command in (["test"], ["check"]):
            with self.subTest(command=command):
                r = self.launch(*command, archive)
                self.assertEqual(r.returncode, 0, r.stderr)

    def test_a_path_the_code_page_cannot_express_is_named_with_advice(self):
        # through the classic exports: asked for, or the only ones there are
        archive = self.japanese_folder_archive()
        advice = ("the path has characters that code page 1252 of this Wine prefix cannot "
                  "express (for Japanese names, run with --codepage 932)\n")
        cases = [
            (["--ansi", "list", archive], "list: " + archive),
            (["--plugin", ARGS.stub_plugin, "list", archive], "list: " + archive),
            (["extract", "--ansi", ARGS.sample, "-d", os.path.dirname(archive)],
             "extract: " + os.path.dirname(archive)),
        ]
        for args, what in cases:
            with self.subTest(args=args):
                r = self.launch(*args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stderr.decode(), "spihost: %s: %s" % (what, advice))
        r = self.launch("--codepage", "932", "--ansi", "test", archive)
        self.assertEqual((r.returncode, summary_line(r.stdout)),
                         (0, b"1 entry tested, 0 failed"), r.stderr)
        # a pattern too: its characters would arrive as '?', a wildcard; the
        # W exports take it as it is
        r = self.launch("test", ARGS.sample, "\u5199\u771f/*", "--ansi")
        self.assertEqual((r.returncode, r.stdout), (2, b""))
        self.assertEqual(r.stderr.decode(), "spihost: test: \u5199\u771f/*: the pattern has "
                         "characters that code page 1252 of this Wine prefix cannot express (for "
                         "Japanese names, run with --codepage 932)\n")
        r = self.launch("test", ARGS.sample, "\u5199\u771f/*")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(r.stderr.decode(), "spihost: test: \u5199\u771f/*: no such entry in "
                         "the archive\n")

    def test_the_plugin_chooses_the_spihost_of_its_width(self):
        # By the PE header's machine, else by the suffix; without --plugin,
        # the 32-bit build. The build directories are empty: the message
        # names the one chosen.
        stub = read_file(ARGS.stub_plugin)
        at = struct.unpack_from("<I", stub, 0x3C)[0] + 4

        def stub_of(machine, name):
            path = os.path.join(self.tmp, name)
            write_file(path, stub[:at] + struct.pack("<H", machine) + stub[at + 2:])
            return path

        empty = {"SPIHOST_BUILD_DIR": os.path.join(self.tmp, "b32"),
                 "SPIHOST_BUILD_DIR64": os.path.join(self.tmp, "b64")}
        cases = [
            ([], 32),
            (["--plugin", os.path.join(self.tmp, "missing.sph")], 64),
            (["--plugin=" + os.path.join(self.tmp, "missing.SPH")], 64),
            (["--plugin", os.path.join(self.tmp, "missing.spi")], 32),
            (["--plugin", stub_of(0x8664, "wide.spi")], 64),
            (["--plugin", windows_path(stub_of(0x8664, "wide2.spi"))], 64),
            (["--plugin", stub_of(0x014C, "narrow.sph")], 32),
            (["--", "--plugin", os.path.join(self.tmp, "missing.sph")], 32),
        ]
        for args, bits in cases:
            with self.subTest(args=args):
                r = self.launch(*args, "info", env=empty)
                self.assertEqual(r.returncode, 2, r.stderr)
                exe = os.path.join(empty["SPIHOST_BUILD_DIR64" if bits == 64 else
                                         "SPIHOST_BUILD_DIR"], "tools", "spihost", "spihost.exe")
                self.assertEqual(r.stderr.decode(), "spihost: there is no %s (a %d-bit plug-in "
                                 "needs it; SPIHOST_NO_BUILD=1 leaves it unbuilt)\n" % (exe, bits))

    def test_both_widths_from_one_launcher(self):
        # when the other preset's build is there too (scripts/test builds both)
        builds = {pe_machine(ARGS.spihost): ARGS.build_dir}
        other = os.path.join(os.path.dirname(ARGS.build_dir),
                             "mingw" if os.path.basename(ARGS.build_dir) == "mingw64"
                             else "mingw64")
        other_exe = os.path.join(other, "tools", "spihost", "spihost.exe")
        if not os.path.isfile(other_exe):
            self.skipTest("no build in " + other)
        builds[pe_machine(other_exe)] = other
        if set(builds) != {0x014C, 0x8664}:
            self.skipTest("the two builds are of one width")
        env = {"SPIHOST_BUILD_DIR": builds[0x014C], "SPIHOST_BUILD_DIR64": builds[0x8664]}
        for plugin in (os.path.join(builds[0x014C], "tolva.spi"),
                       os.path.join(builds[0x8664], "tolva.sph")):
            with self.subTest(plugin=plugin):
                r = self.launch("--plugin", plugin, "test", ARGS.sample, env=env)
                self.assertEqual((r.returncode, summary_line(r.stdout)),
                                 (0, b"7 entries tested, 0 failed"),
                                 r.stderr)

    def test_exit_status_passes_through(self):
        self.assertEqual(self.launch("check", os.path.join(ARGS.build_dir, "CMakeCache.txt"))
                         .returncode, 1)
        self.assertEqual(self.launch("list", "missing.zip").returncode, 2)

    def test_no_arguments_show_info_then_the_sample(self):
        r = self.launch()
        self.assertEqual(r.returncode, 0, r.stderr)
        sample = spihost("list", windows_path(ARGS.sample)).stdout
        self.assertTrue(r.stdout.startswith(spihost("info").stdout + b"\n"))
        self.assertTrue(r.stdout.endswith(sample))
        # `list` alone: the launcher names the sample, before or after options
        for args in (["list"], ["--ansi", "list"], ["list", "--codepage", "1252"]):
            with self.subTest(args=args):
                r = self.launch(*args)
                self.assertEqual((r.returncode, r.stdout), (0, sample), r.stderr)

    def test_the_prefix_is_made_once_and_said_so_once(self):
        # the prefix of this spihost's width exists after a first run; the
        # launcher says nothing of making it again
        self.launch("info")
        r = self.launch("--plugin", ARGS.plugin, "info")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn(b"making the Wine prefix", r.stderr)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--wine-run", "--spihost", "--plugin", "--stub-plugin", "--sample",
                   "--launcher", "--build-dir"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
