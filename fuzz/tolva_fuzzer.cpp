// The coverage-guided fuzzer. Each input is served as an archive file by the
// kernel32 stand-in, and the exports are driven the way a host drives them:
// the information strings, the head test and the listing; then the record
// and the data of every listed entry and of a few positions taken from the
// input; and records looked up by name (listed names, their case changed,
// and names cut, lengthened or taken from the input).
// Every call's outcome is checked against the harness's own reading of the
// bytes (archive_model.h): the result code, the block sizes, the records,
// the stored data, and that no file handle, lock or block is left behind.
// A violation aborts with a message, which libFuzzer reports as a crash.
// The same input is also handed over as an image in memory, right before a
// page no read may touch, and the listing, the lookups by name and GetFile
// from it must answer as from the file (GetFile of a streamed entry aside:
// from memory it decodes to the stream's end, having no directory to ask).
//
// The first input byte also steers the run (it is part of the archive too):
// bit 0 selects code page 932 for the lead-byte test (else 1252), bit 1
// repeats every call with each of its allocations failing in turn, bit 2
// shrinks the file between the listing and the extraction.
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "archive_model.h"
#include "guarded_image.h"
#include "host/spi_api.h"
#include "standin_control.h"
#include "host/tolva.h"

namespace {

constexpr char kArchiveName[] = "fuzz-input.zip";
// The largest position a record holds: the native build stands for the
// 64-bit plug-in, whose records point anywhere.
constexpr uint64_t kPositionLimit = std::numeric_limits<SpiRecordNumber>::max();
// Larger blocks are refused by the stand-in, so a header claiming gigabytes
// gives result 4 instead of taking the machine's memory. Inputs are at most
// a few kilobytes, so 1 MiB still lets most claimed sizes through, and keeps
// each run cheap.
constexpr uint64_t kAllocationLimit = 1u << 20;
constexpr size_t kMaxEntriesVisited = 64;
constexpr unsigned kFlagToMemory = kSpiOutputToMemory;
constexpr unsigned kMemoryInput = 1;
// The input's image in memory, for the run of one input.
const GuardedImage* g_image = nullptr;
constexpr SpiLongPtr kCallbackTag = 0x5EED;
const HLOCAL kUntouched = reinterpret_cast<HLOCAL>(static_cast<uintptr_t>(0xDEAD0001));
const char* const kInfoStrings[] = {
    "00AM", "ZIP extract library ver" TOLVA_VERSION " by the tolva developers", "*.zip;*.cbz",
    "ZIP file(*.zip;*.cbz)"};

[[noreturn]] void Fail(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fprintf(stderr, "tolva fuzzer: invariant violated: ");
  std::vfprintf(stderr, format, args);
  std::fprintf(stderr, "\n");
  va_end(args);
  std::abort();
}

#define CHECK(condition, ...)            \
  do {                                   \
    if (!(condition)) Fail(__VA_ARGS__); \
  } while (0)

bool IsResultCode(int r) {
  return r == -1 || r == 0 || r == 1 || r == 3 || r == 4 || r == 6 || r == 8;
}

void CheckNothingHeld(const char* after) {
  CHECK(standin::OpenHandles() == 0, "%s left a file open", after);
  CHECK(!standin::LockedBlocks(), "%s left a block locked", after);
}

// A block the harness received: its bytes, after which it is freed.
std::vector<uint8_t> TakeBlock(HLOCAL block) {
  std::vector<uint8_t> bytes(LocalSize(block));
  if (!bytes.empty()) {
    void* data = LocalLock(block);
    CHECK(data != nullptr, "a non-empty block cannot be locked");
    std::memcpy(bytes.data(), data, bytes.size());
    LocalUnlock(block);
  }
  LocalFree(block);
  return bytes;
}

// --- the progress callback: counts calls and can ask to stop at a point ---

struct CallbackLog {
  int calls = 0;
  int abortAt = -1;  // nNum at which to answer non-zero; -1: never
};
CallbackLog g_callback;

int SPI_API Progress(int nNum, int nDenom, SpiLongPtr lData) {
  CHECK(lData == kCallbackTag, "callback got lData %ld", static_cast<long>(lData));
  CHECK(nDenom == 100 && (nNum == 0 || nNum == 100), "callback got %d/%d", nNum, nDenom);
  CHECK(nNum == (g_callback.calls == 0 ? 0 : 100), "callback call %d got %d", g_callback.calls,
        nNum);
  ++g_callback.calls;
  return nNum == g_callback.abortAt ? 1 : 0;
}

// --- GetPluginInfo and IsSupported ---

void CheckPluginInfo() {
  for (int infono = 0; infono <= 4; ++infono) {
    for (int buflen : {64, 5, 1, 0, -1}) {
      char buf[80];
      std::memset(buf, 0x7E, sizeof buf);
      int r = GetPluginInfo(infono, buf, buflen);
      if (infono > 3 || buflen <= 0) {
        CHECK(r == 0 && buf[0] == 0x7E, "GetPluginInfo(%d, %d) wrote or gave %d", infono, buflen,
              r);
        continue;
      }
      std::string expected = std::string(kInfoStrings[infono]).substr(0, buflen - 1);
      CHECK(r == static_cast<int>(expected.size()) &&
                std::memcmp(buf, expected.c_str(), r + 1) == 0 && buf[r + 1] == 0x7E,
            "GetPluginInfo(%d, %d) gave %d '%.*s'", infono, buflen, r, r, buf);
    }
  }
}

bool StartsWithLocalHeader(const std::vector<uint8_t>& bytes, size_t at) {
  static const uint8_t kLocal[4] = {0x50, 0x4B, 0x03, 0x04};
  return bytes.size() >= at + 4 && std::memcmp(bytes.data() + at, kLocal, 4) == 0;
}

void CheckIsSupported(const std::vector<uint8_t>& bytes) {
  // The host's copy of the head: a pointer, so its upper bits are set.
  uint8_t head[4] = {0, 0, 0, 0};
  if (!bytes.empty()) std::memcpy(head, bytes.data(), bytes.size() < 4 ? bytes.size() : 4);
  int r = IsSupported(kArchiveName, reinterpret_cast<DWORD_PTR>(head));
  CHECK(r == (StartsWithLocalHeader(bytes, 0) ? 1 : 0), "IsSupported(head) gave %d", r);

  // An open handle, read from where it stands and not moved back: the
  // second call sees the bytes 4-7.
  HANDLE file = CreateFileA(kArchiveName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  CHECK(file != INVALID_HANDLE_VALUE, "the served input cannot be opened");
  DWORD_PTR dw = reinterpret_cast<DWORD_PTR>(file);
  CHECK((dw & ~static_cast<DWORD_PTR>(0xFFFF)) == 0, "stand-in handle %p looks like a pointer",
        file);
  r = IsSupported(kArchiveName, dw);
  CHECK(r == (StartsWithLocalHeader(bytes, 0) ? 1 : 0), "IsSupported(handle) gave %d", r);
  r = IsSupported(kArchiveName, dw);
  CHECK(r == (StartsWithLocalHeader(bytes, 4) ? 1 : 0), "IsSupported(handle, again) gave %d", r);
  CloseHandle(file);
  CheckNothingHeld("IsSupported");
}

// --- records ---

void CheckMethod(const fileInfo& record, uint16_t method, const uint8_t (&before)[8],
                 const char* what) {
  const char* name = model::MethodName(method);
  const void* expected = name != nullptr ? static_cast<const void*>(name) : before;
  CHECK(std::memcmp(record.method, expected, 8) == 0, "%s: method field wrong for method %u", what,
        method);
}

// A size the record's field cannot hold is reported as its largest value
// (4 GiB - 1 in the 32-bit record; the 64-bit one holds every size).
uint64_t Clamped(uint64_t size) {
  constexpr uint64_t kLargest = std::numeric_limits<SpiRecordNumber>::max();
  return size > kLargest ? kLargest : size;
}

void CheckFields(const fileInfo& record, uint64_t position, const model::Fields& f,
                 const char* what) {
  using Wide = unsigned long long;
  CHECK(record.position == position, "%s: position %llu, expected %llu", what,
        Wide{record.position}, Wide{position});
  uint64_t compsize = Clamped(f.compressedSize), filesize = Clamped(f.uncompressedSize);
  CHECK(record.compsize == compsize && record.filesize == filesize && record.crc == f.crc,
        "%s at %llu: sizes/crc %llu/%llu/%08x, expected %llu/%llu/%08x", what, Wide{position},
        Wide{record.compsize}, Wide{record.filesize}, record.crc, Wide{compsize}, Wide{filesize},
        f.crc);
}

unsigned g_codePage = 1252;

// The path and filename fields hold the name's parts, each followed by a
// zero byte, and past that what the record held before (`background`). A
// record filled by GetFileInfo always ends its path, even with no part.
// A UTF-8 name in code page 932 is checked by its shape only (see
// FieldsHoldConvertedName).
void CheckNameAndTime(const fileInfo& record, const model::Name& entryName, const model::Fields& f,
                      uint8_t background, bool pathAlwaysEnded, const char* what) {
  // The 32-bit record holds at most 2038-01-19 03:14:07; the 64-bit one every moment.
  int64_t timestamp = std::min<int64_t>(model::Timestamp(f.dosDate, f.dosTime),
                                        std::numeric_limits<SpiTimestamp>::max());
  CHECK(record.timestamp == timestamp,
        "%s at %u: timestamp %d for date %04x time %04x, expected %d", what,
        static_cast<unsigned>(record.position), static_cast<int>(record.timestamp), f.dosDate,
        f.dosTime, static_cast<int>(timestamp));
  model::AnsiName ansi = model::ToAnsi(entryName, g_codePage);
  if (!ansi.known) return;  // a character newer than the plug-in's Unicode version
  if (!ansi.exact) {
    const char* why = "";
    CHECK(model::FieldsHoldConvertedName(reinterpret_cast<const uint8_t*>(record.path),
                                         reinterpret_cast<const uint8_t*>(record.filename),
                                         ansi.codePoints, background, pathAlwaysEnded, &why),
          "%s at %u: %s field cannot hold a UTF-8 name of %zu characters (code page %u)", what,
          static_cast<unsigned>(record.position), why, ansi.codePoints.size(), g_codePage);
    return;
  }
  const std::vector<uint8_t>& name = ansi.bytes;
  model::NameParts parts = model::SplitName(name, g_codePage);
  std::vector<uint8_t> path(kSpiPathSize, background), filename(kSpiFilenameSize, background);
  if (parts.path) {
    std::copy(parts.path->begin(), parts.path->end(), path.begin());
    path[parts.path->size()] = 0;
  } else if (pathAlwaysEnded) {
    path[0] = 0;
  }
  if (parts.filename) {
    std::copy(parts.filename->begin(), parts.filename->end(), filename.begin());
    filename[parts.filename->size()] = 0;
  }
  CHECK(std::memcmp(record.path, path.data(), path.size()) == 0,
        "%s at %u: path field differs for a name of %zu bytes (code page %u)", what,
        static_cast<unsigned>(record.position), name.size(), g_codePage);
  CHECK(std::memcmp(record.filename, filename.data(), filename.size()) == 0,
        "%s at %u: filename field differs for a name of %zu bytes (code page %u)", what,
        static_cast<unsigned>(record.position), name.size(), g_codePage);
}

// The listing's records, checked; *result is what GetArchiveInfo gave.
std::vector<fileInfo> CheckListing(const model::Archive& archive, int* result) {
  std::optional<std::vector<model::ListedEntry>> expected = archive.Listing(kPositionLimit);
  HLOCAL slot = kUntouched;
  int r = GetArchiveInfo(kArchiveName, 0, 0, &slot);
  *result = r;
  CheckNothingHeld("GetArchiveInfo");
  if (!expected) {
    CHECK(r == SpiCorrupt && slot == nullptr, "no end record: GetArchiveInfo gave %d, slot %p", r,
          slot);
    return {};
  }
  uint64_t bytes = (expected->size() + 1) * sizeof(fileInfo);
  if (bytes > kAllocationLimit) {
    CHECK(r == SpiNoMemory && slot == nullptr, "listing over the limit gave %d, slot %p", r, slot);
    return {};
  }
  CHECK(r == SpiOk && slot != nullptr && slot != kUntouched, "GetArchiveInfo gave %d, slot %p", r,
        slot);
  std::vector<uint8_t> block = TakeBlock(slot);
  CHECK(block.size() == bytes, "listing block is %zu bytes for %zu entries", block.size(),
        expected->size());
  std::vector<fileInfo> records(expected->size() + 1);
  std::memcpy(records.data(), block.data(), block.size());
  static const uint8_t kZero[sizeof(fileInfo)] = {};
  CHECK(std::memcmp(&records.back(), kZero, sizeof kZero) == 0,
        "terminator record is not all zero");
  static const uint8_t kNoMethod[8] = {};
  for (size_t i = 0; i < expected->size(); ++i) {
    const model::ListedEntry& e = (*expected)[i];
    CheckMethod(records[i], e.fields.method, kNoMethod, "listing");
    CheckFields(records[i], e.position, e.fields, "listing");
    CheckNameAndTime(records[i], e.name, e.fields, 0, false, "listing");
  }
  records.pop_back();
  return records;
}

// The record GetFileInfo gives for `position` when no name is given (null or
// empty), checked against the local header, over a record whose name fields
// hold other bytes.
void CheckFileInfo(const model::Archive& archive, uint64_t position, const char* noName) {
  std::optional<model::LocalEntry> local = archive.LocalHeaderAt(position);
  constexpr uint8_t kBackground = 0xEE;
  fileInfo record;
  std::memset(&record, kBackground, sizeof record);
  static const uint8_t kMarked[8] = {0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB};
  std::memcpy(record.method, kMarked, sizeof kMarked);
  fileInfo before = record;
  // Hosts pass the listed position through a signed LONG.
  int r = GetFileInfo(kArchiveName, static_cast<SpiLongPtr>(position), noName, 0, &record);
  CheckNothingHeld("GetFileInfo");
  if (!local) {
    CHECK(r == SpiCorrupt && std::memcmp(&record, &before, sizeof record) == 0,
          "GetFileInfo(%u) without a local header gave %d or wrote the record",
          static_cast<unsigned>(position), r);
    return;
  }
  CHECK(r == SpiOk, "GetFileInfo(%u) gave %d", static_cast<unsigned>(position), r);
  CheckMethod(record, local->fields.method, kMarked, "GetFileInfo");
  CheckFields(record, position, local->fields, "GetFileInfo");
  CheckNameAndTime(record, local->name, local->fields, kBackground, true, "GetFileInfo");
}

// --- GetFileInfo by name ---

// The name a host gives for a listed record: its path and then its filename.
std::string ListedName(const fileInfo& record) {
  return std::string(record.path, strnlen(record.path, kSpiPathSize - 1)) +
         std::string(record.filename, strnlen(record.filename, kSpiFilenameSize - 1));
}

// GetFileInfo for `wanted` must give the first listed record whose name it
// names, all of it; 8 with the record untouched when none does, 3 when the
// archive has no end record.
void CheckLookup(const std::vector<fileInfo>& records, bool listed, const std::string& wanted,
                 unsigned flag, SpiLongPtr len) {
  fileInfo record;
  std::memset(&record, 0xC3, sizeof record);
  fileInfo before = record;
  int r = GetFileInfo(kArchiveName, len, wanted.c_str(), flag, &record);
  CheckNothingHeld("GetFileInfo by name");
  bool untouched = std::memcmp(&record, &before, sizeof record) == 0;
  fileInfo fromImage = before;
  int m = GetFileInfo(g_image->At(0), static_cast<SpiLongPtr>(g_image->Size()), wanted.c_str(),
                      flag | kMemoryInput, &fromImage);
  CHECK(m == r && std::memcmp(&fromImage, &record, sizeof record) == 0,
        "GetFileInfo('%s', flag %#x) from memory gave %d or another record; from the file %d",
        wanted.c_str(), flag, m, r);
  if (!listed) {
    CHECK(r == SpiCorrupt && untouched, "GetFileInfo('%s') without an end record gave %d",
          wanted.c_str(), r);
    return;
  }
  bool ignoreCase = (flag & kSpiIgnoreCase) != 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (!model::NamesEntry(wanted.c_str(), ListedName(records[i]).c_str(), ignoreCase,
                           g_codePage)) {
      continue;
    }
    CHECK(r == SpiOk && std::memcmp(&record, &records[i], sizeof record) == 0,
          "GetFileInfo('%s', flag %#x) gave %d or a record other than listed entry %zu",
          wanted.c_str(), flag, r, i);
    return;
  }
  CHECK(r == SpiOtherError && untouched, "GetFileInfo('%s', flag %#x) named no entry but gave %d",
        wanted.c_str(), flag, r);
}

// Changes every letter's case (A-Z, and in code page 1252 the accented
// capitals and small letters), leaving the second byte of a double-byte
// character as it is.
std::string CaseSwapped(const std::string& name) {
  std::string out = name;
  for (size_t i = 0; i < out.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(out[i]);
    if (model::IsLeadByte(c, g_codePage) && i + 1 < out.size() &&
        model::IsTrailByte(static_cast<uint8_t>(out[i + 1]), g_codePage)) {
      ++i;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out[i] = static_cast<char>(c ^ 0x20);
    } else if (g_codePage == 1252 && c >= 0xC0 && c != 0xD7 && c != 0xF7 && c != 0xDF &&
               c != 0xFF) {
      out[i] = static_cast<char>(c ^ 0x20);
    }
  }
  return out;
}

// Names that a linguistic comparison takes for the same as `name` but that
// differ in more than case: a soft hyphen put in, a ligature or thorn for
// its two letters and back, a modifier circumflex for '^', and in code page
// 932 the long vowel mark, dashes, sound marks and squared units for one
// another.
std::vector<std::string> LookAlikes(const std::string& name) {
  static const std::pair<const char*, const char*> k1252[] = {
      {"ae", "\xE6"}, {"AE", "\xC6"}, {"oe", "\x9C"}, {"th", "\xFE"}, {"^", "\x88"},
      {"ss", "\xDF"}, {"\xE6", "ae"}, {"\x9C", "oe"}, {"\xFE", "th"}, {"\x88", "^"},
  };
  static const std::pair<const char*, const char*> k932[] = {
      {"\x81\x5B", "\x81\x5C"}, {"\x81\x5B", "\xB0"}, {"\x81\x4A", "\xDE"},
      {"mm", "\x87\x70"},        {"\x87\x70", "mm"},  {"\xB0", "\x81\x5B"},
      {"\xDE", "\x81\x4A"},
  };
  std::vector<std::string> out;
  auto substitute = [&](const char* from, const char* to) {
    size_t at = name.find(from);
    if (at == std::string::npos) return;
    out.push_back(name.substr(0, at) + to + name.substr(at + std::strlen(from)));
  };
  if (g_codePage == 932) {
    for (const auto& s : k932) substitute(s.first, s.second);
  } else {
    for (const auto& s : k1252) substitute(s.first, s.second);
    if (!name.empty()) out.push_back(name.substr(0, 1) + "\xAD" + name.substr(1));
  }
  return out;
}

// A string of the input: the bytes before its last 8 (which give positions)
// back to a zero byte, at most 64 of them.
std::string NameFromInput(const uint8_t* data, size_t size) {
  if (size < 9) return "";
  size_t end = size - 8, start = end;
  while (start > 0 && end - start < 64 && data[start - 1] != 0) --start;
  return std::string(reinterpret_cast<const char*>(data) + start, end - start);
}

void CheckLookups(const model::Archive& archive, const std::vector<fileInfo>& records, bool listed,
                  const uint8_t* data, size_t size) {
  constexpr size_t kNamesTried = 8;
  std::vector<std::string> names;
  for (size_t i = 0; i < records.size() && i < kNamesTried; ++i) {
    names.push_back(ListedName(records[i]));
  }
  if (records.size() > kNamesTried) names.push_back(ListedName(records.back()));
  // The names of entries past 4 GiB, which the listing leaves out, as a
  // record would hold them (where the model can tell their bytes).
  std::vector<model::ListedEntry> leftOut = archive.LeftOut(kPositionLimit);
  for (size_t i = 0; i < leftOut.size() && i < kNamesTried; ++i) {
    model::AnsiName ansi = model::ToAnsi(leftOut[i].name, g_codePage);
    if (!ansi.exact) continue;
    model::NameParts parts = model::SplitName(ansi.bytes, g_codePage);
    std::vector<uint8_t> name = parts.path.value_or(std::vector<uint8_t>{});
    if (parts.filename) name.insert(name.end(), parts.filename->begin(), parts.filename->end());
    std::string wanted(name.begin(), std::find(name.begin(), name.end(), 0));
    if (!wanted.empty())
      CheckLookup(records, listed, wanted, 0, static_cast<SpiLongPtr>(0x80000000u));
  }
  const SpiLongPtr len =
      static_cast<SpiLongPtr>(0x80000000u);  // not looked at when a name is given
  for (const std::string& name : names) {
    if (name.empty()) continue;  // an empty name is the reading by position
    CheckLookup(records, listed, name, 0, len);
    std::string slashes = name;
    for (size_t i = 0; i < slashes.size(); ++i) {
      if (model::IsLeadByte(static_cast<uint8_t>(slashes[i]), g_codePage) &&
          i + 1 < slashes.size() &&
          model::IsTrailByte(static_cast<uint8_t>(slashes[i + 1]), g_codePage)) {
        ++i;
      } else if (slashes[i] == '\\') {
        slashes[i] = '/';
      }
    }
    CheckLookup(records, listed, slashes, 0, len);
    std::string swapped = CaseSwapped(slashes);
    CheckLookup(records, listed, swapped, kSpiIgnoreCase, len);
    CheckLookup(records, listed, swapped, 0, len);
    if (name.size() > 1) {
      CheckLookup(records, listed, name.substr(0, name.size() - 1), kSpiIgnoreCase, len);
    }
    CheckLookup(records, listed, name + "x", 0, len);
    for (const std::string& alike : LookAlikes(name)) {
      CheckLookup(records, listed, alike, kSpiIgnoreCase, len);
    }
  }
  std::string fromInput = NameFromInput(data, size);
  if (!fromInput.empty()) {
    CheckLookup(records, listed, fromInput, 0, len);
    CheckLookup(records, listed, fromInput, kSpiIgnoreCase, len);
  }
  // Longer than any listed name can be (199 + 199 bytes), ending in a
  // double-byte character in code page 932.
  for (size_t length : {398, 399, 400, 401, 4096}) {
    std::string longName(length, 'a');
    longName[length - 2] = static_cast<char>(0x88);
    longName[length - 1] = static_cast<char>(0x9F);
    CheckLookup(records, listed, longName, kSpiIgnoreCase, len);
  }
}

// --- GetFile ---

struct Extraction {
  int result;
  HLOCAL slot;
  std::vector<uint8_t> data;  // the block's bytes, when one was delivered
};

Extraction Extract(uint64_t position, ProgressCallback callback, int abortAt) {
  g_callback = CallbackLog{0, abortAt};
  Extraction x{0, kUntouched, {}};
  x.result = GetFile(kArchiveName, static_cast<SpiLongPtr>(position), &x.slot, kFlagToMemory,
                     callback, kCallbackTag);
  CheckNothingHeld("GetFile");
  CHECK(IsResultCode(x.result) && x.result != SpiOtherError, "GetFile(%u) gave %d",
        static_cast<unsigned>(position), x.result);
  if (x.slot != nullptr && x.slot != kUntouched) x.data = TakeBlock(x.slot);
  return x;
}

// GetFile of the image's bytes from `position` on, as a host that holds the
// archive in memory asks it: the file's answer, but for a streamed entry,
// which must still give a result code, its slot null on failure.
void CheckFileFromMemory(const Extraction& fromFile, uint64_t position) {
  if (position > g_image->Size()) return;  // no such pointer into the image
  size_t at = static_cast<size_t>(position);
  HLOCAL slot = kUntouched;
  int r = GetFile(g_image->At(at), static_cast<SpiLongPtr>(g_image->Size() - at), &slot,
                  kMemoryInput | kFlagToMemory, nullptr, 0);
  CheckNothingHeld("GetFile from memory");
  CHECK(IsResultCode(r) && r != SpiOtherError && r != SpiNotImplemented,
        "GetFile(%u) from memory gave %d", static_cast<unsigned>(position), r);
  CHECK(r == SpiOk || slot == nullptr, "GetFile(%u) from memory failed with %d, slot %p",
        static_cast<unsigned>(position), r, slot);
  std::vector<uint8_t> data = r == SpiOk ? TakeBlock(slot) : std::vector<uint8_t>{};
  const uint8_t* header = g_image->Data() + at;
  static const uint8_t kLocal[4] = {0x50, 0x4B, 0x03, 0x04};
  bool streamed = g_image->Size() - at >= 8 && std::memcmp(header, kLocal, 4) == 0 &&
                  (header[6] & 0x08) != 0;
  if (streamed) return;
  CHECK(r == fromFile.result && data == fromFile.data,
        "GetFile(%u) from memory gave %d (%zu bytes), from the file %d (%zu bytes)",
        static_cast<unsigned>(position), r, data.size(), fromFile.result, fromFile.data.size());
}

void CheckFile(const model::Archive& archive, uint64_t position) {
  std::optional<model::LocalEntry> local = archive.LocalHeaderAt(position);
  Extraction plain = Extract(position, nullptr, -1);
  CheckFileFromMemory(plain, position);
  // Into memory, a failed call leaves the slot null.
  if (!local) {
    CHECK(plain.result == SpiCorrupt && plain.slot == nullptr,
          "GetFile(%u) without a local header gave %d, slot %p", static_cast<unsigned>(position),
          plain.result, plain.slot);
    return;
  }
  uint64_t size = local->fields.uncompressedSize;
  if (model::Refused(*local)) {
    CHECK(plain.result == SpiCorrupt && plain.slot == nullptr,
          "GetFile(%u) of an encrypted entry or method %u gave %d, slot %p",
          static_cast<unsigned>(position), local->fields.method, plain.result, plain.slot);
    return;
  }
  if (size > kAllocationLimit) {
    CHECK(plain.result == SpiNoMemory && plain.slot == nullptr,
          "GetFile(%u) of %llu bytes over the limit gave %d, slot %p",
          static_cast<unsigned>(position), static_cast<unsigned long long>(size), plain.result,
          plain.slot);
    return;
  }
  model::ExpectedData expected = archive.Data(*local);
  CHECK(plain.result == expected.result, "GetFile(%u) of method %u gave %d, expected %d",
        static_cast<unsigned>(position), local->fields.method, plain.result, expected.result);
  if (plain.result == SpiOk) {
    CHECK(plain.slot != nullptr && plain.slot != kUntouched && plain.data.size() == size,
          "GetFile(%u) gave a block of %zu bytes, the entry has %llu",
          static_cast<unsigned>(position), plain.data.size(),
          static_cast<unsigned long long>(size));
    CHECK(plain.data == expected.data, "GetFile(%u): data differ (method %u)",
          static_cast<unsigned>(position), local->fields.method);
  } else {
    CHECK(plain.slot == nullptr, "GetFile(%u) failed with %d but left slot %p",
          static_cast<unsigned>(position), plain.result, plain.slot);
  }

  // With a callback that stops at the end: result 1 and the same complete
  // block.
  Extraction stopped = Extract(position, Progress, 100);
  if (plain.result == SpiOk) {
    CHECK(stopped.result == SpiAborted && stopped.data == plain.data && g_callback.calls == 2,
          "GetFile(%u) stopped at 100 gave %d, %d calls", static_cast<unsigned>(position),
          stopped.result, g_callback.calls);
  } else {
    CHECK(stopped.result == plain.result && stopped.slot == nullptr && g_callback.calls == 1,
          "GetFile(%u) with a callback gave %d, without %d", static_cast<unsigned>(position),
          stopped.result, plain.result);
  }
}

// --- the same calls with each of their allocations failing in turn ---

// Runs `call` once to count its allocations, then once more per allocation
// with that one failing. `check(result, k)` judges each outcome; the block
// counters must come back to zero after every try.
template <class Call, class Check>
void WithEachAllocationFailing(Call call, Check check) {
  long before = standin::AllocationCalls();
  call();
  long count = standin::AllocationCalls() - before;
  for (long k = 1; k <= count; ++k) {
    standin::FailAllocation(k);
    int result = call();
    standin::FailAllocation(0);
    check(result, k);
    CHECK(standin::LiveBlocks() == 0, "allocation %ld failing leaked a block", k);
  }
}

void CheckListingUnderFailures(const model::Archive& archive) {
  std::optional<std::vector<model::ListedEntry>> expected = archive.Listing(kPositionLimit);
  const int normal = expected ? SpiOk : SpiCorrupt;
  HLOCAL slot = kUntouched;
  std::vector<uint8_t> block;
  WithEachAllocationFailing(
      [&] {
        slot = kUntouched;
        int r = GetArchiveInfo(kArchiveName, 0, 0, &slot);
        CheckNothingHeld("GetArchiveInfo under an allocation failure");
        if (r == SpiOk) block = TakeBlock(slot);
        return r;
      },
      [&](int r, long k) {
        CHECK(r == normal || r == SpiNoMemory, "GetArchiveInfo with allocation %ld failing gave %d",
              k, r);
        if (r != SpiOk) {
          CHECK(slot == nullptr, "GetArchiveInfo gave %d with allocation %ld failing, slot %p", r,
                k, slot);
          return;
        }
        // Whatever failed on the way, a block handed over is exactly n + 1
        // records, the last zero.
        size_t exact = (expected->size() + 1) * sizeof(fileInfo);
        CHECK(block.size() == exact, "listing block of %zu bytes with allocation %ld failing",
              block.size(), k);
        for (size_t i = expected->size() * sizeof(fileInfo); i < block.size(); ++i) {
          CHECK(block[i] == 0, "listing with allocation %ld failing: terminator not zero", k);
        }
      });
}

// GetFileInfo by position (no name) or by `name`: the normal result, or 4
// with the record untouched.
void CheckFileInfoUnderFailures(uint64_t position, const char* name, unsigned flag) {
  fileInfo normalRecord{};
  int normalInfo =
      GetFileInfo(kArchiveName, static_cast<SpiLongPtr>(position), name, flag, &normalRecord);
  WithEachAllocationFailing(
      [&] {
        fileInfo record;
        std::memset(&record, 0x5A, sizeof record);
        int r = GetFileInfo(kArchiveName, static_cast<SpiLongPtr>(position), name, flag, &record);
        CheckNothingHeld("GetFileInfo under an allocation failure");
        if (r != SpiOk) {
          CHECK(reinterpret_cast<uint8_t*>(&record)[8] == 0x5A, "GetFileInfo gave %d but wrote", r);
        }
        return r;
      },
      [&](int r, long k) {
        CHECK(r == normalInfo || r == SpiNoMemory,
              "GetFileInfo(%u, '%s') with allocation %ld failing gave %d, normally %d",
              static_cast<unsigned>(position), name ? name : "", k, r, normalInfo);
      });
}

void CheckEntryUnderFailures(uint64_t position) {
  CheckFileInfoUnderFailures(position, nullptr, 0);
  Extraction normal = Extract(position, nullptr, -1);
  Extraction tried{};
  WithEachAllocationFailing(
      [&] {
        tried = Extract(position, nullptr, -1);
        return tried.result;
      },
      [&](int r, long k) {
        CHECK(r == normal.result || r == SpiNoMemory,
              "GetFile(%u) with allocation %ld failing gave %d", static_cast<unsigned>(position), k,
              r);
        if (r != SpiOk) {
          CHECK(tried.slot == nullptr, "GetFile gave %d but left slot %p", r, tried.slot);
        } else {
          CHECK(tried.data == normal.data, "GetFile(%u) data differ under failures",
                static_cast<unsigned>(position));
        }
      });
}

// Calls that must refuse before touching the file or the host's memory.
// Into memory the slot is null after any failure; GetFile's `dest` of
// output to files is a path, never written.
void CheckRefusals(uint64_t position) {
  const SpiLongPtr len = static_cast<SpiLongPtr>(position);
  Extraction stopped = Extract(position, Progress, 0);
  CHECK(stopped.result == SpiAborted && stopped.slot == nullptr && g_callback.calls == 1,
        "GetFile stopped at 0 gave %d, slot %p", stopped.result, stopped.slot);
  HLOCAL slot = kUntouched;
  g_callback = CallbackLog{0, 0};
  int r = GetFile(kArchiveName, len, &slot, 0, Progress, kCallbackTag);  // output to a folder
  CHECK(r == SpiAborted && slot == kUntouched, "GetFile to a folder stopped at 0 gave %d, slot %p",
        r, slot);
  // From memory there is no position to read a record at.
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    fileInfo record;
    std::memset(&record, 0x5A, sizeof record);
    r = GetFileInfo(g_image->At(0), static_cast<SpiLongPtr>(g_image->Size()), name, 2, &record);
    CHECK(r == SpiOtherError && reinterpret_cast<uint8_t*>(&record)[0] == 0x5A,
          "GetFileInfo(flag 2) without a name gave %d", r);
  }
  CheckNothingHeld("a refused call");
}

