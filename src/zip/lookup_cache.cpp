#include "zip/lookup_cache.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "zip/directory_reader.h"
#include "zip/zip_entry.h"

namespace {

struct SizesEntry {
  uint64_t position;
  uint64_t compressedSize;
  uint64_t uncompressedSize;
  uint32_t crc32;
  // In the directory, so that the first header at a position wins; it never
  // needs more than 24 bits (kMaxEntries), which leaves the host a byte.
  uint32_t order : 24;
  uint32_t host : 8;
};
static_assert(sizeof(SizesEntry) == 32, "the table's bound is counted in 32-byte entries");

// Eight times the classic format's 65,535 entries; the walk of a directory
// larger than that costs more than its table would save.
constexpr size_t kMaxTableBytes = 16 * 1024 * 1024;
constexpr size_t kMaxEntries = kMaxTableBytes / sizeof(SizesEntry);
constexpr size_t kFirstCapacity = 4096;

// Everything a call can learn about its archive without reading the
// directory: which file it is, its size and times (a rewrite in place moves
// the last-write and change times), and the directory its end records name.
struct ArchiveKey {
  FileIdentity file;
  uint64_t size = 0;
  int64_t created = 0;
  int64_t lastWrite = 0;
  int64_t changed = 0;
  CentralDirectory directory;
};

bool SameKey(const ArchiveKey& a, const ArchiveKey& b) {
  return SameFile(a.file, b.file) && a.size == b.size && a.created == b.created &&
         a.lastWrite == b.lastWrite && a.changed == b.changed &&
         SameDirectory(a.directory, b.directory);
}

// The size and times of the open file into *key. False when it cannot
// tell its times.
bool TakeTimes(ArchiveFile& file, ArchiveKey* key) {
  FILE_BASIC_INFO times;
  if (!file.Times(&times)) return false;
  key->size = file.Size();
  key->created = times.CreationTime.QuadPart;
  key->lastWrite = times.LastWriteTime.QuadPart;
  key->changed = times.ChangeTime.QuadPart;
  return true;
}

// False when the file cannot tell which file it is or its times: such a
// file's answers are never cached, since a later call could not tell it from
// another.
bool KeyOf(ArchiveFile& file, const CentralDirectory& directory, ArchiveKey* key) {
  std::optional<FileIdentity> identity = file.Identity();
  if (!identity || !TakeTimes(file, key)) return false;
  key->file = *identity;
  key->directory = directory;
  return true;
}

// A table as it is built: process-heap memory, since a complete one outlives
// the call. Memory that cannot be had drops the table; the walk goes on.
class TableBuilder {
 public:
  TableBuilder() = default;
  TableBuilder(const TableBuilder&) = delete;
  TableBuilder& operator=(const TableBuilder&) = delete;
  ~TableBuilder() { Drop(); }

  void Add(const ZipEntry& entry, uint8_t host) {
    if (dropped_) return;
    if (count_ == capacity_ && !Grow()) return;
    SizesEntry& e = entries_[count_];
    e.position = entry.position;
    e.compressedSize = entry.fields.compressedSize;
    e.uncompressedSize = entry.fields.uncompressedSize;
    e.crc32 = entry.fields.crc32;
    e.order = static_cast<uint32_t>(count_);
    e.host = host;
    ++count_;
  }
  bool Dropped() const { return dropped_; }
  bool TooLarge() const { return tooLarge_; }

  // Sorts by position, keeping only the first header of each, and hands the
  // entries over (the builder then holds nothing).
  SizesEntry* Finish(size_t* count) {
    std::sort(entries_, entries_ + count_, [](const SizesEntry& a, const SizesEntry& b) {
      return a.position != b.position ? a.position < b.position : a.order < b.order;
    });
    SizesEntry* end = std::unique(entries_, entries_ + count_,
                                  [](const SizesEntry& a, const SizesEntry& b) {
                                    return a.position == b.position;
                                  });
    *count = static_cast<size_t>(end - entries_);
    SizesEntry* entries = entries_;
    entries_ = nullptr;
    count_ = capacity_ = 0;
    return entries;
  }

 private:
  bool Grow() {
    if (capacity_ == kMaxEntries) {
      tooLarge_ = true;
      Drop();
      return false;
    }
    size_t capacity = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
    if (capacity > kMaxEntries) capacity = kMaxEntries;
    SIZE_T bytes = capacity * sizeof(SizesEntry);
    void* grown = entries_ == nullptr ? HeapAlloc(GetProcessHeap(), 0, bytes)
                                      : HeapReAlloc(GetProcessHeap(), 0, entries_, bytes);
    if (grown == nullptr) {
      Drop();
      return false;
    }
    entries_ = static_cast<SizesEntry*>(grown);
    capacity_ = capacity;
    return true;
  }
  void Drop() {
    if (entries_ != nullptr) HeapFree(GetProcessHeap(), 0, entries_);
    entries_ = nullptr;
    count_ = capacity_ = 0;
    dropped_ = true;
  }

