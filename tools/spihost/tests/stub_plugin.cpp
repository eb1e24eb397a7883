// A stand-in 00AM plug-in for spihost's tests: it opens no file, and what it
// answers is chosen by the archive name, so that the host's handling of every
// result code and of odd records can be seen without a broken archive.
//   "list=N" in the name: GetArchiveInfo returns N.
//   "get=N" in the name: GetFile returns N.
// Otherwise GetArchiveInfo lists two entries in a block with room to spare
// (a record after the all-zero one must not be shown), and GetFile gives
// "hello". IsSupported says yes through a pointer only. GetFileInfo is not
// exported: a host that looks for all five cannot use this plug-in.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "host/spi_api.h"

namespace {

bool CodeIn(const char* name, const char* key, int* code) {
  const char* at = std::strstr(name, key);
  if (at == nullptr) return false;
  *code = std::atoi(at + std::strlen(key));
  return true;
}

void SetRecord(fileInfo* r, const char* method, uint32_t position, int32_t timestamp,
               const char* path, const char* filename, uint32_t size, uint32_t crc) {
  std::memcpy(r->method, method, 8);
  r->position = position;
  r->compsize = r->filesize = size;
  r->timestamp = timestamp;
  std::strcpy(r->path, path);
  std::strcpy(r->filename, filename);
  r->crc = crc;
}

}  // namespace

extern "C" {

int SPI_API GetPluginInfo(int infono, LPSTR buf, int buflen) {
  static const char* const kInfo[] = {"00AM", "stub plug-in for the spihost tests", "*.stub",
                                      "Stub archive(*.stub)"};
  if (infono < 0 || infono > 3 || buflen <= 0) return 0;
  lstrcpynA(buf, kInfo[infono], buflen);
  return lstrlenA(buf);
}

int SPI_API IsSupported(LPCSTR, DWORD_PTR dw) { return (dw >> 16) != 0 ? 1 : 0; }

int SPI_API GetArchiveInfo(LPCSTR buf, LONG, unsigned int, HLOCAL* lphInf) {
  int code;
  if (CodeIn(buf, "list=", &code)) return code;
  HLOCAL block = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, 4 * sizeof(fileInfo));
  auto* r = static_cast<fileInfo*>(LocalLock(block));
  SetRecord(&r[0], "Stored\0", 0, 86400, "", "a.txt", 5, 0x3610a686);  // CRC-32 of "hello"
  SetRecord(&r[1], "\x01\x02\x03\x04\x05\x06\x07\x08", 0x80000000u, 0x7FFFFFFF, "far\\",
            "away.bin", 1, 0);
  SetRecord(&r[3], "Stored\0", 0, 0, "", "after-the-end.txt", 5, 0);  // past the zero record
  LocalUnlock(block);
  *lphInf = block;
  return SpiOk;
}

int SPI_API GetFile(LPCSTR src, LONG, HLOCAL* dest, unsigned int, ProgressCallback, LONG) {
  int code;
  if (CodeIn(src, "get=", &code)) return code;
  HLOCAL block = LocalAlloc(LMEM_MOVEABLE, 5);
  std::memcpy(LocalLock(block), "hello", 5);
  LocalUnlock(block);
  *dest = block;
  return SpiOk;
}

}  // extern "C"