// --- the W exports, against their classic twins ---

const WCHAR kArchiveNameW[] = {'f', 'u', 'z', 'z', '-', 'i', 'n', 'p',
                               'u', 't', '.', 'z', 'i', 'p', 0};

// A UTF-16 field holds a zero within its room, and no cut has split a
// surrogate pair: the part never ends in a high surrogate nor (the file
// part, cut at its start) begins with a low one.
void CheckWideField(const WCHAR* field, size_t room, bool cutAtStart, const char* what) {
  size_t n = 0;
  while (n < room && field[n] != 0) ++n;
  CHECK(n < room, "%s: field not terminated", what);
  CHECK(n == 0 || !(field[n - 1] >= 0xD800 && field[n - 1] <= 0xDBFF),
        "%s: ends in a high surrogate", what);
  CHECK(!cutAtStart || n == 0 || !(field[0] >= 0xDC00 && field[0] <= 0xDFFF),
        "%s: begins with a low surrogate", what);
}

// What a record and its W twin share: the method bytes, the numbers and the
// CRC-32. Their names are not compared: the W record decodes names the
// classic one keeps as bytes (a lead byte before a slash, say, is a
// character of its own there), and converts what the classic one turns
// into '_'.
void CheckTwins(const fileInfo& a, const fileInfoW& w, const char* what) {
  CHECK(std::memcmp(&a, &w, offsetof(fileInfo, path)) == 0,
        "%s: numbers differ from the classic record", what);
  CHECK(a.crc == w.crc, "%s: CRC-32 differs from the classic record", what);
  CheckWideField(w.path, kSpiPathSize, false, what);
  CheckWideField(w.filename, kSpiFilenameSize, true, what);
}

