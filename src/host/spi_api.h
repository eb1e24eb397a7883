// The boundary between an archive plug-in ("00AM") and the host that loads it:
// the entry record, the result codes, the flag masks and the calling
// convention of the exports and of the host's progress callback. Hosts and
// tests include this header too; it is the one description of the boundary.
#ifndef TOLVA_HOST_SPI_API_H
#define TOLVA_HOST_SPI_API_H

#include <windows.h>

#include <cstddef>
#include <cstdint>

// Every export and the progress callback use the Windows API convention:
// arguments pushed right to left, removed by the callee.
#define SPI_API WINAPI

// Result codes of GetArchiveInfo, GetFileInfo and GetFile. No other value is
// ever returned.
enum SpiResult : int {
  SpiNotImplemented = -1,  // the interface's answer for what a plug-in does not do
  SpiOk = 0,               // success
  SpiAborted = 1,          // the progress callback asked to stop (GetFile only)
  SpiCorrupt = 3,          // no local header at the offset, no end record, bad or cut data
  SpiNoMemory = 4,         // a memory block could not be allocated or grown
  SpiReadError = 6,        // the archive file could not be opened
  SpiOtherError = 8,       // no entry of that name; GetFile to a folder refused or failed
};

// GetFile's output kind for a memory block, as hosts pass it.
constexpr unsigned kSpiOutputToMemory = 0x0100u;

// The `flag` argument: bits 0-2 say where the archive is (0: a file named by
// the string argument), bits 8-10 where GetFile's output goes (0: files in a
// directory). Every other bit is ignored.
constexpr unsigned kSpiInputKindMask = 0x0007u;
constexpr unsigned kSpiOutputKindMask = 0x0700u;

// GetFileInfo by name: compare names without regard to case.
constexpr unsigned kSpiIgnoreCase = 0x0080u;

inline bool SpiInputIsFile(unsigned flag) { return (flag & kSpiInputKindMask) == 0; }
inline bool SpiOutputIsMemory(unsigned flag) { return (flag & kSpiOutputKindMask) != 0; }

constexpr size_t kSpiPathSize = 200;
constexpr size_t kSpiFilenameSize = 200;

// The record's numbers are pointer-sized in the 64-bit plug-in (tolva.sph),
// where positions past 4 GiB are real positions and the timestamp is 64
// bits; the 32-bit plug-in (tolva.spi) keeps the classic 32-bit fields.
#if UINTPTR_MAX > 0xFFFFFFFFu
#define SPI_RECORD_64 1
typedef int64_t SpiTimestamp;
#else
#define SPI_RECORD_64 0
typedef int32_t SpiTimestamp;
#endif
typedef ULONG_PTR SpiRecordNumber;  // the record's position and sizes
typedef LONG_PTR SpiLongPtr;         // `len` and `lData` of the exports and the callback

#pragma pack(push, 1)
// One archive entry as the host sees it: packed, little-endian; 428 bytes in
// the 32-bit plug-in, 448 in the 64-bit one.
struct fileInfo {
  unsigned char method[8];         // "Stored" or "Deflate", zero-padded; untouched otherwise
  SpiRecordNumber position;        // absolute offset of the entry's local file header
  SpiRecordNumber compsize;        // compressed size
  SpiRecordNumber filesize;        // uncompressed size
  SpiTimestamp timestamp;          // seconds since 1970-01-01 00:00:00 of the DOS date and time
  char path[kSpiPathSize];         // directory part with its last separator, backslashes only
  char filename[kSpiFilenameSize]; // name part after the last separator, zero-terminated
  uint32_t crc;                    // CRC-32 as stored in the archive, not verified
#if SPI_RECORD_64
  uint8_t reserved[4];             // zero
#endif
};

// The same entry for the Unicode exports: path and filename in UTF-16.
struct fileInfoW {
  unsigned char method[8];
  SpiRecordNumber position;
  SpiRecordNumber compsize;
  SpiRecordNumber filesize;
  SpiTimestamp timestamp;
  WCHAR path[kSpiPathSize];
  WCHAR filename[kSpiFilenameSize];
  uint32_t crc;
#if SPI_RECORD_64
  uint8_t reserved[4];
#endif
};
#pragma pack(pop)

