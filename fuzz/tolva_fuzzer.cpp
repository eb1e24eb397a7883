// The coverage-guided fuzzer: each input is served as an archive file by the
// kernel32 stand-in, and the five exports are driven the way a host drives
// them (information strings, the head test, the listing, then the record and
// the data of every listed entry and of a few offsets taken from the input).
// Every call's outcome is checked against the harness's own reading of the
// bytes (archive_model.h): the result code, the block sizes, the records,
// the stored data, and that no file handle, lock or block is left behind.
// A violation aborts with a message, which libFuzzer reports as a crash.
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
#include <string>
#include <vector>

#include "archive_model.h"
#include "spi_api.h"
#include "standin_control.h"
#include "tolva.h"

namespace {

constexpr char kArchiveName[] = "fuzz-input.zip";
// Larger blocks are refused by the stand-in, so a header claiming gigabytes
// gives result 4 instead of taking the machine's memory. Inputs are at most
// a few kilobytes, so 1 MiB still lets most claimed sizes through, and keeps
// each run cheap.
constexpr uint64_t kAllocationLimit = 1u << 20;
constexpr size_t kMaxEntriesVisited = 64;
constexpr unsigned kFlagToMemory = 0x0100;
constexpr LONG kCallbackTag = 0x5EED;
const HLOCAL kUntouched = reinterpret_cast<HLOCAL>(static_cast<uintptr_t>(0xDEAD0001));
const char* const kInfoStrings[] = {"00AM", "ZIP extract library ver0.2 by the tolva developers",
                                    "*.zip", "ZIP file(*.zip)"};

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

bool IsResultCode(int r) { return r == -1 || r == 0 || r == 1 || r == 3 || r == 4 || r == 6; }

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

int SPI_API Progress(int nNum, int nDenom, LONG lData) {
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
  const void* expected = method == 0   ? static_cast<const void*>("Stored\0\0")
                         : method == 8 ? static_cast<const void*>("Deflate\0")
                                       : before;
  CHECK(std::memcmp(record.method, expected, 8) == 0, "%s: method field wrong for method %u", what,
        method);
}

void CheckFields(const fileInfo& record, uint32_t position, const model::Fields& f,
                 const char* what) {
  CHECK(record.position == position, "%s: position %u, expected %u", what, record.position,
        position);
  CHECK(record.compsize == f.compressedSize && record.filesize == f.uncompressedSize &&
            record.crc == f.crc,
        "%s at %u: sizes/crc %u/%u/%08x, expected %u/%u/%08x", what, position, record.compsize,
        record.filesize, record.crc, f.compressedSize, f.uncompressedSize, f.crc);
}

unsigned g_codePage = 1252;

// The path and filename fields hold the name's parts, each followed by a
// zero byte, and past that what the record held before (`background`). A
// record filled by GetFileInfo always ends its path, even with no part.
void CheckNameAndTime(const fileInfo& record, const std::vector<uint8_t>& name,
                      const model::Fields& f, uint8_t background, bool pathAlwaysEnded,
                      const char* what) {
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
        record.position, name.size(), g_codePage);
  CHECK(std::memcmp(record.filename, filename.data(), filename.size()) == 0,
        "%s at %u: filename field differs for a name of %zu bytes (code page %u)", what,
        record.position, name.size(), g_codePage);
  int32_t timestamp = model::Timestamp(f.dosDate, f.dosTime);
  CHECK(record.timestamp == timestamp,
        "%s at %u: timestamp %d for date %04x time %04x, expected %d", what, record.position,
        record.timestamp, f.dosDate, f.dosTime, timestamp);
}

