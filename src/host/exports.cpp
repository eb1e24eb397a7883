// tolva: the plug-in's exports, kept thin. Each call opens the archive
// itself, works with locals only, closes the file on every path and maps its
// outcome to a result code in one place; the only state that survives a call
// is the streamed entries' lookup cache (lookup_cache.h).
#include <windows.h>

#include <cstring>

#include "common/outcome.h"
#include "host/entry_array.h"
#include "host/entry_name.h"
#include "host/entry_record.h"
#ifdef _WIN32
#include "host/config_dialog.h"
#endif
#include "host/extraction.h"
#include "host/folder_output.h"
#include "host/host_block.h"
#include "host/name_match.h"
#include "host/result_code.h"
#include "host/settings_file.h"
#include "host/spi_api.h"
#include "host/tolva.h"
#include "zip/archive_file.h"
#include "zip/directory_reader.h"
#include "zip/local_entry.h"
#include "zip/lookup_cache.h"
#include "zip/zip_entry.h"

namespace {

const char* const kInfoStrings[] = {
    "00AM",
    "ZIP extract library ver" TOLVA_VERSION " by the tolva developers",
    "*.zip;*.cbz",
    "ZIP file(*.zip;*.cbz)",
};
constexpr int kInfoStringCount = sizeof kInfoStrings / sizeof kInfoStrings[0];

// The position a host passes: the listing reported it as an unsigned value
// of the record's width, and hosts hand it back through a signed one.
uint64_t PositionArgument(SpiLongPtr len) { return static_cast<SpiRecordNumber>(len); }

// The host's image of an archive, or of one entry onwards, with memory
// input: `len` bytes at `buf` (a negative `len` is no bytes).
ArchiveImage ImageArgument(const void* buf, SpiLongPtr len) {
  ArchiveImage image;
  image.bytes = static_cast<const uint8_t*>(buf);
  image.size = len > 0 ? static_cast<uint64_t>(len) : 0;
  return image;
}

// How many entries the directory can hold, judged from its recorded size and
// the bytes the file really has after its start (a lying size asks for no
// more than the file could hold); a classic directory holds at most the
// format's 65,535.
uint64_t ExpectedEntries(ArchiveFile& file, const CentralDirectory& directory) {
  uint64_t size = file.Size();
  uint64_t bytes = size > directory.start ? size - directory.start : 0;
  if (directory.recordedSize < bytes) bytes = directory.recordedSize;
  uint64_t entries = bytes / zip::kCentralHeaderSize;
  return directory.zip64 || entries < 0xFFFF ? entries : 0xFFFF;
}

// What differs between the classic exports and their W twins: how an
// archive path is given, which record is filled, how an entry's name goes
// into it, and how GetFile's folder and file name are read. Everything else
// is written once, over either.
struct AnsiBoundary {
  using Path = LPCSTR;
  using Record = fileInfo;

  // Fills `record` from `entry` with its name in the ANSI code page. False
  // for want of memory to convert the name.
  static bool Fill(NameConverter& names, const ZipEntry& entry, fileInfo* record) {
    EntryName ansi;
    if (!names.ToAnsi(entry.name, &ansi)) return false;
    FillEntryRecord(record, entry, ansi, names.AnsiBytes());
    return true;
  }

  // A host's name as UTF-8 entries' names are compared with it. The ANSI
  // code pages hold no decomposed forms: the name is taken as it is.
  static bool Compose(NameConverter&, LPCSTR name, LPCSTR* composed) {
    *composed = name;
    return true;
  }

  // GetFile's folder, and the record's file name as a file in it, in UTF-16.
  // False when the memory cannot be had or the code page cannot read them.
  static bool OutputFolder(const void* dest, WideString* folder) {
    return folder->FromAnsi(static_cast<LPCSTR>(dest));
  }
  static bool OutputName(const fileInfo& record, WideString* name) {
    return name->FromAnsi(record.filename);
  }
};

struct WideBoundary {
  using Path = LPCWSTR;
  using Record = fileInfoW;