// The W record's name parts: a UTF-8 name composed, exactly; a code-page
// name by its shape in the OEM code page, no '.', '/' or '\' swallowed by
// a lead byte without a trail byte after it.
void CheckWideName(const fileInfoW& w, const model::Name& name, const char* what) {
  model::WideName wide = model::ToWide(name, g_codePage);
  if (!wide.known) return;
  const char* why = "";
  CHECK(model::WideFieldsHold(w.path, w.filename, wide, &why),
        "%s at %u: W %s field differs for a %s name of %zu bytes (code page %u)", what,
        static_cast<unsigned>(w.position), why, name.utf8 ? "UTF-8" : "code-page",
        name.bytes.size(), g_codePage);
}

// The listing of the image, classic and W: the file's, byte for byte.
template <class List>
std::vector<uint8_t> ListedBlock(List list, int* result) {
  HLOCAL slot = kUntouched;
  *result = list(&slot);
  CheckNothingHeld("a listing");
  CHECK(*result == SpiOk || slot == nullptr, "a listing failed with %d, slot %p", *result, slot);
  return *result == SpiOk ? TakeBlock(slot) : std::vector<uint8_t>{};
}

void CheckListingFromMemory() {
  SpiLongPtr len = static_cast<SpiLongPtr>(g_image->Size());
  int fromFile = 0, fromImage = 0;
  std::vector<uint8_t> a = ListedBlock(
      [](HLOCAL* slot) { return GetArchiveInfo(kArchiveName, 0, 0, slot); }, &fromFile);
  std::vector<uint8_t> b = ListedBlock(
      [&](HLOCAL* slot) { return GetArchiveInfo(g_image->At(0), len, kMemoryInput, slot); },
      &fromImage);
  CHECK(fromFile == fromImage && a == b, "listing from memory gave %d (%zu bytes), file %d (%zu)",
        fromImage, b.size(), fromFile, a.size());
  a = ListedBlock([](HLOCAL* slot) { return GetArchiveInfoW(kArchiveNameW, 0, 0, slot); },
                  &fromFile);
  b = ListedBlock(
      [&](HLOCAL* slot) { return GetArchiveInfoW(g_image->AtW(0), len, kMemoryInput, slot); },
      &fromImage);
  CHECK(fromFile == fromImage && a == b, "W listing from memory gave %d (%zu bytes), file %d (%zu)",
        fromImage, b.size(), fromFile, a.size());
}