std::vector<fileInfo> CheckListing(const model::Archive& archive) {
  std::optional<std::vector<model::ListedEntry>> expected = archive.Listing();
  HLOCAL slot = kUntouched;
  int r = GetArchiveInfo(kArchiveName, 0, 0, &slot);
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

// The record GetFileInfo gives for `offset`, checked against the local
// header, over a record whose name fields hold other bytes.
void CheckFileInfo(const model::Archive& archive, LONG offset) {
  std::optional<model::LocalEntry> local = archive.LocalHeaderAt(offset);
  constexpr uint8_t kBackground = 0xEE;
  fileInfo record;
  std::memset(&record, kBackground, sizeof record);
  static const uint8_t kMarked[8] = {0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB};
  std::memcpy(record.method, kMarked, sizeof kMarked);
  fileInfo before = record;
  int r = GetFileInfo(kArchiveName, offset, "ignored", 0, &record);
  CheckNothingHeld("GetFileInfo");
  if (!local) {
    CHECK(r == SpiCorrupt && std::memcmp(&record, &before, sizeof record) == 0,
          "GetFileInfo(%d) without a local header gave %d or wrote the record", offset, r);
    return;
  }
  CHECK(r == SpiOk, "GetFileInfo(%d) gave %d", offset, r);
  CheckMethod(record, local->fields.method, kMarked, "GetFileInfo");
  CheckFields(record, static_cast<uint32_t>(offset), local->fields, "GetFileInfo");
  CheckNameAndTime(record, local->name, local->fields, kBackground, true, "GetFileInfo");
}

// --- GetFile ---

struct Extraction {
  int result;
  HLOCAL slot;
  std::vector<uint8_t> data;  // the block's bytes, when one was delivered
};

Extraction Extract(LONG offset, ProgressCallback callback, int abortAt) {
  g_callback = CallbackLog{0, abortAt};
  Extraction x{0, kUntouched, {}};
  x.result = GetFile(kArchiveName, offset, &x.slot, kFlagToMemory, callback, kCallbackTag);
  CheckNothingHeld("GetFile");
  CHECK(IsResultCode(x.result), "GetFile(%d) gave %d", offset, x.result);
  if (x.slot != nullptr && x.slot != kUntouched) x.data = TakeBlock(x.slot);
  return x;
}

void CheckFile(const model::Archive& archive, LONG offset) {
  std::optional<model::LocalEntry> local = archive.LocalHeaderAt(offset);
  Extraction plain = Extract(offset, nullptr, -1);
  if (!local) {
    CHECK(plain.result == SpiCorrupt && plain.slot == kUntouched,
          "GetFile(%d) without a local header gave %d, slot %p", offset, plain.result, plain.slot);
    return;
  }
  uint32_t size = local->fields.uncompressedSize;
  if (size > kAllocationLimit) {
    CHECK(plain.result == SpiNoMemory && plain.slot == nullptr,
          "GetFile(%d) of %u bytes over the limit gave %d, slot %p", offset, size, plain.result,
          plain.slot);
    return;
  }
  if (local->fields.method == 0) {
    CHECK(plain.result == SpiOk, "GetFile(%d) of a stored entry gave %d", offset, plain.result);
    CHECK(plain.data == archive.StoredData(*local), "GetFile(%d): stored data differ", offset);
  } else {
    std::optional<std::vector<uint8_t>> inflated = archive.InflatedData(*local);
    CHECK(plain.result == (inflated ? SpiOk : SpiCorrupt), "GetFile(%d) of method %u gave %d",
          offset, local->fields.method, plain.result);
    CHECK(!inflated || plain.data == *inflated, "GetFile(%d): decoded data differ", offset);
  }
  if (plain.result == SpiOk) {
    CHECK(plain.slot != nullptr && plain.slot != kUntouched && plain.data.size() == size,
          "GetFile(%d) gave a block of %zu bytes, the entry has %u", offset, plain.data.size(),
          size);
  } else {
    CHECK(plain.slot == nullptr, "GetFile(%d) failed with %d but left slot %p", offset,
          plain.result, plain.slot);
  }

  // With a callback that stops at the end: result 1 and the same complete
  // block.
  Extraction stopped = Extract(offset, Progress, 100);
  if (plain.result == SpiOk) {
    CHECK(stopped.result == SpiAborted && stopped.data == plain.data && g_callback.calls == 2,
          "GetFile(%d) stopped at 100 gave %d, %d calls", offset, stopped.result, g_callback.calls);
  } else {
    CHECK(stopped.result == plain.result && g_callback.calls == 1,
          "GetFile(%d) with a callback gave %d, without %d", offset, stopped.result, plain.result);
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
  std::optional<std::vector<model::ListedEntry>> expected = archive.Listing();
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

void CheckEntryUnderFailures(LONG offset) {
  fileInfo normalRecord{};
  int normalInfo = GetFileInfo(kArchiveName, offset, nullptr, 0, &normalRecord);
  WithEachAllocationFailing(
      [&] {
        fileInfo record;
        std::memset(&record, 0x5A, sizeof record);
        int r = GetFileInfo(kArchiveName, offset, nullptr, 0, &record);
        CheckNothingHeld("GetFileInfo under an allocation failure");
        if (r != SpiOk) {
          CHECK(reinterpret_cast<uint8_t*>(&record)[8] == 0x5A, "GetFileInfo gave %d but wrote", r);
        }
        return r;
      },
      [&](int r, long k) {
        CHECK(r == normalInfo || r == SpiNoMemory,
              "GetFileInfo(%d) with allocation %ld failing gave %d", offset, k, r);
      });
  Extraction normal = Extract(offset, nullptr, -1);
  Extraction tried{};
  WithEachAllocationFailing(
      [&] {
        tried = Extract(offset, nullptr, -1);
        return tried.result;
      },
      [&](int r, long k) {
        CHECK(r == normal.result || r == SpiNoMemory,
              "GetFile(%d) with allocation %ld failing gave %d", offset, k, r);
        if (r == SpiNoMemory)
          CHECK(tried.slot == nullptr, "GetFile gave 4 but left slot %p", tried.slot);
        if (r == SpiOk)
          CHECK(tried.data == normal.data, "GetFile(%d) data differ under failures", offset);
      });
}

// Calls that must refuse before touching the file or the host's memory.
void CheckRefusals(LONG offset) {
  Extraction stopped = Extract(offset, Progress, 0);
  CHECK(stopped.result == SpiAborted && stopped.slot == kUntouched && g_callback.calls == 1,
        "GetFile stopped at 0 gave %d, slot %p", stopped.result, stopped.slot);
  HLOCAL slot = kUntouched;
  int r = GetFile(kArchiveName, offset, &slot, 0, nullptr, 0);  // output to files
  CHECK(r == SpiNotImplemented && slot == kUntouched, "GetFile to files gave %d", r);
  r = GetArchiveInfo(kArchiveName, 0, 1, &slot);  // input in memory
  CHECK(r == SpiNotImplemented && slot == kUntouched, "GetArchiveInfo(flag 1) gave %d", r);
  fileInfo record;
  std::memset(&record, 0x5A, sizeof record);
  r = GetFileInfo(kArchiveName, offset, nullptr, 2, &record);
  CHECK(r == SpiNotImplemented && reinterpret_cast<uint8_t*>(&record)[0] == 0x5A,
        "GetFileInfo(flag 2) gave %d", r);
  CheckNothingHeld("a refused call");
}

int32_t Le32At(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

// Offsets to try beyond the listed ones: the start, and the input's last 8
// bytes read as two offsets, so the fuzzer can aim anywhere.
std::vector<LONG> OffsetsFromInput(const uint8_t* data, size_t size) {
  std::vector<LONG> offsets{0};
  if (size >= 8) {
    offsets.push_back(Le32At(data + size - 8));
    offsets.push_back(Le32At(data + size - 4));
  }
  return offsets;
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

  CheckPluginInfo();
  CheckIsSupported(bytes);
  std::vector<fileInfo> records = CheckListing(archive);

  std::vector<LONG> offsets;
  for (size_t i = 0; i < records.size() && i < kMaxEntriesVisited; ++i) {
    offsets.push_back(static_cast<LONG>(records[i].position));
  }
  for (LONG offset : OffsetsFromInput(data, size)) offsets.push_back(offset);
  for (LONG offset : offsets) {
    CheckFileInfo(archive, offset);
    CheckFile(archive, offset);
  }
  CheckRefusals(offsets.front());
  // Bit 2 of the first byte: the file shrinks after the listing, to the
  // share of its length the second byte gives, and the listed entries are
  // described and extracted again from what is left.
  if (size > 1 && (data[0] & 4) != 0) {
    std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + size * data[1] / 256);
    standin::ServeFile(kArchiveName, shorter);
    model::Archive shrunk(shorter);
    for (LONG offset : offsets) {
      CheckFileInfo(shrunk, offset);
      CheckFile(shrunk, offset);
    }
    standin::ServeFile(kArchiveName, bytes);
  }
  // Bit 1 of the first byte asks for every call to be repeated with each of
  // its allocations failing: result 4 or the normal one, never a leak.
  if (size > 0 && (data[0] & 2) != 0) {
    CheckListingUnderFailures(archive);
    for (LONG offset : offsets) CheckEntryUnderFailures(offset);
  }

  CHECK(standin::LiveBlocks() == 0, "%ld blocks leaked", standin::LiveBlocks());
  standin::RemoveFile(kArchiveName);
  return 0;
}
