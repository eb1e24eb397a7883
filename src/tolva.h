// The five exports of tolva.spi. Hosts look them up by name (GetProcAddress)
// with the pointer types of spi_api.h; the native build links them directly.
#ifndef TOLVA_TOLVA_H
#define TOLVA_TOLVA_H

#include "spi_api.h"

extern "C" {

// Copies information string `infono` (0: "00AM", 1: name and version,
// 2: "*.zip", 3: "ZIP file(*.zip)") into buf, at most buflen - 1 characters
// and a zero byte, and returns its length. 0, with buf untouched, for an
// infono outside 0-3 or a buflen of 0 or less.
int SPI_API GetPluginInfo(int infono, LPSTR buf, int buflen);

// 1 when the file begins with a local file header signature, else 0 (also
// for every failure). dw is an open file handle, read from where it stands,
// or, when any of its upper 16 bits is set, a pointer to the file's first
// bytes held by the host.
int SPI_API IsSupported(LPCSTR filename, DWORD_PTR dw);

// Lists the archive file `buf` into a movable block of n + 1 fileInfo
// records, the last all zero, whose handle goes to *lphInf. Results:
// SpiOk (the block is the host's), SpiNotImplemented (flag's input kind is
// not a file; slot untouched), SpiReadError (cannot open; slot untouched),
// SpiCorrupt (no end record found; slot null), SpiNoMemory (slot null).
int SPI_API GetArchiveInfo(LPCSTR buf, LONG len, unsigned int flag, HLOCAL* lphInf);

// Fills *lpInfo from the local header at offset `len` of archive `buf`.
// Results: SpiOk, SpiNotImplemented, SpiReadError, SpiCorrupt (no local
// header there), SpiNoMemory; on every result but SpiOk the record is
// untouched.
int SPI_API GetFileInfo(LPCSTR buf, LONG len, LPCSTR filename, unsigned int flag,
                        fileInfo* lpInfo);

// Extracts the entry whose local header is at offset `len` of archive `src`
// into a movable block of its uncompressed size, handle in *dest. flag must
// name a file as input and memory as output. progressCallback, if not null,
// is called with (0, 100, lData) before any work and (100, 100, lData) when
// the block is complete. Results: SpiOk; SpiAborted (first call: *dest
// untouched; final call: the complete block is in *dest); SpiNotImplemented,
// SpiReadError (*dest untouched); SpiCorrupt (no local header there: *dest
// untouched; bad compressed data: *dest null); SpiNoMemory (*dest null).
int SPI_API GetFile(LPCSTR src, LONG len, HLOCAL* dest, unsigned int flag,
                    ProgressCallback progressCallback, LONG lData);
}

#endif
