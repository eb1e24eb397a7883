// tolva: the plug-in's exports, kept thin. Each call opens the archive
// itself, works with locals only, closes the file on every path and maps its
// outcome to a result code in one place; no state survives between calls
// but the constant information strings.
#include <windows.h>

#include <cstring>

#include "archive_file.h"
#include "central_directory.h"
#include "entry_array.h"
#include "entry_name.h"
#include "entry_record.h"
#include "extraction.h"
#include "host_block.h"
#include "local_entry.h"
#include "lookup_cache.h"
#include "outcome.h"
#include "spi_api.h"
#include "tolva.h"
#include "zip_entry.h"

namespace {

const char* const kInfoStrings[] = {
    "00AM",
    "ZIP extract library ver" TOLVA_VERSION " by the tolva developers",
    "*.zip;*.cbz",
    "ZIP file(*.zip;*.cbz)",
};
constexpr int kInfoStringCount = sizeof kInfoStrings / sizeof kInfoStrings[0];

// How many entries the directory can hold, judged from its recorded size and
// the bytes the file really has after its start (a lying size asks for no
// more than the file could hold); a classic directory holds at most the
// format's 65,535.
uint64_t ExpectedEntries(ArchiveFile& file, const CentralDirectory& directory) {
  uint64_t size = file.Size();
  uint64_t bytes = size > directory.Start ? size - directory.Start : 0;
  if (directory.RecordedSize < bytes) bytes = directory.RecordedSize;
  uint64_t entries = bytes / zip::kCentralHeaderSize;
  return directory.Zip64 || entries < 0xFFFF ? entries : 0xFFFF;
}

// Fills `record` from `entry` with its name in the ANSI code page. False for
// want of memory to convert the name.
bool FillRecord(NameConverter& names, const ZipEntry& entry, fileInfo* record) {
  EntryName ansi;
  if (!names.ToAnsi(entry.name, &ansi)) return false;
  FillEntryRecord(record, entry, ansi);
  return true;
}

// Calls visit(entry) for each entry of the archive's directory that the
// record can point at, until visit returns false. NoEndRecord, NoMemory (the
// walk's buffer), or Ok however the walk ended.
template <class Visit>
Outcome ForEachListedEntry(ArchiveFile& file, const CentralDirectory& directory, Visit&& visit) {
  bool walked = WalkCentralDirectory(file, directory, [&](const CentralRecord& record) {
    ZipEntry entry = EntryOfCentralHeader(record, directory);
    return !PositionFits(entry.position) || visit(entry);
  });
  return walked ? Outcome::Ok : Outcome::NoMemory;
}

Outcome ListArchive(LPCSTR archive, unsigned flag, HLOCAL* slot) {
  if (!SpiInputIsFile(flag)) return Outcome::NotImplemented;
  ArchiveFile file;
  if (!file.Open(archive)) return Outcome::CannotOpen;
  EntryArray<fileInfo> entries(slot);
  if (!entries.Allocate()) return Outcome::NoMemory;
  CentralDirectory directory;
  if (!LocateCentralDirectory(file, &directory)) return Outcome::NoEndRecord;
  entries.Expect(ExpectedEntries(file, directory));
  NameConverter names;
  bool filled = true;
  Outcome outcome = ForEachListedEntry(file, directory, [&](const ZipEntry& entry) {
    fileInfo* record = entries.Append();
    filled = record != nullptr && FillRecord(names, entry, record);
    return filled;
  });
  if (outcome != Outcome::Ok) return outcome;
  return filled && entries.HandOver() ? Outcome::Ok : Outcome::NoMemory;
}

// The host's name for an entry, with either separator, against a record's
// path and filename: the same characters, a slash read as a backslash (but
// never a trail byte), and compared as the system compares names without
// regard to case when asked.
bool SameName(const char* wanted, const fileInfo& record, bool ignoreCase) {
  char listed[kSpiPathSize + kSpiFilenameSize];
  lstrcpynA(listed, record.path, static_cast<int>(kSpiPathSize));
  size_t pathLength = std::strlen(listed);
  lstrcpynA(listed + pathLength, record.filename, static_cast<int>(kSpiFilenameSize));
  char normalised[kSpiPathSize + kSpiFilenameSize];
  size_t n = 0;
  for (const char* p = wanted; *p != '\0'; ++p) {
    if (n + 2 > sizeof normalised) return false;  // longer than any listed name
    bool lead = IsDBCSLeadByte(static_cast<BYTE>(*p)) != FALSE && p[1] != '\0';
    normalised[n++] = *p == '/' && !lead ? '\\' : *p;
    if (lead) normalised[n++] = *++p;
  }
  normalised[n] = '\0';
  return ignoreCase ? lstrcmpiA(normalised, listed) == 0 : std::strcmp(normalised, listed) == 0;
}

// The classic reading of GetFileInfo: the local header at `position`.
Outcome DescribeAt(LPCSTR archive, uint64_t position, fileInfo* record) {
  ArchiveFile file;
  LocalEntry local;
  Outcome outcome = OpenLocalEntry(archive, position, &file, &local);
  if (outcome != Outcome::Ok) return outcome;
  NameConverter names;
  return FillRecord(names, local.entry, record) ? Outcome::Ok : Outcome::NoMemory;
}

// GetFileInfo by name: the listing's record of the entry so named.
Outcome DescribeNamed(LPCSTR archive, LPCSTR name, bool ignoreCase, fileInfo* record) {
  ArchiveFile file;
  if (!file.Open(archive)) return Outcome::CannotOpen;
  CentralDirectory directory;
  if (!LocateCentralDirectory(file, &directory)) return Outcome::NoEndRecord;
  NameConverter names;
  Outcome found = Outcome::NoSuchEntry;
  Outcome walked = ForEachListedEntry(file, directory, [&](const ZipEntry& entry) {
    fileInfo listed;
    std::memset(&listed, 0, sizeof listed);
    if (!FillRecord(names, entry, &listed)) {
      found = Outcome::NoMemory;
      return false;
    }
    if (!SameName(name, listed, ignoreCase)) return true;
    *record = listed;
    found = Outcome::Ok;
    return false;
  });
  return walked == Outcome::Ok ? found : walked;
}

Outcome ExtractToMemory(LPCSTR archive, uint64_t position, HLOCAL* slot) {
  ArchiveFile file;
  LocalEntry local;
  Outcome outcome = OpenLocalEntry(archive, position, &file, &local);
  if (outcome != Outcome::Ok) return outcome;
  HostBlock block(slot);
  outcome = ExtractEntry(file, local.entry, local.dataStart, &block);
  if (outcome == Outcome::Ok) block.HandOver();
  return outcome;
}

Outcome Extract(LPCSTR archive, uint64_t position, HLOCAL* slot, unsigned flag,
                ProgressCallback progress, LONG lData) {
  if (progress != nullptr && progress(0, 100, lData) != 0) return Outcome::Aborted;
  if (!SpiOutputIsMemory(flag) || !SpiInputIsFile(flag)) return Outcome::NotImplemented;
  Outcome outcome = ExtractToMemory(archive, position, slot);
  if (outcome != Outcome::Ok) return outcome;
  if (progress != nullptr && progress(100, 100, lData) != 0) return Outcome::AbortedAtEnd;
  return Outcome::Ok;
}

// The position a host passes: the listing reported it as an unsigned 32-bit
// value, and hosts hand it back through a signed one.
uint64_t PositionArgument(LONG len) { return static_cast<uint32_t>(len); }

}  // namespace

