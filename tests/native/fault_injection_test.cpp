// Every allocation and every read of every export made to fail in turn: each
// outcome must be one the export documents for that failure, the slot or
// record must follow its rule, nothing may leak or stay open or locked, and
// a block handed over must have its documented size with every byte either
// from the archive or zero.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "zip/lookup_cache.h"
#include "deflate64_writer.h"
#include "leak_checks.h"
#include "spi_checks.h"
#include "standin_control.h"
#include "host/tolva.h"
#if TOLVA_HAVE_BZIP2 && TOLVA_HAVE_XZ_UTILS && TOLVA_HAVE_LIBZSTD
#include "embedded_files.h"
#include "method_streams.h"
#define TOLVA_TEST_METHODS 1
#endif

namespace {

using namespace spitest;
using namespace ziptest;

enum class Fault { kAllocation, kReadNothing, kReadFewBytes };
constexpr uint32_t kFewBytes = 3;

const char* FaultName(Fault f) {
  switch (f) {
    case Fault::kAllocation: return "allocation fails";
    case Fault::kReadNothing: return "read delivers nothing";
    case Fault::kReadFewBytes: return "read delivers 3 bytes";
  }
  return "";
}

// Allocations and reads tried over the whole suite, for the summary line.
long g_allocationsTried = 0;
long g_readsTried = 0;

struct ArchiveUnderTest {
  std::string name;
  Archive archive;
  std::vector<uint32_t> positions;
  Bytes bytes;
};

ArchiveUnderTest Serve(const std::string& name, Archive a) {
  ArchiveUnderTest t{name, std::move(a), {}, {}};
  t.bytes = t.archive.Build(&t.positions);
  standin::ServeFile(name, t.bytes);
  return t;
}

// Stored, deflated, Deflate64 and streamed entries (names without
// directories, so a cut name is still one filename), behind a comment long
// enough that the end record is found by the backward search in its second
// window.
Archive Mixed() {
  Archive a;
  a.entries = {Stored("stored.bin", PseudoRandom(5000, 11)),
               Deflated("deflated.txt", Text(20000)),
               Streamed(Stored("streamed.bin", PseudoRandom(3000, 12))),
               Streamed(Deflated("streamed.txt", Text(8000))),
               Deflate64("deflate64.bin", {Literal('a'), Match(40000, 1), Match(30000, 35000)})};
  a.comment = Bytes(1500, 'c');
  return a;
}

// Enough entries for the listing's block to grow six times and be trimmed.
Archive Many() {
  Archive a;
  for (int i = 0; i < 40; ++i) a.entries.push_back(Stored("f" + std::to_string(i), ToBytes("x")));
  return a;
}

class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::Reset();
    liveBefore_ = standin::LiveBlocks();
    ASSERT_EQ(standin::OpenHandles(), 0);
  }
  static void TearDownTestSuite() {
    std::printf("fault injection: %ld allocations and %ld reads made to fail\n",
                g_allocationsTried, g_readsTried);
    RecordProperty("allocations_failed", std::to_string(g_allocationsTried));
    RecordProperty("reads_cut_short", std::to_string(g_readsTried));
  }

  // Only a block just handed over may be live, and nothing locked or open.
  void ExpectClean(long handedOver) { ExpectNothingLeftBehind(liveBefore_, handedOver); }

  // Runs `call` once counting, then once per allocation and per read with
  // that one failing; `check` judges each faulted run. Every run starts with
  // the lookup cache empty, so that the faults reach the building of a
  // table; when the call leaves a table, all is done again with the table in
  // place, so that they reach the calls it answers too.
  void AcrossFaults(const std::function<void()>& call,
                    const std::function<void(Fault, long)>& check) {
    SweepFaults(call, check, [] { ReleaseLookupCache(); });
    call();
    if (standin::HeapBlocks() == 0) return;
    SweepFaults(call, check, [&] {
      ReleaseLookupCache();
      call();
    });
  }

  void SweepFaults(const std::function<void()>& call,
                   const std::function<void(Fault, long)>& check,
                   const std::function<void()>& prepare) {
    prepare();
    long allocations = standin::AllocationCalls();
    long reads = standin::ReadCalls();
    call();
    allocations = standin::AllocationCalls() - allocations;
    reads = standin::ReadCalls() - reads;
    ASSERT_GT(reads, 0);
    for (long k = 1; k <= allocations; ++k) {
      SCOPED_TRACE("allocation " + std::to_string(k));
      prepare();
      standin::FailAllocation(k);
      check(Fault::kAllocation, k);
      standin::FailAllocation(0);
      ++g_allocationsTried;
    }
    for (Fault f : {Fault::kReadNothing, Fault::kReadFewBytes}) {
      for (long k = 1; k <= reads; ++k) {
        SCOPED_TRACE(std::string(FaultName(f)) + ", read " + std::to_string(k));
        prepare();
        standin::ShortRead(k, f == Fault::kReadNothing ? 0 : kFewBytes);
        check(f, k);
        standin::ShortRead(0, 0);
        ++g_readsTried;
      }
    }
  }

  void ListingAcrossFaults(const ArchiveUnderTest& t);
  void FileInfoAcrossFaults(const ArchiveUnderTest& t, size_t entry);
  void GetFileAcrossFaults(const ArchiveUnderTest& t, size_t entry);

  long liveBefore_ = 0;
};