  static bool Fill(NameConverter& names, const ZipEntry& entry, fileInfoW* record) {
    const WCHAR* wide = nullptr;
    size_t length = 0;
    if (!names.ToWide(entry.name, &wide, &length)) return false;
    FillEntryRecord(record, entry, wide, length);
    return true;
  }

  static bool Compose(NameConverter& names, LPCWSTR name, LPCWSTR* composed) {
    return names.ComposeWide(name, composed);
  }

  static bool OutputFolder(const void* dest, WideString* folder) {
    const WCHAR* path = static_cast<const WCHAR*>(dest);
    size_t length = 0;
    while (path[length] != 0) ++length;
    return folder->FromWide(path, length);
  }
  static bool OutputName(const fileInfoW& record, WideString* name) {
    size_t length = 0;
    while (length < kSpiFilenameSize && record.filename[length] != 0) ++length;
    return name->FromWide(record.filename, length);
  }
};

// Whether the name lies under a top-level "__MACOSX" folder, where macOS's
// archiver puts the resource forks of the files it packs.
bool IsMacResourceFork(const EntryName& name) {
  static const char kFolder[] = "__MACOSX";
  constexpr size_t kLength = sizeof kFolder - 1;
  return name.length > kLength && std::memcmp(name.bytes, kFolder, kLength) == 0 &&
         (name.bytes[kLength] == '/' || name.bytes[kLength] == '\\');
}

// Calls visit(entry) for each entry of the archive's directory that is
// listed: one the record can point at, and not a resource fork that the
// settings leave out. Stops when visit returns false. NoMemory when the
// walk's buffer could not be had, otherwise Ok.
template <class Visit>
Outcome ForEachListedEntry(ArchiveFile& file, const CentralDirectory& directory,
                           const Settings& settings, Visit&& visit) {
  WalkEnd end = WalkCentralDirectory(file, directory, [&](const CentralRecord& record) {
    ZipEntry entry = EntryOfCentralHeader(record, directory, settings.names);
    if (!entry.positioned || !PositionFits(entry.position)) return true;
    if (settings.hideMacResourceForks && IsMacResourceFork(entry.name)) return true;
    return visit(entry);
  });
  switch (end) {
    case WalkEnd::Stopped:
    case WalkEnd::End:
      return Outcome::Ok;
    case WalkEnd::CutShort:
      // The entries read before the file gave out are listed: a file that
      // shrinks during the call is listed as far as it reached.
      return Outcome::Ok;
    case WalkEnd::NoMemory:
      return Outcome::NoMemory;
  }
  return Outcome::NoMemory;
}

// `archive` is a path or an ArchiveImage: whatever ArchiveFile opens.
template <class Boundary, class Source>
Outcome ListArchive(Source archive, const Settings& settings, HLOCAL* slot) {
  using Record = typename Boundary::Record;
  // The array owns the slot from here: a failed listing never leaves
  // anything in it that a host might free.
  EntryArray<Record> entries(slot);
  ArchiveFile file;
  if (!file.Open(archive)) return Outcome::CannotOpen;
  if (!entries.Allocate()) return Outcome::NoMemory;
  CentralDirectory directory;
  if (LocateCentralDirectory(file, &directory) == DirectorySearch::NoEndRecord) {
    return Outcome::NoEndRecord;
  }
  entries.Expect(ExpectedEntries(file, directory));
  NameConverter names;
  bool filled = true;
  Outcome outcome = ForEachListedEntry(file, directory, settings, [&](const ZipEntry& entry) {
    Record* record = entries.Append();
    filled = record != nullptr && Boundary::Fill(names, entry, record);
    return filled;
  });
  if (outcome != Outcome::Ok) return outcome;
  return filled && entries.HandOver() ? Outcome::Ok : Outcome::NoMemory;
}

template <class Boundary>
Outcome List(typename Boundary::Path buf, SpiLongPtr len, unsigned flag, HLOCAL* slot) {
  Settings settings = CurrentSettings();
  if (SpiInputIsFile(flag)) return ListArchive<Boundary>(buf, settings, slot);
  return ListArchive<Boundary>(ImageArgument(buf, len), settings, slot);
}

// The classic reading of GetFileInfo: the local header at `position`. Its
// name is read automatically first: the settings are asked (their file's
// time and size) only for a name that says nothing of its encoding and holds
// more than ASCII, which they may read otherwise.
template <class Boundary>
Outcome DescribeAt(typename Boundary::Path archive, uint64_t position,
                   typename Boundary::Record* record) {
  ArchiveFile file;
  LocalEntry local;
  NamePolicy automatic;
  Outcome outcome = OpenLocalEntry(file, archive, position, &automatic, &local);
  if (outcome != Outcome::Ok) return outcome;
  if (NameTurnsOnPolicy(local.entry.name)) {
    NamePolicy policy = CurrentSettings().names;
    if (policy.unflagged != UnflaggedNames::Automatic) {
      DecideNameByPolicy(&local.entry.name, policy);
    }
  }
  NameConverter names;
  return Boundary::Fill(names, local.entry, record) ? Outcome::Ok : Outcome::NoMemory;
}

// GetFileInfo by name: the listing's record of the entry so named.
template <class Boundary, class Source, class Name>
Outcome DescribeNamed(Source archive, Name name, bool ignoreCase,
                      const Settings& settings, typename Boundary::Record* record) {
  using Record = typename Boundary::Record;
  ArchiveFile file;
  if (!file.Open(archive)) return Outcome::CannotOpen;
  CentralDirectory directory;
  if (LocateCentralDirectory(file, &directory) == DirectorySearch::NoEndRecord) {
    return Outcome::NoEndRecord;
  }
  NameConverter names;
  // A UTF-8 entry's name is listed composed, and so is compared with the
  // composed name asked for; a code-page name with the name as it is.
  NameConverter asked;
  Name composed = name;
  if (!Boundary::Compose(asked, name, &composed)) return Outcome::NoMemory;
  Outcome found = Outcome::NoSuchEntry;
  Outcome walked = ForEachListedEntry(file, directory, settings, [&](const ZipEntry& entry) {
    Record listed;
    std::memset(&listed, 0, sizeof listed);
    if (!Boundary::Fill(names, entry, &listed)) {
      found = Outcome::NoMemory;
      return false;
    }
    Name wanted = IsUtf8(entry.name.encoding) ? composed : name;
    if (!NamesRecord(wanted, listed, ignoreCase)) return true;
    *record = listed;
    found = Outcome::Ok;
    return false;
  });
  return walked == Outcome::Ok ? found : walked;
}

template <class Boundary, class Name>
Outcome Describe(typename Boundary::Path archive, SpiLongPtr len, Name filename, unsigned flag,
                 typename Boundary::Record* record) {
  bool named = filename != nullptr && filename[0] != 0;
  bool ignoreCase = (flag & kSpiIgnoreCase) != 0;
  if (!SpiInputIsFile(flag)) {
    // An image has no position to read at: only a name finds an entry in it.
    if (!named) return Outcome::NoSuchEntry;
    ArchiveImage image = ImageArgument(archive, len);
    return DescribeNamed<Boundary>(image, filename, ignoreCase, CurrentSettings(), record);
  }
  if (!named) return DescribeAt<Boundary>(archive, PositionArgument(len), record);
  return DescribeNamed<Boundary>(archive, filename, ignoreCase, CurrentSettings(), record);
}

template <class Source>
Outcome ExtractToMemory(Source archive, uint64_t position, HostBlock* block) {
  ArchiveFile file;
  LocalEntry local;
  // An extraction needs no name.
  Outcome outcome = OpenLocalEntry(file, archive, position, nullptr, &local);
  if (outcome != Outcome::Ok) return outcome;
  outcome = ExtractEntry(file, local.entry, local.dataStart, block);
  if (outcome == Outcome::Ok) block->HandOver();
  return outcome;
}

// GetFile's output to a folder: the entry is written under the file name
// its record gives (as the host opens it afterwards), or, for a directory
// entry, nothing is written.
template <class Boundary, class Source>
Outcome ExtractToFolder(Source archive, uint64_t position, const WideString& folder) {
  using Record = typename Boundary::Record;
  ArchiveFile file;
  LocalEntry local;
  // The file is named as the record names it, under the settings in force.
  NamePolicy policy = CurrentSettings().names;
  Outcome outcome = OpenLocalEntry(file, archive, position, &policy, &local);
  if (outcome != Outcome::Ok) return outcome;
  Record record;
  std::memset(&record, 0, sizeof record);
  NameConverter names;
  if (!Boundary::Fill(names, local.entry, &record)) return Outcome::NoMemory;
  if (record.filename[0] == 0 && record.path[0] != 0) return Outcome::Ok;
  WideString name;
  if (!Boundary::OutputName(record, &name)) {
    return name.OutOfMemory() ? Outcome::NoMemory : Outcome::BadOutputName;
  }
  if (!IsFileName(name.Get(), name.Length())) return Outcome::BadOutputName;
  if (!IsFolder(folder.Get())) return Outcome::NoOutputFolder;
  HLOCAL own = nullptr;  // the data's block, the call's own
  HostBlock block(&own);
  outcome = ExtractEntry(file, local.entry, local.dataStart, &block);
  if (outcome != Outcome::Ok) return outcome;
  uint64_t size = block.Size();
  const uint8_t* data = block.Lock();
  if (data == nullptr && size > 0) return Outcome::NoMemory;
  const zip::EntryFields& fields = local.entry.fields;
  return WriteIntoFolder(folder.Get(), name.Get(), data, size, fields.dosDate, fields.dosTime);
}

template <class Boundary>
Outcome ExtractTo(typename Boundary::Path archive, SpiLongPtr len, void* dest, unsigned flag,
                  HostBlock* block) {
  // From memory, `archive` points at the entry's local header.
  bool fromFile = SpiInputIsFile(flag);
  uint64_t position = fromFile ? PositionArgument(len) : 0;
  if (SpiOutputIsMemory(flag)) {
    return fromFile ? ExtractToMemory(archive, position, block)
                    : ExtractToMemory(ImageArgument(archive, len), position, block);
  }
  WideString folder;
  if (dest == nullptr) return Outcome::NoOutputFolder;
  if (!Boundary::OutputFolder(dest, &folder)) {
    return folder.OutOfMemory() ? Outcome::NoMemory : Outcome::NoOutputFolder;
  }
  return fromFile ? ExtractToFolder<Boundary>(archive, position, folder)
                  : ExtractToFolder<Boundary>(ImageArgument(archive, len), position, folder);
}

template <class Boundary>
int ExtractExport(typename Boundary::Path archive, SpiLongPtr len, void* dest, unsigned flag,
                  ProgressCallback progress, SpiLongPtr lData) {
  // Into memory, the host's slot is the block's from the start, null unless
  // a block is handed over; a folder output's `dest` is a path, never
  // written.
  HostBlock block(SpiOutputIsMemory(flag) ? static_cast<HLOCAL*>(dest) : nullptr);
  Outcome outcome = Outcome::Ok;
  if (progress != nullptr && progress(0, 100, lData) != 0) {
    outcome = Outcome::Aborted;
  } else {
    outcome = ExtractTo<Boundary>(archive, len, dest, flag, &block);
    // The complete block or file is the host's whatever the last call answers.
    if (outcome == Outcome::Ok && progress != nullptr && progress(100, 100, lData) != 0) {
      outcome = Outcome::AbortedAtEnd;
    }
  }
  return ResultCode(outcome);
}

int IsSupportedHead(DWORD_PTR dw) {
  uint8_t head[zip::kSignatureSize];
  if ((dw & ~static_cast<DWORD_PTR>(0xFFFF)) != 0) {
    // The host's copy of the head.
    std::memcpy(head, reinterpret_cast<const void*>(dw), sizeof head);
  } else {
    DWORD got = 0;  // an open handle, read from where it stands
    if (!ReadFile(reinterpret_cast<HANDLE>(dw), head, sizeof head, &got, nullptr) ||
        got < sizeof head) {
      return 0;
    }
  }
  return zip::HasSignature(head, zip::kLocalHeaderSignature) ? 1 : 0;
}

}  // namespace