#if SPI_RECORD_64
static_assert(sizeof(fileInfo) == 448, "fileInfo is 448 bytes");
static_assert(offsetof(fileInfo, position) == 8, "fileInfo.position");
static_assert(offsetof(fileInfo, compsize) == 16, "fileInfo.compsize");
static_assert(offsetof(fileInfo, filesize) == 24, "fileInfo.filesize");
static_assert(offsetof(fileInfo, timestamp) == 32, "fileInfo.timestamp");
static_assert(offsetof(fileInfo, path) == 40, "fileInfo.path");
static_assert(offsetof(fileInfo, filename) == 240, "fileInfo.filename");
static_assert(offsetof(fileInfo, crc) == 440, "fileInfo.crc");
static_assert(sizeof(fileInfoW) == 848, "fileInfoW is 848 bytes");
static_assert(offsetof(fileInfoW, position) == 8, "fileInfoW.position");
static_assert(offsetof(fileInfoW, compsize) == 16, "fileInfoW.compsize");
static_assert(offsetof(fileInfoW, filesize) == 24, "fileInfoW.filesize");
static_assert(offsetof(fileInfoW, timestamp) == 32, "fileInfoW.timestamp");
static_assert(offsetof(fileInfoW, path) == 40, "fileInfoW.path");
static_assert(offsetof(fileInfoW, filename) == 440, "fileInfoW.filename");
static_assert(offsetof(fileInfoW, crc) == 840, "fileInfoW.crc");
#else
static_assert(sizeof(fileInfo) == 428, "fileInfo is 428 bytes");
static_assert(offsetof(fileInfo, position) == 8, "fileInfo.position");
static_assert(offsetof(fileInfo, compsize) == 12, "fileInfo.compsize");
static_assert(offsetof(fileInfo, filesize) == 16, "fileInfo.filesize");
static_assert(offsetof(fileInfo, timestamp) == 20, "fileInfo.timestamp");
static_assert(offsetof(fileInfo, path) == 24, "fileInfo.path");
static_assert(offsetof(fileInfo, filename) == 224, "fileInfo.filename");
static_assert(offsetof(fileInfo, crc) == 424, "fileInfo.crc");
static_assert(sizeof(fileInfoW) == 828, "fileInfoW is 828 bytes");
static_assert(offsetof(fileInfoW, position) == 8, "fileInfoW.position");
static_assert(offsetof(fileInfoW, compsize) == 12, "fileInfoW.compsize");
static_assert(offsetof(fileInfoW, filesize) == 16, "fileInfoW.filesize");
static_assert(offsetof(fileInfoW, timestamp) == 20, "fileInfoW.timestamp");
static_assert(offsetof(fileInfoW, path) == 24, "fileInfoW.path");
static_assert(offsetof(fileInfoW, filename) == 424, "fileInfoW.filename");
static_assert(offsetof(fileInfoW, crc) == 824, "fileInfoW.crc");
#endif
static_assert(offsetof(fileInfo, method) == 0 && offsetof(fileInfoW, method) == 0, "method");

// The host's progress function; a non-zero answer asks the plug-in to stop.
typedef int(SPI_API* ProgressCallback)(int nNum, int nDenom, SpiLongPtr lData);

// The exports, as a host looks them up by name. `dw` of IsSupported is
// pointer-sized: a file handle, or a pointer to the file's first bytes when
// any bit above its low 16 is set. The W exports take UTF-16 paths and names
// and fill fileInfoW records; GetFileW's `dest` is, for memory output, the
// address of the host's HLOCAL slot.
typedef int(SPI_API* GetPluginInfoFn)(int infono, LPSTR buf, int buflen);
typedef int(SPI_API* IsSupportedFn)(LPCSTR filename, DWORD_PTR dw);
typedef int(SPI_API* GetArchiveInfoFn)(LPCSTR buf, SpiLongPtr len, unsigned int flag,
                                       HLOCAL* lphInf);
typedef int(SPI_API* GetFileInfoFn)(LPCSTR buf, SpiLongPtr len, LPCSTR filename, unsigned int flag,
                                    fileInfo* lpInfo);
typedef int(SPI_API* GetFileFn)(LPCSTR src, SpiLongPtr len, HLOCAL* dest, unsigned int flag,
                                ProgressCallback progressCallback, SpiLongPtr lData);
typedef int(SPI_API* GetPluginInfoWFn)(int infono, LPWSTR buf, int buflen);
typedef int(SPI_API* IsSupportedWFn)(LPCWSTR filename, void* dw);
typedef int(SPI_API* GetArchiveInfoWFn)(LPCWSTR buf, SpiLongPtr len, unsigned int flag,
                                        HLOCAL* lphInf);
typedef int(SPI_API* GetFileInfoWFn)(LPCWSTR buf, SpiLongPtr len, LPCWSTR filename,
                                     unsigned int flag, fileInfoW* lpInfo);
typedef int(SPI_API* GetFileWFn)(LPCWSTR src, SpiLongPtr len, LPWSTR dest, unsigned int flag,
                                 ProgressCallback progressCallback, SpiLongPtr lData);
#ifdef _WIN32
// The About box (fnc 0) and the settings dialog (fnc 1), owned by `parent`.
typedef int(SPI_API* ConfigurationDlgFn)(HWND parent, int fnc);
#endif

#endif