// The records of a handed-over listing block, which is freed.
std::vector<fileInfo> TakeRecords(HLOCAL block) {
  Bytes bytes = TakeBlock(block);
  EXPECT_EQ(bytes.size() % sizeof(fileInfo), 0u);
  std::vector<fileInfo> records(bytes.size() / sizeof(fileInfo));
  if (!records.empty()) {
    std::memcpy(records.data(), bytes.data(), records.size() * sizeof(fileInfo));
  }
  return records;
}

// A listing either fails with the slot null, or hands over a block that is
// a whole number of records ending in a zero one. An allocation that fails
// loses nothing (a growth is retried at the exact size); a short read ends
// the walk, so only the last entry listed may differ from the full listing.
void FaultInjection::ListingAcrossFaults(const ArchiveUnderTest& t) {
  Listing baseline = List(t.name);
  ASSERT_EQ(baseline.result, SpiOk);
  ASSERT_EQ(baseline.EntryCount(), t.archive.entries.size());
  ExpectClean(0);
  AcrossFaults([&] { List(t.name); },
               [&](Fault fault, long) {
                 HLOCAL slot = Sentinel();
                 int result = GetArchiveInfo(t.name.c_str(), 0, 0, &slot);
                 if (result != SpiOk) {
                   ExpectClean(0);
                   EXPECT_EQ(result, fault == Fault::kAllocation ? SpiNoMemory : SpiCorrupt);
                   EXPECT_EQ(slot, nullptr);
                   return;
                 }
                 ExpectClean(1);
                 std::vector<fileInfo> records = TakeRecords(slot);
                 ExpectClean(0);
                 ASSERT_GE(records.size(), 1u);
                 EXPECT_TRUE(AllZero(&records.back(), sizeof(fileInfo)));
                 size_t mustMatch = records.size() - 1;
                 if (fault == Fault::kAllocation) {
                   ASSERT_EQ(records.size(), baseline.records.size());
                 } else {
                   ASSERT_LE(records.size(), baseline.records.size());
                   mustMatch = records.size() >= 2 ? records.size() - 2 : 0;
                 }
                 for (size_t i = 0; i < mustMatch; ++i) {
                   EXPECT_TRUE(SameRecord(records[i], baseline[i])) << "record " << i;
                 }
               });
}

