// The exports of tolva.spi and tolva.sph. Hosts look them up by name
// (GetProcAddress) with the pointer types of spi_api.h; the native build
// links them directly. The W exports behave as their classic twins in every
// respect but these: paths are UTF-16 and opened as such; records are
// fileInfoW, whose names are UTF-16 (UTF-8 names from UTF-8, all others from
// the OEM code page); names asked for by GetFileInfoW are UTF-16; buffer
// lengths of GetPluginInfoW count WCHARs.
//
// Input: with the flag's input kind 0, `buf` or `src` names an archive file;
// with any other kind (hosts pass 1) it points at bytes the host holds in
// memory, `len` of them (a negative `len` is none), and no byte outside them
// is ever read.
#ifndef TOLVA_HOST_TOLVA_H
#define TOLVA_HOST_TOLVA_H

#include "host/spi_api.h"

extern "C" {

// Copies information string `infono` (0: "00AM", 1: name and version,
// 2: "*.zip;*.cbz", 3: "ZIP file(*.zip;*.cbz)") into buf, at most buflen - 1
// characters and a zero, and returns its length. 0, with buf untouched, for
// an infono outside 0-3 or a buflen of 0 or less.
int SPI_API GetPluginInfo(int infono, LPSTR buf, int buflen);
int SPI_API GetPluginInfoW(int infono, LPWSTR buf, int buflen);

// 1 when the file begins with a local file header signature, else 0 (also
// for every failure). dw is an open file handle, read from where it stands,
// or, when any bit above its low 16 is set, a pointer to the file's first
// bytes held by the host.
int SPI_API IsSupported(LPCSTR filename, DWORD_PTR dw);
int SPI_API IsSupportedW(LPCWSTR filename, void* dw);

// Lists the archive file `buf`, or the archive image of `len` bytes at `buf`
// (positions are then offsets into the image), into a movable block of
// n + 1 records, the last all zero, whose handle goes to *lphInf; entries the
// record cannot point at (4 GiB or more into the file, in the 32-bit
// plug-in) are left out. Results: SpiOk (the block is the host's); on every
// other result *lphInf is null: SpiReadError (cannot open), SpiCorrupt (no
// end record found), SpiNoMemory.
int SPI_API GetArchiveInfo(LPCSTR buf, SpiLongPtr len, unsigned int flag, HLOCAL* lphInf);
int SPI_API GetArchiveInfoW(LPCWSTR buf, SpiLongPtr len, unsigned int flag, HLOCAL* lphInf);

// With `filename` null or empty: fills *lpInfo from the local header at
// position `len` (the unsigned value the listing reported) of archive `buf`.
// With a name: copies the listing's record of the entry of that name (path
// and filename; '/' or '\' between parts; without regard to case when flag
// bit 7 is set, only case differing: see name_match.h); the first entry in
// directory order that has the name wins. From memory (the image of `len`
// bytes at `buf`) only a name finds an entry. Results: SpiOk, SpiReadError,
// SpiCorrupt (no local header there, or no end record for a name),
// SpiNoMemory, SpiOtherError (no entry has the name; from memory, also a
// null or empty name); on every result but SpiOk the record is untouched.
int SPI_API GetFileInfo(LPCSTR buf, SpiLongPtr len, LPCSTR filename, unsigned int flag,
                        fileInfo* lpInfo);
int SPI_API GetFileInfoW(LPCWSTR buf, SpiLongPtr len, LPCWSTR filename, unsigned int flag,
                         fileInfoW* lpInfo);

// Extracts the entry whose local header is at position `len` of archive
// `src`, or from memory the entry whose local header is at `src`, `len`
// bytes before the image's end (more than the entry takes is allowed; none
// past its data is read). From memory, an entry written by a streaming
// writer (flag bit 3) is decoded until its stream ends, and checked against
// the data descriptor after it where one stands.
// Output to memory (the flag's output kind not 0): a movable block of the
// entry's uncompressed size (from memory, for a streamed entry, the size it
// decodes to), handle in *dest; *dest is null on every result but SpiOk and
// the final SpiAborted.
// Output to a folder (output kind 0): `dest` is the folder's path (UTF-16
// for GetFileW); the entry is written to it under the file name its record
// gives, replacing a file of that name, with the DOS time as local time; a
// directory entry writes nothing. No failure leaves a file of its own
// behind, nor changes a file that was there.
// progressCallback, if not null, is called with (0, 100, lData) before any
// work and (100, 100, lData) when the block is complete or the file in
// place. Results: SpiOk; SpiAborted (first call: nothing; final call: the
// complete block is in *dest, or the file in place); SpiReadError;
// SpiCorrupt (no local header there, bad compressed data, data cut short by
// the end of the file, the image or its compressed bytes; from memory, a
// streamed entry stored or in LZMA without its end marker, whose size cannot
// be known, or whose data descriptor gives other sizes; a compression method
// tolva does not decode, or an encrypted entry); SpiNoMemory (the block, the
// compressed bytes or the method's working memory cannot be had);
// SpiOtherError (to a folder: `dest` is no existing folder, the name cannot
// be a file's there (empty, "." or "..", a character file names cannot hold,
// a '.' or ' ' at its end, a device name), or the file could not be made,
// written or moved into place).
int SPI_API GetFile(LPCSTR src, SpiLongPtr len, HLOCAL* dest, unsigned int flag,
                    ProgressCallback progressCallback, SpiLongPtr lData);
int SPI_API GetFileW(LPCWSTR src, SpiLongPtr len, LPWSTR dest, unsigned int flag,
                     ProgressCallback progressCallback, SpiLongPtr lData);

#ifdef _WIN32
// Shows a modal dialog owned by `parent` (which may be null) and returns when
// the user closes it. fnc 0: the About box (name, version, licence, the
// libraries linked in and theirs); fnc 1: the settings (how names without
// the UTF-8 flag are read, whether the __MACOSX folder is listed), written
// to tolva.ini on OK and seen by the other exports from their next call on.
// Results: SpiOk (closed); SpiNotImplemented at once for any other fnc;
// SpiOtherError when the dialog cannot be shown. The native build, which has
// no windows, lacks this export.
int SPI_API ConfigurationDlg(HWND parent, int fnc);
#endif
}

#endif
