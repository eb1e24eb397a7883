#!/usr/bin/env python3
"""Checks that a built plug-in is what a 32-bit viewer can load.

A viewer loads the plug-in with LoadLibrary and looks its five functions up
by their plain names, so the file must be a 32-bit (PE32, i386) DLL whose
export table holds exactly those names, undecorated, and which needs no DLL
a user's machine may lack: only KERNEL32.dll and msvcrt.dll may be imported.

Usage: check_pe.py FILE    (exit 0 when it passes; 1 with the reasons otherwise)
"""
import struct
import sys

EXPECTED_EXPORTS = {"GetPluginInfo", "IsSupported", "GetArchiveInfo", "GetFileInfo", "GetFile"}
ALLOWED_IMPORTS = {"kernel32.dll", "msvcrt.dll"}

IMAGE_FILE_MACHINE_I386 = 0x014C
IMAGE_FILE_DLL = 0x2000
PE32_MAGIC = 0x10B
PE32_PLUS_MAGIC = 0x20B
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


def problems(image):
    found = []
    if image.magic == PE32_PLUS_MAGIC:
        found.append("PE32+ (64-bit) image, a 32-bit host cannot load it")
    elif image.magic != PE32_MAGIC:
        found.append("optional header magic 0x%x is not PE32" % image.magic)
    if image.machine != IMAGE_FILE_MACHINE_I386:
        found.append("machine 0x%04x is not i386 (0x014c)" % image.machine)
    if not image.characteristics & IMAGE_FILE_DLL:
        found.append("not a DLL (IMAGE_FILE_DLL flag not set)")
    if image.magic != PE32_MAGIC:
        return found  # the tables below are laid out for PE32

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
            found.append("imports %s; only KERNEL32.dll and msvcrt.dll may be needed" % dll)
    return found


def main(argv):
    if len(argv) != 2:
        print("usage: check_pe.py FILE", file=sys.stderr)
        return 2
    path = argv[1]
    try:
        with open(path, "rb") as f:
            image = Image(f.read())
        found = problems(image)
    except (OSError, BadImage, struct.error) as e:
        found = ["cannot read as a PE image: %s" % e]
    if found:
        for p in found:
            print("%s: %s" % (path, p), file=sys.stderr)
        return 1
    print("%s: PE32 i386 DLL, exports %s; imports %s" % (
        path, ", ".join(sorted(image.export_names())), ", ".join(image.imported_dlls())))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