// GetFileInfo writes the record only on success; a short read may cut the
// name (the missing bytes are zero) or lose the central sizes of a streamed
// entry (the local header's zeros stay), never leave other bytes.
void FaultInjection::FileInfoAcrossFaults(const ArchiveUnderTest& t, size_t entry) {
  const PositionArg position = static_cast<PositionArg>(t.positions[entry]);
  const bool streamed = t.archive.entries[entry].descriptor;
  const fileInfo fill = FilledRecord(0xAA);
  fileInfo baseline = fill;
  ASSERT_EQ(GetFileInfo(t.name.c_str(), position, nullptr, 0, &baseline), SpiOk);
  ExpectClean(0);
  const size_t nameField = std::strlen(baseline.filename) + 1;
  AcrossFaults(
      [&] {
        fileInfo r = fill;
        GetFileInfo(t.name.c_str(), position, nullptr, 0, &r);
      },
      [&](Fault fault, long) {
        fileInfo r = fill;
        int result = GetFileInfo(t.name.c_str(), position, nullptr, 0, &r);
        ExpectClean(0);
        if (result != SpiOk) {
          EXPECT_EQ(result, fault == Fault::kAllocation ? SpiNoMemory : SpiCorrupt);
          EXPECT_TRUE(SameRecord(r, fill));
          return;
        }
        if (fault == Fault::kAllocation) {
          EXPECT_TRUE(SameRecord(r, baseline));
          return;
        }
        EXPECT_EQ(Method(r), Method(baseline));
        EXPECT_EQ(r.position, baseline.position);
        EXPECT_EQ(r.timestamp, baseline.timestamp);
        bool sizesAsListed = r.compsize == baseline.compsize && r.filesize == baseline.filesize &&
                             r.crc == baseline.crc;
        bool localZeros = streamed && r.compsize == 0 && r.filesize == 0 && r.crc == 0;
        EXPECT_TRUE(sizesAsListed || localZeros);
        EXPECT_EQ(r.path[0], '\0');
        EXPECT_TRUE(IsPrefixThenZeros(Bytes(r.filename, r.filename + nameField),
                                      Bytes(baseline.filename, baseline.filename + nameField)));
        EXPECT_TRUE(std::memcmp(r.filename + nameField, fill.filename + nameField,
                                sizeof r.filename - nameField) == 0);
      });
}

// GetFile: after every failure the slot is null; after success it holds a
// block of the documented size.
void FaultInjection::GetFileAcrossFaults(const ArchiveUnderTest& t, size_t entry) {
  const PositionArg position = static_cast<PositionArg>(t.positions[entry]);
  const Entry& e = t.archive.entries[entry];
  Extraction baseline = Extract(t.name, position);
  ASSERT_EQ(baseline.result, SpiOk);
  ASSERT_EQ(baseline.data.size(), e.uncompressedSize);
  ExpectClean(0);
  AcrossFaults([&] { Extract(t.name, position); },
               [&](Fault fault, long k) {
                 HLOCAL slot = Sentinel();
                 int result = GetFile(t.name.c_str(), position, &slot, kFileToMemory, nullptr, 0);
                 if (result != SpiOk) {
                   ExpectClean(0);
                   if (fault == Fault::kAllocation) {
                     EXPECT_EQ(result, SpiNoMemory);
                     EXPECT_EQ(slot, nullptr);
                   } else {
                     EXPECT_EQ(result, SpiCorrupt);
                     EXPECT_EQ(slot, nullptr);
                   }
                   return;
                 }
                 ExpectClean(1);
                 ASSERT_NE(slot, nullptr);
                 ASSERT_NE(slot, Sentinel());
                 Bytes data = TakeBlock(slot);
                 ExpectClean(0);
                 if (fault == Fault::kAllocation) {
                   EXPECT_TRUE(data == baseline.data);
                   return;
                 }
                 // A streamed entry whose central sizes were not read back has
                 // the local header's size, 0.
                 if (e.descriptor && data.empty()) return;
                 EXPECT_TRUE(IsPrefixThenZeros(data, baseline.data));
               });
}

TEST_F(FaultInjection, Listing) {
  ListingAcrossFaults(Serve("fi-mixed.zip", Mixed()));
  ListingAcrossFaults(Serve("fi-many.zip", Many()));
}

