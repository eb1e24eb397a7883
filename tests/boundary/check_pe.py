#!/usr/bin/env python3
"""Checks that a built plug-in is what a viewer can load.

A viewer loads the plug-in with LoadLibrary and looks its functions up by
their plain names, so the file must be a DLL for the viewer's own machine
whose export table holds exactly those names, undecorated, and which needs no
DLL a user's machine may lack, nor one a viewer's process may not have loaded:
only KERNEL32.dll, msvcrt.dll and user32.dll (which every process that shows a
window has) may be imported. A 32-bit viewer takes tolva.spi, a PE32 i386 DLL; a 64-bit one
takes tolva.sph, a PE32+ x86-64 DLL. The file's suffix says which it must
be, and the version resource, where there is one, must name a file of that
suffix; a file with any other suffix may be either, as long as it is one of
them.

Usage: check_pe.py FILE    (exit 0 when it passes; 1 with the reasons otherwise)
"""
import os
import struct
import sys

# The names every build exports, and no others: the one list to extend when
# the plug-in gains an entry point.
# The classic five, their Unicode twins and the dialogs' entry point, in both
# builds.
EXPECTED_EXPORTS = {"GetPluginInfo", "IsSupported", "GetArchiveInfo", "GetFileInfo", "GetFile",
                    "GetPluginInfoW", "IsSupportedW", "GetArchiveInfoW", "GetFileInfoW", "GetFileW",
                    "ConfigurationDlg"}
ALLOWED_IMPORTS = {"kernel32.dll", "msvcrt.dll", "user32.dll"}

IMAGE_FILE_MACHINE_I386 = 0x014C
IMAGE_FILE_MACHINE_AMD64 = 0x8664
IMAGE_FILE_DLL = 0x2000
PE32_MAGIC = 0x10B
PE32_PLUS_MAGIC = 0x20B


class Kind:
    def __init__(self, name, magic, machine, host):
        self.name, self.magic, self.machine, self.host = name, magic, machine, host


PE32_I386 = Kind("PE32 i386", PE32_MAGIC, IMAGE_FILE_MACHINE_I386, "32-bit")
PE32_PLUS_X86_64 = Kind("PE32+ x86-64", PE32_PLUS_MAGIC, IMAGE_FILE_MACHINE_AMD64, "64-bit")
KINDS = (PE32_I386, PE32_PLUS_X86_64)
# What a host that takes files of this suffix can load.
KIND_OF_SUFFIX = {".spi": PE32_I386, ".sph": PE32_PLUS_X86_64}
EXPORT_DIRECTORY = 0
IMPORT_DIRECTORY = 1


class BadImage(Exception):
    """The file cannot be read as a PE image at all."""


class Image:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise BadImage("no MZ header")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise BadImage("no PE signature")
        (self.machine, sections, _, _, _, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        self.magic = self.u16(optional)
        # The data directories follow the fixed part of the optional header,
        # which is 16 bytes longer in PE32+.
        directories = optional + (96 if self.magic == PE32_MAGIC else 112)
        count = self.u32(directories - 4)
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i)
                            for i in range(min(count, 16))]
        table = optional + optional_size
        self.sections = []
        for i in range(sections):
            _, vsize, vaddr, rsize, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((vaddr, max(vsize, rsize), raw))

    def u16(self, off):
        return struct.unpack_from("<H", self.data, off)[0]

    def u32(self, off):
        if off + 4 > len(self.data):
            raise BadImage("header or table past the end of the file")
        return struct.unpack_from("<I", self.data, off)[0]

    def offset(self, rva):
        """File offset of a relative virtual address."""
        for vaddr, size, raw in self.sections:
            if vaddr <= rva < vaddr + size:
                return raw + rva - vaddr
        raise BadImage("address 0x%x lies in no section" % rva)

    def string(self, rva):
        start = self.offset(rva)
        end = self.data.find(b"\0", start)
        if end < 0:
            raise BadImage("unterminated name at 0x%x" % rva)
        return self.data[start:end].decode("latin-1")

    def directory(self, index):
        if index >= len(self.directories):
            return (0, 0)
        return self.directories[index]

    def export_names(self):
        rva, size = self.directory(EXPORT_DIRECTORY)
        if rva == 0 or size == 0:
            return []
        base = self.offset(rva)
        count = self.u32(base + 24)
        names = self.offset(self.u32(base + 32))
        return [self.string(self.u32(names + 4 * i)) for i in range(count)]

    def exported_functions(self):
        """How many functions the export address table holds (named or not)."""
        rva, size = self.directory(EXPORT_DIRECTORY)
        if rva == 0 or size == 0:
            return 0
        base = self.offset(rva)
        table = self.offset(self.u32(base + 28))
        return sum(1 for i in range(self.u32(base + 20)) if self.u32(table + 4 * i) != 0)

    def version_string(self, key):
        """A value of the version resource's string table, or None. The table
        holds UTF-16 key and value pairs, each value 32-bit aligned."""
        needle = (key + "\0").encode("utf-16-le")
        at = self.data.find(needle)
        if at < 0:
            return None
        start = at + len(needle)
        start += -start % 4
        end = start
        while end + 1 < len(self.data) and self.data[end:end + 2] != b"\0\0":
            end += 2
        return self.data[start:end].decode("utf-16-le", "replace")

    def imported_dlls(self):
        rva, size = self.directory(IMPORT_DIRECTORY)
        if rva == 0 or size == 0:
            return []
        dlls = []
        entry = self.offset(rva)
        while True:
            lookup, _, _, name, thunks = struct.unpack_from("<IIIII", self.data, entry)
            if (lookup, name, thunks) == (0, 0, 0):
                return dlls
            dlls.append(self.string(name))
            entry += 20