// GetArchiveInfoW gives what GetArchiveInfo gave, in fileInfoW records.
void CheckListingW(const model::Archive& archive, const std::vector<fileInfo>& records,
                   int classicResult) {
  HLOCAL slot = kUntouched;
  int r = GetArchiveInfoW(kArchiveNameW, 0, 0, &slot);
  CheckNothingHeld("GetArchiveInfoW");
  if (classicResult != SpiOk) {
    // A W listing's records are larger: it may run out of room where the
    // classic one did not, never the other way.
    CHECK((r == classicResult || r == SpiNoMemory) && slot == nullptr,
          "GetArchiveInfoW gave %d, slot %p where GetArchiveInfo gave %d", r, slot, classicResult);
    return;
  }
  if (r == SpiNoMemory && (records.size() + 1) * sizeof(fileInfoW) > kAllocationLimit) return;
  CHECK(r == SpiOk && slot != nullptr, "GetArchiveInfoW gave %d where GetArchiveInfo gave 0", r);
  std::vector<uint8_t> block = TakeBlock(slot);
  CHECK(block.size() == (records.size() + 1) * sizeof(fileInfoW),
        "W listing block is %zu bytes for %zu entries", block.size(), records.size());
  std::vector<fileInfoW> wide(records.size() + 1);
  std::memcpy(wide.data(), block.data(), block.size());
  static const uint8_t kZero[sizeof(fileInfoW)] = {};
  CHECK(std::memcmp(&wide.back(), kZero, sizeof kZero) == 0, "W terminator is not all zero");
  std::optional<std::vector<model::ListedEntry>> expected = archive.Listing(kPositionLimit);
  for (size_t i = 0; i < records.size(); ++i) {
    CheckTwins(records[i], wide[i], "W listing");
    if (expected && i < expected->size()) CheckWideName(wide[i], (*expected)[i].name, "W listing");
  }
}