TEST_F(FaultInjection, GetFileInfo) {
  ArchiveUnderTest t = Serve("fi-mixed.zip", Mixed());
  for (size_t i = 0; i < t.archive.entries.size(); ++i) {
    SCOPED_TRACE(t.archive.entries[i].name);
    FileInfoAcrossFaults(t, i);
  }
}

TEST_F(FaultInjection, GetFile) {
  ArchiveUnderTest t = Serve("fi-mixed.zip", Mixed());
  for (size_t i = 0; i < t.archive.entries.size(); ++i) {
    SCOPED_TRACE(t.archive.entries[i].name);
    GetFileAcrossFaults(t, i);
  }
}

#if TOLVA_TEST_METHODS
// An entry of every method that has a library, plain and streamed: each
// decoder's every allocation made to fail.
Archive EveryMethod() {
  Bytes contents = Concat(Text(40000), PseudoRandom(9000, 21));
  Archive a;
  a.entries = {Deflated("deflate", contents),
               Compressed("bzip2", 12, Bzip2Stream(contents, 1), contents),
               Compressed("lzma", 14, LzmaZipStream(contents, true), contents),
               Compressed("zstd", 93, ZstdFrame(contents), contents),
               Compressed("xz", 95, XzStream(contents), contents)};
  for (size_t i = 1, n = a.entries.size(); i < n; ++i) {
    Entry streamed = Streamed(a.entries[i]);
    streamed.name += "-streamed";
    a.entries.push_back(streamed);
  }
  return a;
}

TEST_F(FaultInjection, GetFileOfEveryMethod) {
  ArchiveUnderTest t = Serve("fi-methods.zip", EveryMethod());
  for (size_t i = 0; i < t.archive.entries.size(); ++i) {
    SCOPED_TRACE(t.archive.entries[i].name);
    // The decoder's working memory comes from the local heap too: more than
    // the block and the compressed bytes are allocated.
    long before = standin::AllocationCalls();
    Extract(t.name, static_cast<PositionArg>(t.positions[i]));
    EXPECT_GT(standin::AllocationCalls() - before, 2);
    GetFileAcrossFaults(t, i);
  }
}

// The fixtures' text, as reference.zip holds it (deflated).
Bytes FixtureText() {
  standin::ServeFile("fi-reference.zip", EmbeddedBytes("reference.zip"));
  Listing l = List("fi-reference.zip");
  for (size_t i = 0; i < l.EntryCount(); ++i) {
    if (Filename(l[i]) == "text.txt") {
      return Extract("fi-reference.zip", static_cast<PositionArg>(l[i].position)).data;
    }
  }
  return {};
}

TEST_F(FaultInjection, HungryHeadersAllocateWhatTheEntryNeeds) {
  // A 4 GiB dictionary (LZMA, XZ) and a 1 GiB window (Zstandard, the zstd
  // tool's frame) on small entries: no allocation comes near what the
  // headers name, and none goes past 1 MiB.
  Bytes contents = Text(50000);
  Bytes lzma = LzmaZipStream(contents, true);
  SetLzmaDictionary(&lzma, 0xFFFFFFFFu);
  Bytes xz = XzStream(contents);
  SetXzDictionaryByte(&xz, 40);
  Bytes text = FixtureText();
  ASSERT_FALSE(text.empty());
  Archive a;
  a.entries = {Compressed("lzma", 14, lzma, contents), Compressed("xz", 95, xz, contents),
               Compressed("zstd", 93, EmbeddedBytes("text.txt.wide.zst"), text)};
  ArchiveUnderTest t = Serve("fi-hungry.zip", a);
  standin::SetAllocationLimit(1 << 20);
  for (size_t i = 0; i < t.archive.entries.size(); ++i) {
    SCOPED_TRACE(t.archive.entries[i].name);
    Extraction x = Extract(t.name, static_cast<PositionArg>(t.positions[i]));
    EXPECT_EQ(x.result, SpiOk);
    EXPECT_TRUE(x.data == (i < 2 ? contents : text));
  }
  standin::SetAllocationLimit(0);
  ExpectClean(0);
}
#endif

