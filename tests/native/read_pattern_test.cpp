// How many reads each export makes, counted by the stand-in: a listing reads
// the directory in large reads, a local header costs one read, and a
// streamed entry's central sizes come from the lookup cache once its table
// is built. And when the archive changes in any way the cache knows a file
// by, the next lookup walks the new directory instead of answering from the
// old table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "zip/lookup_cache.h"
#include "spi_checks.h"
#include "standin_control.h"
#include "host/tolva.h"

namespace {

using namespace spitest;
using namespace ziptest;

// Reads made by `call`.
long ReadsOf(const std::function<void()>& call) {
  long before = standin::ReadCalls();
  call();
  return standin::ReadCalls() - before;
}

fileInfo InfoAt(const std::string& archive, uint32_t position) {
  fileInfo r{};
  EXPECT_EQ(GetFileInfo(archive.c_str(), static_cast<LONG>(position), nullptr, 0, &r), SpiOk);
  return r;
}

class ReadPattern : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::Reset();
    ReleaseLookupCache();
  }
};

TEST_F(ReadPattern, ListingReadsGrowWithDirectoryBytesNotEntries) {
  // The directory is read in chunks of 64 KiB; finding and reading the end
  // record costs two reads more. Slack of two reads for a change of chunk
  // edges; one read per entry would be 20,000.
  constexpr long kChunk = 64 * 1024;
  for (size_t entries : {size_t{3}, size_t{2000}, size_t{20000}}) {
    SCOPED_TRACE(std::to_string(entries) + " entries");
    Archive a;
    for (size_t i = 0; i < entries; ++i) {
      a.entries.push_back(Stored("pictures/p" + std::to_string(i) + ".jpg", ToBytes("x")));
    }
    Layout layout;
    std::string archive = PutArchive("many-reads.zip", a.Build(&layout));
    long directoryBytes = static_cast<long>(layout.endRecord - layout.directory);
    Listing l;
    long reads = ReadsOf([&] { l = List(archive); });
    ASSERT_EQ(l.result, SpiOk);
    ASSERT_EQ(l.EntryCount(), entries);
    EXPECT_LE(reads, 2 + (directoryBytes + kChunk - 1) / kChunk + 2);
  }
}