// GetFileInfoW and GetFileW at `position` answer as the classic calls do.
void CheckEntryW(const model::Archive& archive, uint64_t position) {
  fileInfo a;
  fileInfoW w;
  std::memset(&a, 0, sizeof a);
  std::memset(&w, 0, sizeof w);
  int ra = GetFileInfo(kArchiveName, static_cast<SpiLongPtr>(position), nullptr, 0, &a);
  int rw = GetFileInfoW(kArchiveNameW, static_cast<SpiLongPtr>(position), nullptr, 0, &w);
  CheckNothingHeld("GetFileInfoW");
  CHECK(ra == rw, "GetFileInfoW(%u) gave %d, GetFileInfo %d", static_cast<unsigned>(position), rw,
        ra);
  if (ra == SpiOk) {
    CheckTwins(a, w, "GetFileInfoW");
    std::optional<model::LocalEntry> local = archive.LocalHeaderAt(position);
    if (local) CheckWideName(w, local->name, "GetFileInfoW");
  }
  HLOCAL classic = kUntouched, wideSlot = kUntouched;
  ra =
      GetFile(kArchiveName, static_cast<SpiLongPtr>(position), &classic, kFlagToMemory, nullptr, 0);
  rw = GetFileW(kArchiveNameW, static_cast<SpiLongPtr>(position),
                reinterpret_cast<LPWSTR>(&wideSlot), kFlagToMemory, nullptr, 0);
  CheckNothingHeld("GetFileW");
  CHECK(ra == rw, "GetFileW(%u) gave %d, GetFile %d", static_cast<unsigned>(position), rw, ra);
  CHECK(rw == SpiOk || wideSlot == nullptr, "GetFileW failed with %d but left slot %p", rw,
        wideSlot);
  std::vector<uint8_t> da = ra == SpiOk ? TakeBlock(classic) : std::vector<uint8_t>{};
  std::vector<uint8_t> dw = rw == SpiOk ? TakeBlock(wideSlot) : std::vector<uint8_t>{};
  CHECK(da == dw, "GetFileW(%u) delivered other bytes than GetFile",
        static_cast<unsigned>(position));
  // From memory, GetFileW answers as GetFile does from memory.
  if (position > g_image->Size()) return;
  size_t at = static_cast<size_t>(position);
  SpiLongPtr len = static_cast<SpiLongPtr>(g_image->Size() - at);
  classic = wideSlot = kUntouched;
  ra = GetFile(g_image->At(at), len, &classic, kMemoryInput | kFlagToMemory, nullptr, 0);
  rw = GetFileW(g_image->AtW(at), len, reinterpret_cast<LPWSTR>(&wideSlot),
                kMemoryInput | kFlagToMemory, nullptr, 0);
  CheckNothingHeld("GetFileW from memory");
  CHECK(ra == rw, "GetFileW(%u) from memory gave %d, GetFile %d", static_cast<unsigned>(position),
        rw, ra);
  da = ra == SpiOk ? TakeBlock(classic) : std::vector<uint8_t>{};
  dw = rw == SpiOk ? TakeBlock(wideSlot) : std::vector<uint8_t>{};
  CHECK(da == dw, "GetFileW(%u) from memory delivered other bytes than GetFile",
        static_cast<unsigned>(position));
}