TEST_F(FaultInjection, FaultedLookupLeavesNoTableThatAnswersLaterCalls) {
  // A table built through a failed allocation or a short read must not be
  // kept: the next call, with nothing failing, gets the directory's sizes.
  ArchiveUnderTest t = Serve("fi-mixed.zip", Mixed());
  for (size_t i = 0; i < t.archive.entries.size(); ++i) {
    if (!t.archive.entries[i].descriptor) continue;
    SCOPED_TRACE(t.archive.entries[i].name);
    const LONG position = static_cast<LONG>(t.positions[i]);
    ReleaseLookupCache();
    fileInfo baseline{};
    ASSERT_EQ(GetFileInfo(t.name.c_str(), position, nullptr, 0, &baseline), SpiOk);
    ASSERT_NE(baseline.filesize, 0u);
    AcrossFaults(
        [&] {
          fileInfo r{};
          GetFileInfo(t.name.c_str(), position, nullptr, 0, &r);
        },
        [&](Fault, long) {
          fileInfo r{};
          GetFileInfo(t.name.c_str(), position, nullptr, 0, &r);
          standin::FailAllocation(0);
          standin::ShortRead(0, 0);
          fileInfo again{};
          EXPECT_EQ(GetFileInfo(t.name.c_str(), position, nullptr, 0, &again), SpiOk);
          EXPECT_TRUE(SameRecord(again, baseline));
          ExpectClean(0);
        });
  }
}

TEST_F(FaultInjection, DirectoryCutInAHeadersFixedPartUnderAllocationFailures) {
  // The directory's last header is cut inside its fixed part, so the walk's
  // buffer holds fewer bytes than that part and must grow to parse it. When
  // the growth fails, nothing may be read past the buffer (the sanitizer
  // sees it), and the listing and the streamed entry's lookup give 4.
  Archive a;
  a.entries = {Streamed(Stored("cut.txt", Text(40)))};
  Layout layout;
  Bytes whole = a.Build(&layout);
  Bytes bytes(whole.begin(), whole.begin() + layout.directory + 18);
  Bytes end = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 1, 0, 1, 0, 18, 0, 0, 0};
  for (int b = 0; b < 4; ++b) end.push_back(static_cast<uint8_t>(layout.directory >> (8 * b)));
  end.insert(end.end(), {0, 0});
  bytes.insert(bytes.end(), end.begin(), end.end());
  standin::ServeFile("fi-cut-header.zip", bytes);
  ReleaseLookupCache();
  long before = standin::AllocationCalls();
  HLOCAL counted = nullptr;
  ASSERT_EQ(GetArchiveInfo("fi-cut-header.zip", 0, 0, &counted), SpiOk);
  TakeBlock(counted);
  fileInfo counting{};
  ASSERT_EQ(GetFileInfo("fi-cut-header.zip", 0, nullptr, 0, &counting), SpiOk);
  long allocations = standin::AllocationCalls() - before;
  for (long k = 1; k <= allocations; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    ReleaseLookupCache();
    standin::FailAllocation(k);
    HLOCAL slot = Sentinel();
    int listed = GetArchiveInfo("fi-cut-header.zip", 0, 0, &slot);
    standin::FailAllocation(0);
    EXPECT_TRUE(listed == SpiOk || listed == SpiNoMemory);
    if (listed == SpiOk) TakeBlock(slot);
    ExpectClean(0);
    standin::FailAllocation(k);
    fileInfo r{};
    int described = GetFileInfo("fi-cut-header.zip", 0, nullptr, 0, &r);
    standin::FailAllocation(0);
    EXPECT_TRUE(described == SpiOk || described == SpiNoMemory);
    ExpectClean(0);
  }
}