TEST_F(ReadPattern, LocalHeaderIsOneRead) {
  // Fixed part, name and extra field in one read when they fit the first
  // read's 1,054 bytes; a longer header costs exactly one read more. GetFile
  // then reads the data in one read.
  struct Case {
    const char* what;
    size_t nameLength;
    size_t extraLength;
    long headerReads;
  } cases[] = {
      {"short name", 12, 0, 1},
      {"name and extra field", 200, 600, 1},
      {"header filling the first read", 500, 520, 1},
      {"header past the first read", 900, 900, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Archive a;
    for (bool deflate : {false, true}) {
      std::string name = std::string(k.nameLength - 4, deflate ? 'd' : 's') + ".txt";
      Entry e = deflate ? Deflated(name, Text(3000)) : Stored(name, Text(3000));
      if (k.extraLength > 0) e.localExtra = ExtraField(0xCAFE, Bytes(k.extraLength - 4, 'e'));
      a.entries.push_back(e);
    }
    std::vector<uint32_t> pos;
    std::string archive = PutArchive("header-reads.zip", a.Build(&pos));
    for (uint32_t p : pos) {
      EXPECT_EQ(ReadsOf([&] { InfoAt(archive, p); }), k.headerReads);
      Extraction x;
      EXPECT_EQ(ReadsOf([&] { x = Extract(archive, static_cast<LONG>(p)); }), k.headerReads + 1);
      EXPECT_EQ(x.data, Text(3000));
    }
  }
}

TEST_F(ReadPattern, StreamedEntryLookupIsConstantOnceTheTableIsBuilt) {
  // Cold, the lookup walks the directory; warm, it costs the local header
  // and the end record (its signature, then its body), whatever the number
  // of entries, and gives what the walk gave.
  long warmReads = -1;
  for (size_t entries : {size_t{3}, size_t{5000}}) {
    SCOPED_TRACE(std::to_string(entries) + " entries");
    Archive a;
    for (size_t i = 0; i < entries; ++i) {
      a.entries.push_back(Streamed(Stored("s" + std::to_string(i), Text(10 + i % 7))));
    }
    a.entries.push_back(Stored("classic", Text(10)));
    std::vector<uint32_t> pos;
    std::string archive = PutArchive("streamed-reads.zip", a.Build(&pos));
    Listing l = List(archive);
    ASSERT_EQ(l.result, SpiOk);
    long classic = ReadsOf([&] { InfoAt(archive, pos.back()); });
    for (size_t i : {entries - 1, size_t{0}, entries / 2}) {
      SCOPED_TRACE("entry " + std::to_string(i));
      ReleaseLookupCache();
      fileInfo first, second;
      long cold = ReadsOf([&] { first = InfoAt(archive, pos[i]); });
      long warm = ReadsOf([&] { second = InfoAt(archive, pos[i]); });
      EXPECT_TRUE(SameRecord(first, l[i]));
      EXPECT_TRUE(SameRecord(second, l[i]));
      EXPECT_EQ(warm, classic + 2);
      if (warmReads >= 0) EXPECT_EQ(warm, warmReads);
      warmReads = warm;
      EXPECT_GT(cold, warm);
    }
  }
}

TEST_F(ReadPattern, DirectoryTooLargeForATableIsWalkedAsWithoutACache) {
  // More central headers than a table holds (524,288): all but the last
  // name the first entry, the last names the second. The answers are the
  // walk's; no table is kept, and the archive is remembered as too large,
  // so later lookups walk only up to their header instead of building again.
  constexpr size_t kHeaders = 524288 + 1000;
  Archive a;
  a.entries = {Streamed(Stored("a", Text(11))), Streamed(Stored("b", Text(22)))};
  Layout layout;
  Bytes built = a.Build(&layout);
  size_t first = layout.directory;
  size_t second = first + 46 + 1;
  Bytes bytes(built.begin(), built.begin() + first);
  bytes.reserve(first + kHeaders * 47 + 22);
  for (size_t i = 0; i + 1 < kHeaders; ++i) {
    bytes.insert(bytes.end(), built.begin() + first, built.begin() + second);
  }
  bytes.insert(bytes.end(), built.begin() + second, built.end());
  uint32_t directorySize = static_cast<uint32_t>(kHeaders * 47);
  size_t end = bytes.size() - 22;
  for (int b = 0; b < 4; ++b) bytes[end + 12 + b] = static_cast<uint8_t>(directorySize >> (8 * b));
  std::string archive = PutArchive("too-large.zip", bytes);

  fileInfo last = InfoAt(archive, layout.localHeaders[1]);
  EXPECT_EQ(last.filesize, 22u);
  EXPECT_EQ(standin::HeapBlocks(), 0);
  long again = ReadsOf([&] { last = InfoAt(archive, layout.localHeaders[1]); });
  EXPECT_EQ(last.filesize, 22u);
  EXPECT_GT(again, 100) << "the directory is walked again (a table would answer in three reads)";
  fileInfo firstEntry;
  long early = ReadsOf([&] { firstEntry = InfoAt(archive, layout.localHeaders[0]); });
  EXPECT_EQ(firstEntry.filesize, 11u);
  EXPECT_LE(early, 4);
  EXPECT_EQ(standin::HeapBlocks(), 0);
}

// Byte offsets within the records, for the rewrites below.
constexpr size_t kCentralCrc = 16;
constexpr size_t kEndRecordTotalEntries = 10;
constexpr size_t kZip64DirectorySize = 40;
constexpr size_t kZip64DirectoryOffset = 48;

void Add(Bytes* bytes, size_t at, uint8_t delta) { (*bytes)[at] = uint8_t((*bytes)[at] + delta); }

TEST_F(ReadPattern, ChangedArchiveIsNeverAnsweredFromTheOldTable) {
  // Each rewrite changes the directory and one thing the cache knows a file
  // by; the file's times stay as they were unless the rewrite is about them.
  // A lookup then gives what a lookup with no table gives, which differs
  // from the old answer.
  using standin::FileTimes;
  auto patchCrc = [](Bytes* b, const Layout& l) { Add(b, l.directory + kCentralCrc, 1); };
  struct Case {
    const char* what;
    Zip64End style;
    std::function<void(Bytes*, const Layout&)> rewrite;
    std::function<FileTimes(FileTimes old, FileTimes rewritten)> times;
  } cases[] = {
      {"last-write time", Zip64End::None, patchCrc,
       [](FileTimes old, FileTimes now) {
         return FileTimes{old.creation, now.lastWrite, old.change};
       }},
      {"change time: a file renamed into its place", Zip64End::None, patchCrc,
       [](FileTimes old, FileTimes now) {
         return FileTimes{old.creation, old.lastWrite, now.change};
       }},
      {"creation time", Zip64End::None, patchCrc,
       [](FileTimes old, FileTimes now) {
         return FileTimes{now.change, old.lastWrite, old.change};
       }},
      {"size: bytes after the end record", Zip64End::None,
       [&](Bytes* b, const Layout& l) {
         patchCrc(b, l);
         b->push_back(0);
       },
       [](FileTimes old, FileTimes) { return old; }},
      {"end record: its entry count", Zip64End::None,
       [&](Bytes* b, const Layout& l) {
         patchCrc(b, l);
         Add(b, l.endRecord + kEndRecordTotalEntries, 1);
       },
       [](FileTimes old, FileTimes) { return old; }},
      {"Zip64 end record: directory offset", Zip64End::ClassicFieldsAtMaximum,
       [](Bytes* b, const Layout& l) { Add(b, l.zip64EndRecord + kZip64DirectoryOffset, 1); },
       [](FileTimes old, FileTimes) { return old; }},
      {"Zip64 end record: directory size", Zip64End::ClassicFieldsAtMaximum,
       [](Bytes* b, const Layout& l) { Add(b, l.zip64EndRecord + kZip64DirectorySize, 46); },
       [](FileTimes old, FileTimes) { return old; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Archive a;
    a.zip64 = k.style;
    a.entries = {Streamed(Deflated("first.txt", Text(4000))), Stored("second", Text(9))};
    Layout layout;
    Bytes bytes = a.Build(&layout);
    std::string archive = PutArchive("rewritten.zip", bytes);
    uint32_t at = layout.localHeaders[0];
    fileInfo old = InfoAt(archive, at);
    ASSERT_EQ(old.crc, Crc32(Text(4000)));
    FileTimes before = standin::TimesOf(archive);

    k.rewrite(&bytes, layout);
    PutArchive(archive, bytes);
    standin::SetFileTimes(archive, k.times(before, standin::TimesOf(archive)));
    fileInfo now = InfoAt(archive, at);
    ReleaseLookupCache();
    fileInfo walked = InfoAt(archive, at);
    EXPECT_FALSE(SameRecord(walked, old));
    EXPECT_TRUE(SameRecord(now, walked));
  }
}

TEST_F(ReadPattern, UnchangedArchiveKeepsItsTableAcrossServingAgain) {
  // The other side of the rewrites: the same bytes and times are the same
  // file, and its table answers with no walk.
  Archive a;
  a.entries = {Streamed(Stored("a", Text(100))), Streamed(Stored("b", Text(200)))};
  std::vector<uint32_t> pos;
  Bytes bytes = a.Build(&pos);
  std::string archive = PutArchive("kept.zip", bytes);
  InfoAt(archive, pos[1]);
  long warm = ReadsOf([&] { InfoAt(archive, pos[1]); });
  standin::FileTimes times = standin::TimesOf(archive);
  PutArchive(archive, bytes);
  standin::SetFileTimes(archive, times);
  fileInfo r;
  EXPECT_EQ(ReadsOf([&] { r = InfoAt(archive, pos[1]); }), warm);
  EXPECT_EQ(r.filesize, 200u);
}

}  // namespace