extern "C" {

#ifdef _WIN32
// The C runtime of a DLL keeps its heap in the mode that takes a lock around
// every allocation, reallocation and release from the moment it initialises,
// all other working memory comes from LocalAlloc on the process heap, which
// is serialised too, and the lookup cache's lock is initialised statically;
// so attaching needs nothing of its own, and thread attach and detach do
// nothing. An unload by FreeLibrary frees the cache's table. At process exit
// (a non-null reserved argument) the system takes the memory back, and the
// cache's lock may be held by a thread already ended, so it is not touched.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) ReleaseLookupCache();
  return TRUE;
}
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
  // A failed listing never leaves anything in the slot a host might free.
  *lphInf = nullptr;
  return ResultCode(ListArchive(buf, flag, lphInf));
}

int SPI_API GetFileInfo(LPCSTR buf, LONG len, LPCSTR filename, unsigned int flag,
                        fileInfo* lpInfo) {
  if (!SpiInputIsFile(flag)) return SpiNotImplemented;
  if (filename != nullptr && filename[0] != '\0') {
    bool ignoreCase = (flag & kSpiIgnoreCase) != 0;
    return ResultCode(DescribeNamed(buf, filename, ignoreCase, lpInfo));
  }
  return ResultCode(DescribeAt(buf, PositionArgument(len), lpInfo));
}

int SPI_API GetFile(LPCSTR src, LONG len, HLOCAL* dest, unsigned int flag,
                    ProgressCallback progressCallback, LONG lData) {
  Outcome outcome = Extract(src, PositionArgument(len), dest, flag, progressCallback, lData);
  // Into memory, the slot holds a block only when the host is to free one.
  bool blockIsHosts = outcome == Outcome::Ok || outcome == Outcome::AbortedAtEnd;
  if (SpiOutputIsMemory(flag) && !blockIsHosts) *dest = nullptr;
  return ResultCode(outcome);
}

}  // extern "C"