TEST_F(FaultInjection, WorkingBufferFailureGivesNoMemory) {
  // A deflated entry's compressed bytes are held in a working buffer, the
  // second allocation after the output block.
  ArchiveUnderTest t = Serve("fi-mixed.zip", Mixed());
  standin::FailAllocation(2);
  HLOCAL slot = Sentinel();
  EXPECT_EQ(GetFile(t.name.c_str(), static_cast<PositionArg>(t.positions[1]), &slot, kFileToMemory,
                    nullptr, 0),
            SpiNoMemory);
  EXPECT_EQ(slot, nullptr);
  ExpectClean(0);
}

TEST_F(FaultInjection, NameBufferFailureGivesNoMemoryAndNullSlot) {
  ArchiveUnderTest t = Serve("fi-many.zip", Many());
  // After the entry block and its growth to the size the directory implies:
  // the buffer for names.
  standin::FailAllocation(3);
  HLOCAL slot = Sentinel();
  EXPECT_EQ(GetArchiveInfo(t.name.c_str(), 0, 0, &slot), SpiNoMemory);
  EXPECT_EQ(slot, nullptr);
  ExpectClean(0);
}

TEST_F(FaultInjection, FreesBlockAndNullsSlotWhenTrimToExactSizeFails) {
  // The last allocation of a listing trims the grown block (64 records here)
  // to n + 1; hosts count records by the block's size, so a longer block
  // must not be handed over.
  ArchiveUnderTest t = Serve("fi-many.zip", Many());
  long before = standin::AllocationCalls();
  List(t.name);
  long last = standin::AllocationCalls() - before;
  standin::FailAllocation(last);
  HLOCAL slot = Sentinel();
  EXPECT_EQ(GetArchiveInfo(t.name.c_str(), 0, 0, &slot), SpiNoMemory);
  EXPECT_EQ(slot, nullptr);
  ExpectClean(0);
}

TEST_F(FaultInjection, IsSupportedGivesZeroForShortHandleRead) {
  ArchiveUnderTest t = Serve("fi-mixed.zip", Mixed());
  for (uint32_t deliver : {0u, 3u, 4u}) {
    SCOPED_TRACE(deliver);
    HANDLE h = CreateFileA(t.name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    standin::ShortRead(1, deliver);
    EXPECT_EQ(IsSupported(t.name.c_str(), reinterpret_cast<DWORD_PTR>(h)), deliver == 4 ? 1 : 0);
    standin::ShortRead(0, 0);
    CloseHandle(h);
  }
  ExpectClean(0);
}

TEST_F(FaultInjection, HoldsNoMoreCompressedBytesThanFileHas) {
  // A compressed size of nearly 4 GiB must not be asked for: only the bytes
  // the file still holds are read, so a machine with little memory free
  // extracts the entry all the same.
  Archive a;
  Entry e = Deflated("claims-4-gib.txt", Text(5000));
  e.compressedSize = 0xFFFFFFF0;
  a.entries.push_back(e);
  ArchiveUnderTest t = Serve("fi-long.zip", a);
  standin::SetAllocationLimit(1 << 20);
  Extraction x = Extract(t.name, 0);
  standin::SetAllocationLimit(0);
  ASSERT_EQ(x.result, SpiOk);
  EXPECT_EQ(x.data, Text(5000));
  ExpectClean(0);
}

}  // namespace

// A growth that would double the block past what memory allows is retried at
// exactly the size needed, so the listing still comes back whole. The limit
// leaves room for the directory's read buffer and 151 records, not for the
// 256 of a doubling, nor for the guess taken from the size of a directory of
// long names.
TEST_F(FaultInjection, GrowthRetriedAtExactSizeWhenDoublingFails) {
  Archive a;
  for (int i = 0; i < 150; ++i) {
    a.entries.push_back(Stored(std::string(96, 'n') + std::to_string(1000 + i), ToBytes("x")));
  }
  ArchiveUnderTest t = Serve("fi-exact.zip", a);
  standin::SetAllocationLimit(152 * sizeof(fileInfo));
  Listing listing = List(t.name);
  EXPECT_EQ(listing.result, SpiOk);
  EXPECT_EQ(listing.EntryCount(), 150u);
  ExpectClean(0);
}