extern "C" {

#ifdef _WIN32
// Attaching keeps the module, whose folder may hold the settings and which
// holds the dialogs; it needs nothing else of the plug-in's own, and thread
// attach and detach do nothing. The C runtime of a DLL takes a lock around every allocation,
// reallocation and release from the moment it initialises. All other
// working memory comes from LocalAlloc on the process heap, which is
// serialised too. The lookup cache's lock is initialised statically.
// An unload by FreeLibrary frees the cache's table. At process exit (a
// non-null reserved argument) the cache is not touched: the system takes the
// memory back, and the cache's lock may be held by a thread already ended.
namespace {
HMODULE g_plugin = nullptr;
}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_plugin = instance;
    SetSettingsModule(instance);
  }
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) ReleaseLookupCache();
  return TRUE;
}

int SPI_API ConfigurationDlg(HWND parent, int fnc) {
  bool shown = false;
  switch (fnc) {
    case 0:
      shown = ShowAboutDialog(g_plugin, parent);
      break;
    case 1:
      shown = ShowSettingsDialog(g_plugin, parent);
      break;
    default:
      return ResultCode(Outcome::NoSuchDialog);
  }
  return ResultCode(shown ? Outcome::Ok : Outcome::CannotShow);
}
#endif

int SPI_API GetPluginInfo(int infono, LPSTR buf, int buflen) {
  // A buffer of no units cannot even hold the terminating zero, and the
  // length taken afterwards would read the host's bytes.
  if (infono < 0 || infono >= kInfoStringCount || buflen <= 0) return 0;
  lstrcpynA(buf, kInfoStrings[infono], buflen);
  return lstrlenA(buf);
}