uint32_t Le32At(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Positions to try beyond the listed ones: the start, and the input's last 8
// bytes read as two positions, so the fuzzer can aim anywhere.
std::vector<uint64_t> PositionsFromInput(const uint8_t* data, size_t size) {
  std::vector<uint64_t> positions{0};
  if (size >= 8) {
    positions.push_back(Le32At(data + size - 8));
    positions.push_back(Le32At(data + size - 4));
  }
  return positions;
}

}  // namespace

// Fresh blocks are filled with a non-zero byte up to the allocation limit
// (not only their first 4 KiB), so a block handed over with bytes the
// plug-in never wrote differs from what the model expects.
extern "C" const char* __asan_default_options() { return "max_malloc_fill_size=1048576"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  standin::SetAllocationLimit(kAllocationLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CHECK(standin::LiveBlocks() == 0, "blocks live before the run");
  std::vector<uint8_t> bytes(data, data + size);
  g_codePage = size > 0 && (data[0] & 1) != 0 ? 932 : 1252;
  standin::SetCodePage(g_codePage);
  standin::ServeFile(kArchiveName, bytes);
  model::Archive archive(bytes);
  GuardedImage image(bytes);
  g_image = &image;

  CheckPluginInfo();
  CheckIsSupported(bytes);
  int listingResult = 0;
  std::vector<fileInfo> records = CheckListing(archive, &listingResult);

  std::vector<uint64_t> positions;
  for (size_t i = 0; i < records.size() && i < kMaxEntriesVisited; ++i) {
    positions.push_back(records[i].position);
  }
  size_t listedPositions = positions.size();
  for (uint64_t position : PositionsFromInput(data, size)) positions.push_back(position);
  for (size_t i = 0; i < positions.size(); ++i) {
    CheckFileInfo(archive, positions[i], i < listedPositions ? nullptr : "");
    CheckFile(archive, positions[i]);
  }
  // The W exports, served the same file under its UTF-16 name.
  CheckListingW(archive, records, listingResult);
  CheckListingFromMemory();
  for (size_t i = 0; i < positions.size() && i < 8; ++i) CheckEntryW(archive, positions[i]);
  if (listingResult != SpiNoMemory) {
    CheckLookups(archive, records, listingResult == SpiOk, data, size);
  }
  CheckRefusals(positions.front());
  // Bit 2 of the first byte: the file shrinks after the listing, to the
  // share of its length the second byte gives, and the listed entries are
  // described and extracted again from what is left.
  if (size > 1 && (data[0] & 4) != 0) {
    std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + size * data[1] / 256);
    standin::ServeFile(kArchiveName, shorter);
    model::Archive shrunk(shorter);
    GuardedImage shorterImage(shorter);
    g_image = &shorterImage;
    for (uint64_t position : positions) {
      CheckFileInfo(shrunk, position, nullptr);
      CheckFile(shrunk, position);
    }
    standin::ServeFile(kArchiveName, bytes);
    g_image = &image;
  }
  // Bit 1 of the first byte asks for every call to be repeated with each of
  // its allocations failing: result 4 or the normal one, never a leak.
  if (size > 0 && (data[0] & 2) != 0) {
    CheckListingUnderFailures(archive);
    for (uint64_t position : positions) CheckEntryUnderFailures(position);
    std::string name = records.empty() ? "" : ListedName(records.back());
    if (!name.empty()) CheckFileInfoUnderFailures(0, name.c_str(), kSpiIgnoreCase);
  }

  CHECK(standin::LiveBlocks() == 0, "%ld blocks leaked", standin::LiveBlocks());
  standin::RemoveFile(kArchiveName);
  g_image = nullptr;
  return 0;
}
