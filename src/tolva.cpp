// tolva: the plug-in's exports. Each call opens the archive itself, works with
// locals only, closes the file on every path and returns a result code; no
// state survives between calls but the constant information strings.
#include <windows.h>

#include <cstring>

#include "archive_file.h"
#include "central_directory.h"
#include "entry_array.h"
#include "entry_record.h"
#include "extraction.h"
#include "local_entry.h"
#include "spi_api.h"
#include "tolva.h"
#include "work_buffer.h"
#include "zip_format.h"

namespace {

const char* const kInfoStrings[] = {
    "00AM",
    "ZIP extract library ver0.2 by the tolva developers",
    "*.zip",
    "ZIP file(*.zip)",
};
constexpr int kInfoStringCount = sizeof kInfoStrings / sizeof kInfoStrings[0];

// How many entries the directory can hold, judged from its recorded size and
// the bytes the file really has after its start (a lying size asks for no
// more than the file could hold), capped at the entry count of the format.
uint64_t ExpectedEntries(ArchiveFile& file, const CentralDirectory& directory) {
  uint32_t bytes = file.BytesToEnd();
  if (directory.RecordedSize < bytes) bytes = directory.RecordedSize;
  uint64_t entries = bytes / zip::kCentralHeaderSize;
  return entries < 0xFFFF ? entries : 0xFFFF;
}

// Reads the entry name that follows a header (local or central) into `name`
// and fills the record from the header's fields. Name bytes the file does not
// deliver are zero.
void FillRecordFromHeader(ArchiveFile& file, WorkBuffer& name, uint32_t position,
                          const zip::EntryFields& fields, uint16_t nameLength, fileInfo* record) {
  file.ReadZeroFilled(name.Data(), nameLength);
  FillEntryRecord(record, position, fields, name.Data(), nameLength);
}

}  // namespace

extern "C" {

#ifdef _WIN32
// The C runtime of a DLL keeps its heap in the mode that takes a lock around
// every allocation, reallocation and release from the moment it initialises,
// and all other working memory comes from LocalAlloc on the process heap,
// which is serialised too; so attaching needs nothing of its own, and thread
// attach and detach do nothing.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif

int SPI_API GetPluginInfo(int infono, LPSTR buf, int buflen) {
  // A buffer of no bytes cannot even hold the terminating zero, and the
  // length taken afterwards would read the host's bytes.
  if (infono < 0 || infono >= kInfoStringCount || buflen <= 0) return 0;
  lstrcpynA(buf, kInfoStrings[infono], buflen);
  return lstrlenA(buf);
}

int SPI_API IsSupported(LPCSTR /*filename*/, DWORD_PTR dw) {
  uint8_t head[zip::kSignatureSize];
  if ((dw & ~static_cast<DWORD_PTR>(0xFFFF)) != 0) {
    std::memcpy(head, reinterpret_cast<const void*>(dw), sizeof head);  // the host's copy of the head
  } else {
    DWORD got = 0;  // an open handle, read from where it stands
    if (!ReadFile(reinterpret_cast<HANDLE>(dw), head, sizeof head, &got, nullptr) ||
        got < sizeof head) {
      return 0;
    }
  }
  return zip::HasSignature(head, zip::kLocalHeaderSignature) ? 1 : 0;
}

int SPI_API GetArchiveInfo(LPCSTR buf, LONG /*len*/, unsigned int flag, HLOCAL* lphInf) {
  if (!SpiInputIsFile(flag)) return SpiNotImplemented;
  ArchiveFile file;
  if (!file.Open(buf)) return SpiReadError;
  EntryArray entries(lphInf);
  if (!entries.Allocate()) return SpiNoMemory;
  CentralDirectory directory;
  if (!LocateCentralDirectory(file, &directory)) return SpiCorrupt;
  entries.Expect(ExpectedEntries(file, directory));
  WorkBuffer name;
  if (!name.Allocate(0xFFFF)) return SpiNoMemory;  // the longest name a header can give

  int result = SpiOk;
  WalkCentralDirectory(file, [&](const zip::CentralHeader& header) {
    fileInfo* record = entries.Append();
    if (record == nullptr) {
      result = SpiNoMemory;
      return false;
    }
    FillRecordFromHeader(file, name, directory.Position(header), header.entry, header.nameLength,
                         record);
    return true;
  });
  if (result == SpiOk && !entries.HandOver()) result = SpiNoMemory;
  return result;
}

int SPI_API GetFileInfo(LPCSTR buf, LONG len, LPCSTR /*filename*/, unsigned int flag,
                        fileInfo* lpInfo) {
  if (!SpiInputIsFile(flag)) return SpiNotImplemented;
  ArchiveFile file;
  zip::LocalHeader header;
  int result = OpenLocalEntry(buf, len, &file, &header);
  if (result != SpiOk) return result;
  WorkBuffer name;
  if (!name.Allocate(header.nameLength)) return SpiNoMemory;
  FillRecordFromHeader(file, name, static_cast<uint32_t>(len), header.entry, header.nameLength,
                       lpInfo);
  return SpiOk;
}

int SPI_API GetFile(LPCSTR src, LONG len, HLOCAL* dest, unsigned int flag,
                    ProgressCallback progressCallback, LONG lData) {
  if (progressCallback != nullptr && progressCallback(0, 100, lData) != 0) return SpiAborted;
  if (!SpiOutputIsMemory(flag) || !SpiInputIsFile(flag)) return SpiNotImplemented;
  ArchiveFile file;
  zip::LocalHeader header;
  int result = OpenLocalEntry(src, len, &file, &header);
  if (result == SpiOk) result = ExtractEntry(file, header, dest);
  if (result == SpiNoMemory) *dest = nullptr;  // after a 4 the slot never holds a block
  if (result != SpiOk) return result;
  if (progressCallback != nullptr && progressCallback(100, 100, lData) != 0) return SpiAborted;
  return SpiOk;
}

}  // extern "C"
