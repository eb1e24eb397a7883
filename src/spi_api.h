// The boundary between an archive plug-in ("00AM") and the host that loads it:
// the entry record, the result codes, the flag masks and the calling
// convention of the exports and of the host's progress callback. Hosts and
// tests include this header too; it is the one description of the boundary.
#ifndef TOLVA_SPI_API_H
#define TOLVA_SPI_API_H

#include <windows.h>

#include <cstddef>
#include <cstdint>

// Every export and the progress callback use the Windows API convention:
// arguments pushed right to left, removed by the callee.
#define SPI_API WINAPI

// Result codes of GetArchiveInfo, GetFileInfo and GetFile. No other value is
// ever returned.
enum SpiResult : int {
  SpiNotImplemented = -1,  // input kind is not a file, or GetFile's output kind is a directory
  SpiOk = 0,               // success
  SpiAborted = 1,          // the progress callback asked to stop (GetFile only)
  SpiCorrupt = 3,          // no local header at the offset, no end record, bad or cut data
  SpiNoMemory = 4,         // a memory block could not be allocated or grown
  SpiReadError = 6,        // the archive file could not be opened
  SpiOtherError = 8,       // GetFileInfo by name: no entry has that name
};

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

#pragma pack(push, 1)
// One archive entry as the host sees it: 428 bytes, packed, little-endian.
struct fileInfo {
  unsigned char method[8];         // "Stored" or "Deflate", zero-padded; untouched otherwise
  uint32_t position;               // absolute offset of the entry's local file header
  uint32_t compsize;               // compressed size
  uint32_t filesize;               // uncompressed size
  int32_t timestamp;               // seconds since 1970-01-01 00:00:00 of the DOS date and time
  char path[kSpiPathSize];         // directory part with its last separator, backslashes only
  char filename[kSpiFilenameSize]; // name part after the last separator, zero-terminated
  uint32_t crc;                    // CRC-32 as stored in the archive, not verified
};
#pragma pack(pop)

static_assert(sizeof(fileInfo) == 428, "fileInfo is 428 bytes");
static_assert(offsetof(fileInfo, method) == 0, "fileInfo.method");
static_assert(offsetof(fileInfo, position) == 8, "fileInfo.position");
static_assert(offsetof(fileInfo, compsize) == 12, "fileInfo.compsize");
static_assert(offsetof(fileInfo, filesize) == 16, "fileInfo.filesize");
static_assert(offsetof(fileInfo, timestamp) == 20, "fileInfo.timestamp");
static_assert(offsetof(fileInfo, path) == 24, "fileInfo.path");
static_assert(offsetof(fileInfo, filename) == 224, "fileInfo.filename");
static_assert(offsetof(fileInfo, crc) == 424, "fileInfo.crc");

// The host's progress function; a non-zero answer asks the plug-in to stop.
typedef int(SPI_API* ProgressCallback)(int nNum, int nDenom, LONG lData);

// The five exports, as a host looks them up by name. `dw` of IsSupported is
// 32 bits on the plug-in's platform: a file handle, or a pointer to the
// file's first bytes when any of its upper 16 bits is set.
typedef int(SPI_API* GetPluginInfoFn)(int infono, LPSTR buf, int buflen);
typedef int(SPI_API* IsSupportedFn)(LPCSTR filename, DWORD_PTR dw);
typedef int(SPI_API* GetArchiveInfoFn)(LPCSTR buf, LONG len, unsigned int flag, HLOCAL* lphInf);
typedef int(SPI_API* GetFileInfoFn)(LPCSTR buf, LONG len, LPCSTR filename, unsigned int flag,
                                    fileInfo* lpInfo);
typedef int(SPI_API* GetFileFn)(LPCSTR src, LONG len, HLOCAL* dest, unsigned int flag,
                                ProgressCallback progressCallback, LONG lData);

#endif