def kind_problems(image, expected):
    """Is the image a DLL of the expected kind (of either kind when None)?"""
    found = []
    if expected is not None:
        if image.magic != expected.magic or image.machine != expected.machine:
            found.append("machine 0x%04x, optional header magic 0x%x: not %s; a %s host "
                         "cannot load it" % (image.machine, image.magic, expected.name,
                                             expected.host))
    elif not any(image.magic == k.magic and image.machine == k.machine for k in KINDS):
        found.append("machine 0x%04x, optional header magic 0x%x: neither %s" % (
            image.machine, image.magic, " nor ".join(k.name for k in KINDS)))
    if not image.characteristics & IMAGE_FILE_DLL:
        found.append("not a DLL (IMAGE_FILE_DLL flag not set)")
    return found


def problems(image, expected, suffix):
    found = kind_problems(image, expected)
    original = image.version_string("OriginalFilename")
    if expected is not None and original is not None and not original.lower().endswith(suffix):
        found.append("version resource names the file %r, not a %s file" % (original, suffix))
    if image.magic not in (PE32_MAGIC, PE32_PLUS_MAGIC):
        return found  # the tables below are laid out for PE32 and PE32+

    names = image.export_names()
    for name in sorted(set(names)):
        if names.count(name) > 1:
            found.append("export %r appears %d times" % (name, names.count(name)))
        if "@" in name or name.startswith("_"):
            found.append("export %r is decorated; hosts look up plain names" % name)
        elif name not in EXPECTED_EXPORTS:
            found.append("unexpected export %r" % name)
    for name in sorted(EXPECTED_EXPORTS - set(names)):
        found.append("export %r is missing" % name)
    unnamed = image.exported_functions() - len(set(names))
    if unnamed > 0:
        found.append("%d function(s) exported by ordinal only" % unnamed)

    for dll in image.imported_dlls():
        if dll.lower() not in ALLOWED_IMPORTS:
            found.append("imports %s; only KERNEL32.dll, msvcrt.dll and user32.dll may be "
                         "needed" % dll)
    return found


def main(argv):
    if len(argv) != 2:
        print("usage: check_pe.py FILE", file=sys.stderr)
        return 2
    path = argv[1]
    suffix = os.path.splitext(path)[1].lower()
    expected = KIND_OF_SUFFIX.get(suffix)
    try:
        with open(path, "rb") as f:
            image = Image(f.read())
        found = problems(image, expected, suffix)
    except (OSError, BadImage, struct.error) as e:
        found = ["cannot read as a PE image: %s" % e]
    if found:
        for p in found:
            print("%s: %s" % (path, p), file=sys.stderr)
        return 1
    kind = next(k for k in KINDS if k.magic == image.magic and k.machine == image.machine)
    print("%s: %s DLL, exports %s; imports %s" % (
        path, kind.name, ", ".join(sorted(image.export_names())),
        ", ".join(image.imported_dlls())))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