int SPI_API GetPluginInfoW(int infono, LPWSTR buf, int buflen) {
  if (infono < 0 || infono >= kInfoStringCount || buflen <= 0) return 0;
  // The strings are ASCII: each byte is its own UTF-16 unit.
  int n = 0;
  for (const char* p = kInfoStrings[infono]; *p != '\0' && n < buflen - 1; ++p) {
    buf[n++] = static_cast<WCHAR>(static_cast<unsigned char>(*p));
  }
  buf[n] = 0;
  return n;
}

int SPI_API IsSupported(LPCSTR /*filename*/, DWORD_PTR dw) { return IsSupportedHead(dw); }

int SPI_API IsSupportedW(LPCWSTR /*filename*/, void* dw) {
  return IsSupportedHead(reinterpret_cast<DWORD_PTR>(dw));
}

int SPI_API GetArchiveInfo(LPCSTR buf, SpiLongPtr len, unsigned int flag, HLOCAL* lphInf) {
  return ResultCode(List<AnsiBoundary>(buf, len, flag, lphInf));
}

int SPI_API GetArchiveInfoW(LPCWSTR buf, SpiLongPtr len, unsigned int flag, HLOCAL* lphInf) {
  return ResultCode(List<WideBoundary>(buf, len, flag, lphInf));
}

int SPI_API GetFileInfo(LPCSTR buf, SpiLongPtr len, LPCSTR filename, unsigned int flag,
                        fileInfo* lpInfo) {
  return ResultCode(Describe<AnsiBoundary>(buf, len, filename, flag, lpInfo));
}

int SPI_API GetFileInfoW(LPCWSTR buf, SpiLongPtr len, LPCWSTR filename, unsigned int flag,
                         fileInfoW* lpInfo) {
  return ResultCode(Describe<WideBoundary>(buf, len, filename, flag, lpInfo));
}

int SPI_API GetFile(LPCSTR src, SpiLongPtr len, HLOCAL* dest, unsigned int flag,
                    ProgressCallback progressCallback, SpiLongPtr lData) {
  // For output to a folder `dest` is the folder's path.
  return ExtractExport<AnsiBoundary>(src, len, dest, flag, progressCallback, lData);
}

int SPI_API GetFileW(LPCWSTR src, SpiLongPtr len, LPWSTR dest, unsigned int flag,
                     ProgressCallback progressCallback, SpiLongPtr lData) {
  // For memory output `dest` is the address of the host's slot.
  return ExtractExport<WideBoundary>(src, len, dest, flag, progressCallback, lData);
}

}  // extern "C"