  SizesEntry* entries_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
  bool dropped_ = false;
  bool tooLarge_ = false;
};

// The cache: one archive's table, or the mark of one too large for a table.
// Constant-initialised, so it needs nothing at attach.
struct CachedTable {
  bool valid = false;
  bool tooLarge = false;
  ArchiveKey key;
  SizesEntry* entries = nullptr;  // sorted by position, one entry each
  size_t count = 0;
};
SRWLOCK g_lock = SRWLOCK_INIT;
CachedTable g_cache;

enum class CacheAnswer { Found, NoHeader, TooLarge, NotCached };

void TakeFacts(uint32_t crc32, uint64_t compressedSize, uint64_t uncompressedSize, uint16_t host,
               CentralFacts* facts) {
  facts->crc32 = crc32;
  facts->compressedSize = compressedSize;
  facts->uncompressedSize = uncompressedSize;
  facts->host = host;
}

CacheAnswer LookUpInCache(const ArchiveKey& key, uint64_t position, CentralFacts* facts) {
  AcquireSRWLockShared(&g_lock);
  CacheAnswer answer = CacheAnswer::NotCached;
  if (g_cache.valid && SameKey(g_cache.key, key)) {
    answer = g_cache.tooLarge ? CacheAnswer::TooLarge : CacheAnswer::NoHeader;
    const SizesEntry* begin = g_cache.entries;
    const SizesEntry* end = begin + g_cache.count;
    const SizesEntry* e = std::lower_bound(
        begin, end, position,
        [](const SizesEntry& entry, uint64_t p) { return entry.position < p; });
    if (!g_cache.tooLarge && e != end && e->position == position) {
      TakeFacts(e->crc32, e->compressedSize, e->uncompressedSize, e->host, facts);
      answer = CacheAnswer::Found;
    }
  }
  ReleaseSRWLockShared(&g_lock);
  return answer;
}

// Puts a table (or, with none, the too-large mark) in the cache; the table
// it replaces is freed outside the lock.
void Store(const ArchiveKey& key, SizesEntry* entries, size_t count, bool tooLarge) {
  AcquireSRWLockExclusive(&g_lock);
  SizesEntry* old = g_cache.entries;
  g_cache.valid = true;
  g_cache.tooLarge = tooLarge;
  g_cache.key = key;
  g_cache.entries = entries;
  g_cache.count = count;
  ReleaseSRWLockExclusive(&g_lock);
  if (old != nullptr) HeapFree(GetProcessHeap(), 0, old);
}

// The directory walk, the listing's own: the first central header at
// `position` gives its facts. With a table to build, the walk goes on to the
// directory's end (or until the table is dropped) and adds every header that
// names a position; *complete then says whether it reached that end with
// every read delivering what the file held.
CentralSizes Walk(ArchiveFile& file, const CentralDirectory& directory, uint64_t position,
                  CentralFacts* facts, TableBuilder* table, bool* complete) {
  bool found = false;
  WalkEnd end = WalkCentralDirectory(file, directory, [&](const CentralRecord& record) {
    // The policy plays no part: only positions, sizes and hosts are kept.
    ZipEntry central = EntryOfCentralHeader(record, directory, NamePolicy{});
    if (!central.positioned) return true;
    uint8_t host = static_cast<uint8_t>(HostOf(record.header));
    if (!found && central.position == position) {
      const zip::EntryFields& f = central.fields;
      TakeFacts(f.crc32, f.compressedSize, f.uncompressedSize, host, facts);
      found = true;
    }
    if (table != nullptr) table->Add(central, host);
    return !found || (table != nullptr && !table->Dropped());
  });
  *complete = end == WalkEnd::End;
  if (found) return CentralSizes::Found;
  return end == WalkEnd::NoMemory ? CentralSizes::NoMemory : CentralSizes::NoHeader;
}

}  // namespace

CentralSizes LookUpCentralSizesCached(ArchiveFile& file, const CentralDirectory& directory,
                                      uint64_t position, CentralFacts* facts) {
  ArchiveKey key;
  bool complete = false;
  if (!KeyOf(file, directory, &key)) {
    return Walk(file, directory, position, facts, nullptr, &complete);
  }
  switch (LookUpInCache(key, position, facts)) {
    case CacheAnswer::Found:
      return CentralSizes::Found;
    case CacheAnswer::NoHeader:
      return CentralSizes::NoHeader;
    case CacheAnswer::TooLarge:
      return Walk(file, directory, position, facts, nullptr, &complete);
    case CacheAnswer::NotCached:
      break;
  }
  TableBuilder table;
  CentralSizes answered = Walk(file, directory, position, facts, &table, &complete);
  // The key was taken before the walk read the directory; the same size and
  // times after it mean the table was built from the file the key names (an
  // open file stays the file it is: its identity is not asked again).
  ArchiveKey after = key;
  if (!TakeTimes(file, &after) || !SameKey(key, after)) return answered;
  if (table.TooLarge()) {
    Store(key, nullptr, 0, true);
  } else if (complete && !table.Dropped()) {
    size_t count = 0;
    SizesEntry* entries = table.Finish(&count);
    Store(key, entries, count, false);
  }
  return answered;
}

void ReleaseLookupCache() {
  AcquireSRWLockExclusive(&g_lock);
  SizesEntry* old = g_cache.entries;
  g_cache.valid = false;
  g_cache.entries = nullptr;
  g_cache.count = 0;
  ReleaseSRWLockExclusive(&g_lock);
  if (old != nullptr) HeapFree(GetProcessHeap(), 0, old);
}