// The W exports and the UTF-8 names' conversions under the same faults: the
// documented results only, the slot null after every failure, nothing left
// open, locked or allocated but a block handed over.
TEST_F(FaultInjection, UnicodeExportsAndNameConversions) {
  Archive a = Mixed();
  Entry named = Deflated("\xE5\x86\x99\xE7\x9C\x9F/caf\xC3\xA9.txt", Text(3000));
  named.flags |= 0x0800;
  a.entries.push_back(named);
  // As macOS writes it: decomposed, unflagged from Unix, streamed; its name
  // is composed, and GetFileInfo by position looks its host up.
  Entry mac = Streamed(Deflated("\xE3\x81\x8B\xE3\x82\x99/Cafe\xCC\x81.txt", Text(500)));
  mac.madeBy = 0x0315;
  a.entries.push_back(mac);
  a.zip64 = Zip64End::KeepClassicFields;
  ArchiveUnderTest t = Serve("fi-unicode.zip", a);
  const WString name = W(u"fi-unicode.zip");
  auto expectFailure = [&](Fault fault, int result) {
    ExpectClean(0);
    EXPECT_EQ(result, fault == Fault::kAllocation ? SpiNoMemory : SpiCorrupt);
  };
  auto listW = [&] {
    HLOCAL slot = Sentinel();
    int result = GetArchiveInfoW(name.c_str(), 0, 0, &slot);
    if (result == SpiOk) TakeBlock(slot);
    return std::make_pair(result, slot);
  };
  AcrossFaults([&] { listW(); }, [&](Fault fault, long) {
    auto [result, slot] = listW();
    if (result != SpiOk) {
      expectFailure(fault, result);
      EXPECT_EQ(slot, nullptr);
    }
    ExpectClean(0);
  });
  for (size_t i = 0; i < a.entries.size(); ++i) {
    SCOPED_TRACE(a.entries[i].name);
    const PositionArg position = static_cast<PositionArg>(t.positions[i]);
    auto getW = [&] {
      HLOCAL slot = Sentinel();
      int result = GetFileW(name.c_str(), position, reinterpret_cast<LPWSTR>(&slot), kFileToMemory,
                            nullptr, 0);
      if (result == SpiOk) TakeBlock(slot);
      return std::make_pair(result, slot);
    };
    AcrossFaults([&] { getW(); }, [&](Fault fault, long) {
      auto [result, slot] = getW();
      if (result != SpiOk) {
        expectFailure(fault, result);
        EXPECT_EQ(slot, nullptr);
      }
      ExpectClean(0);
    });
    auto describe = [&](fileInfo* ansi, fileInfoW* wide) {
      return std::make_pair(GetFileInfo(t.name.c_str(), position, nullptr, 0, ansi),
                            GetFileInfoW(name.c_str(), position, nullptr, 0, wide));
    };
    AcrossFaults([&] { fileInfo r; fileInfoW w; describe(&r, &w); }, [&](Fault fault, long) {
      fileInfo r;
      fileInfoW w;
      auto [ansi, wide] = describe(&r, &w);
      if (ansi != SpiOk) expectFailure(fault, ansi);
      if (wide != SpiOk) expectFailure(fault, wide);
      ExpectClean(0);
    });
  }
  // A lookup by the decomposed name, composed before it is compared.
  const WString decomposed = W(u"\u304B\u3099/Cafe\u0301.txt");
  auto lookUp = [&] {
    fileInfoW w;
    return GetFileInfoW(name.c_str(), 0, decomposed.c_str(), 0, &w);
  };
  EXPECT_EQ(lookUp(), SpiOk);
  AcrossFaults([&] { lookUp(); }, [&](Fault fault, long) {
    int result = lookUp();
    // A directory read cut short ends the walk there: the entry is not found.
    if (fault == Fault::kAllocation) {
      EXPECT_TRUE(result == SpiOk || result == SpiNoMemory) << result;
    } else {
      EXPECT_TRUE(result == SpiOk || result == SpiCorrupt || result == SpiOtherError) << result;
    }
    ExpectClean(0);
  });
}
