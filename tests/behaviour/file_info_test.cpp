// GetFileInfo: the record of the local header at a given offset, which bytes
// of the host's record it writes, and the central sizes it uses for entries
// whose local header carries none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "spi_checks.h"

namespace {

using namespace spitest;
using namespace ziptest;

struct InfoCall {
  int result;
  fileInfo record;
};

InfoCall Describe(const std::string& archive, PositionArg position, fileInfo record = fileInfo{},
                  unsigned flag = 0, const char* filename = nullptr) {
  InfoCall c{0, record};
  c.result = Spi().GetFileInfo(archive.c_str(), position, filename, flag, &c.record);
  return c;
}

Archive Mixed() {
  Archive a;
  Entry s = Stored("top.txt", ToBytes("stored bytes"));
  s.dosDate = DosDate(2001, 9, 9);
  s.dosTime = DosTime(1, 46, 40);
  a.entries.push_back(s);
  a.entries.push_back(Deflated("dir/sub\\deflated.txt", Text(5000)));
  a.entries.push_back(Stored("only/dir/", {}));
  Entry odd = Stored("odd-method.bin", ToBytes("abc"));
  odd.method = 97;  // WavPack: no name in the record
  a.entries.push_back(odd);
  return a;
}

TEST(GetFileInfo, MatchesListingRecordAtListedPosition) {
  std::string archive = PutArchive("info-mixed.zip", Mixed().Build());
  Listing l = List(archive);
  ASSERT_EQ(l.result, SpiOk);
  ASSERT_EQ(l.EntryCount(), 4u);
  for (size_t i = 0; i < l.EntryCount(); ++i) {
    SCOPED_TRACE(i);
    InfoCall c = Describe(archive, static_cast<PositionArg>(l[i].position));
    ASSERT_EQ(c.result, SpiOk);
    EXPECT_TRUE(SameRecord(c.record, l[i]));
  }
}

TEST(GetFileInfo, WritesOnlyItsFieldsIntoHostRecord) {
  Archive a = Mixed();
  std::vector<uint32_t> pos;
  std::string archive = PutArchive("info-prefilled.zip", a.Build(&pos));
  const uint8_t kFill = 0xAA;

  InfoCall c = Describe(archive, static_cast<PositionArg>(pos[1]), FilledRecord(kFill));
  ASSERT_EQ(c.result, SpiOk);
  EXPECT_EQ(Method(c.record), std::string("Deflate\0", 8));
  EXPECT_EQ(c.record.position, pos[1]);
  EXPECT_EQ(c.record.compsize, a.entries[1].compressedSize);
  EXPECT_EQ(c.record.filesize, 5000u);
  EXPECT_EQ(c.record.crc, a.entries[1].crc);
  EXPECT_EQ(c.record.timestamp, 315532800);
  EXPECT_EQ(std::string(c.record.path, 9), std::string("dir\\sub\\\0", 9));
  EXPECT_EQ(std::string(c.record.filename, 13), std::string("deflated.txt\0", 13));
  for (size_t i = 9; i < sizeof c.record.path; ++i) {
    ASSERT_EQ(uint8_t(c.record.path[i]), kFill) << i;
  }
  for (size_t i = 13; i < sizeof c.record.filename; ++i) {
    ASSERT_EQ(uint8_t(c.record.filename[i]), kFill) << i;
  }

  // A method without a name keeps the host's bytes; a directory entry keeps
  // the host's filename.
  c = Describe(archive, static_cast<PositionArg>(pos[3]), FilledRecord(kFill));
  ASSERT_EQ(c.result, SpiOk);
  EXPECT_EQ(Method(c.record), std::string(8, char(kFill)));
  EXPECT_EQ(std::string(c.record.filename, 15), std::string("odd-method.bin\0", 15));
  c = Describe(archive, static_cast<PositionArg>(pos[2]), FilledRecord(kFill));
  ASSERT_EQ(c.result, SpiOk);
  EXPECT_EQ(std::string(c.record.path, 10), std::string("only\\dir\\\0", 10));
  EXPECT_EQ(c.record.filename[0], char(kFill));
}

TEST(GetFileInfo, TerminatesPathInHostRecord) {
  // A host reads path as a string whatever the name holds: the byte after
  // the directory part is a zero, also when there is no directory part.
  Archive a = Mixed();
  std::vector<uint32_t> pos;
  std::string archive = PutArchive("info-terminated.zip", a.Build(&pos));
  for (size_t i : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(a.entries[i].name);
    InfoCall c = Describe(archive, static_cast<PositionArg>(pos[i]), FilledRecord(0xAA));
    ASSERT_EQ(c.result, SpiOk);
    const std::string& name = a.entries[i].name;
    size_t cut = name.find_last_of("/\\");
    size_t pathLength = cut == std::string::npos ? 0 : cut + 1;
    EXPECT_EQ(c.record.path[pathLength], '\0');
  }
}

TEST(GetFileInfo, TakesSizesFromCentralHeaderForDataDescriptorEntries) {
  // Streaming writers leave CRC-32 and sizes zero in the local header. The
  // method, time and name still come from the local header.
  Archive a;
  a.entries.push_back(Stored("before.txt", ToBytes("first")));
  Entry streamed = Streamed(Deflated("central-name.txt", Text(4000)));
  streamed.localName = "local-name.txt";
  streamed.localMethod = 0;
  streamed.dosDate = DosDate(2000, 2, 29);
  streamed.dosTime = DosTime(12, 0, 0);
  a.entries.push_back(streamed);
  a.entries.push_back(Streamed(Stored("after.txt", Text(10))));
  std::vector<uint32_t> pos;
  std::string archive = PutArchive("info-streamed.zip", a.Build(&pos));

  InfoCall c = Describe(archive, static_cast<PositionArg>(pos[1]));
  ASSERT_EQ(c.result, SpiOk);
  EXPECT_EQ(c.record.crc, streamed.crc);
  EXPECT_EQ(c.record.compsize, streamed.compressedSize);
  EXPECT_EQ(c.record.filesize, 4000u);
  EXPECT_EQ(Method(c.record), std::string("Stored\0\0", 8));
  EXPECT_EQ(Filename(c.record), "local-name.txt");
  EXPECT_EQ(c.record.timestamp, 951825600);
  EXPECT_EQ(c.record.position, pos[1]);

  c = Describe(archive, static_cast<PositionArg>(pos[2]));
  ASSERT_EQ(c.result, SpiOk);
  EXPECT_EQ(c.record.filesize, 10u);
  EXPECT_EQ(c.record.compsize, 10u);
  EXPECT_EQ(c.record.crc, Crc32(Text(10)));
}

TEST(GetFileInfo, FindsCentralSizesAcrossProgramStub) {
  // The central header is matched by its position after the archive shift,
  // as the listing computes it.
  Archive a;
  a.prefix = Bytes(1000, 'S');
  a.offsetsCountPrefix = false;
  a.entries.push_back(Streamed(Stored("shifted.txt", Text(77))));
  std::vector<uint32_t> pos;
  std::string archive = PutArchive("info-streamed-stub.zip", a.Build(&pos));
  InfoCall c = Describe(archive, static_cast<PositionArg>(pos[0]));
  ASSERT_EQ(c.result, SpiOk);
  EXPECT_EQ(c.record.filesize, 77u);
  EXPECT_EQ(c.record.crc, Crc32(Text(77)));
}

TEST(GetFileInfo, KeepsLocalZerosWhenNoCentralHeaderHasThePosition) {
  Archive a;
  a.entries.push_back(Streamed(Stored("lost.txt", Text(50))));
  // Local header, name, data and descriptor come before the directory; a
  // recorded offset 5 short of it shifts every position by 5.
  a.directoryOffset = (30 + 8 + 50 + 16) - 5;
  Bytes bytes = a.Build();
  std::string archive = PutArchive("info-streamed-lost.zip", bytes);
  Listing l = List(archive);
  ASSERT_EQ(l.EntryCount(), 1u);
  ASSERT_EQ(l[0].position, 5u);
  InfoCall c = Describe(archive, 0);
  ASSERT_EQ(c.result, SpiOk);
  EXPECT_EQ(c.record.filesize, 0u);
  EXPECT_EQ(c.record.compsize, 0u);
  EXPECT_EQ(c.record.crc, 0u);
}

// Where central header `i` of an archive built from `entries` begins.
size_t CentralHeaderAt(const Layout& layout, const std::vector<Entry>& entries, size_t i) {
  size_t at = layout.directory;
  for (size_t k = 0; k < i; ++k) {
    at += 46 + entries[k].name.size() + entries[k].centralExtra.size() + entries[k].comment.size();
  }
  return at;
}

TEST(GetFileInfo, FirstCentralHeaderAtThePositionGivesTheSizesOnEveryCall) {
  // A decoy central header names the streamed entry's position too. The
  // first of the two in directory order decides, on the first call and on
  // the calls after it alike.
  constexpr size_t kLocalHeaderOffset = 42;
  for (bool decoyFirst : {true, false}) {
    SCOPED_TRACE(decoyFirst ? "decoy first" : "decoy after the entry's own header");
    Entry target = Streamed(Stored("target.txt", Text(300)));
    Entry decoy = Stored("decoy.txt", Text(5));
    Archive a;
    a.entries = decoyFirst ? std::vector<Entry>{decoy, target} : std::vector<Entry>{target, decoy};
    Layout layout;
    Bytes bytes = a.Build(&layout);
    size_t targetIndex = decoyFirst ? 1 : 0;
    uint32_t position = layout.localHeaders[targetIndex];
    size_t decoyHeader = CentralHeaderAt(layout, a.entries, 1 - targetIndex);
    for (size_t b = 0; b < 4; ++b) {
      bytes[decoyHeader + kLocalHeaderOffset + b] = static_cast<uint8_t>(position >> (8 * b));
    }
    std::string archive = PutArchive(decoyFirst ? "info-decoy-first.zip" : "info-decoy-after.zip",
                                     bytes);
    const Entry& wins = decoyFirst ? decoy : target;
    for (int call = 0; call < 3; ++call) {
      SCOPED_TRACE("call " + std::to_string(call));
      InfoCall c = Describe(archive, static_cast<LONG>(position));
      ASSERT_EQ(c.result, SpiOk);
      EXPECT_EQ(c.record.filesize, wins.uncompressedSize);
      EXPECT_EQ(c.record.crc, wins.crc);
      EXPECT_EQ(Filename(c.record), "target.txt");
    }
  }
}

TEST(GetFileInfo, StreamedEntriesOfSeveralArchivesInAnyOrder) {
  // Entries of two archives asked for in turn, each archive's last entry
  // first: every answer is the listing's, whichever archive came before.
  constexpr size_t kEntries = 300;
  std::vector<std::string> archives;
  std::vector<Listing> listings;
  for (int n = 0; n < 2; ++n) {
    Archive a;
    for (size_t i = 0; i < kEntries; ++i) {
      std::string name = "a" + std::to_string(n) + "/" + std::to_string(i);
      Bytes data = Text(1 + (i * 7 + n) % 50);
      a.entries.push_back(Streamed(i % 3 == 0 ? Deflated(name, data) : Stored(name, data)));
    }
    archives.push_back(PutArchive("info-turns" + std::to_string(n) + ".zip", a.Build()));
    listings.push_back(List(archives.back()));
    ASSERT_EQ(listings.back().EntryCount(), kEntries);
  }
  size_t mismatches = 0;
  for (size_t i = kEntries; i-- > 0;) {
    for (int n = 0; n < 2; ++n) {
      for (int call = 0; call < (i % 10 == 0 ? 2 : 1); ++call) {
        InfoCall c = Describe(archives[n], static_cast<LONG>(listings[n][i].position));
        if (c.result != SpiOk || !SameRecord(c.record, listings[n][i])) ++mismatches;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(GetFileInfo, RewrittenArchiveGivesItsNewDirectorysSizes) {
  // The same name written anew between calls, each time with other sizes.
  std::string archive;
  std::vector<uint32_t> pos;
  for (size_t length : {100, 2000, 30, 2001}) {
    SCOPED_TRACE(length);
    Archive a;
    a.entries = {Streamed(Stored("kept.txt", Text(10))),
                 Streamed(Deflated("changing.txt", Text(length)))};
    archive = PutArchive("info-rewritten.zip", a.Build(&pos));
    for (int call = 0; call < 2; ++call) {
      InfoCall c = Describe(archive, static_cast<LONG>(pos[1]));
      ASSERT_EQ(c.result, SpiOk);
      EXPECT_EQ(c.record.filesize, length);
      EXPECT_EQ(c.record.crc, Crc32(Text(length)));
      Extraction x = Extract(archive, static_cast<LONG>(pos[1]));
      ASSERT_EQ(x.result, SpiOk);
      EXPECT_EQ(x.data, Text(length));
    }
  }
}

// Two archives of one size and one end record whose streamed entries differ:
// the first entry's data is 100 bytes in one and 50 in the other, the
// second's the other way round, so that every header but the first entry's
// local one lies elsewhere while the directory and its end record stand in
// the same place with the same bytes.
struct Twin {
  Archive archive;
  Bytes bytes;
  std::vector<uint32_t> positions;
};

Twin TwinArchive(bool longFirst) {
  Twin t;
  t.archive.entries = {Streamed(Stored("first.txt", longFirst ? Text(100) : PseudoRandom(50))),
                       Streamed(Stored("second.txt", longFirst ? PseudoRandom(50) : Text(100)))};
  t.bytes = t.archive.Build(&t.positions);
  return t;
}

// Every entry of `twin` as GetFileInfo and GetFile give it from `archive`.
void ExpectEntriesOf(const std::string& archive, const Twin& twin) {
  for (size_t i = 0; i < twin.positions.size(); ++i) {
    SCOPED_TRACE(i);
    const Entry& e = twin.archive.entries[i];
    InfoCall c = Describe(archive, static_cast<PositionArg>(twin.positions[i]));
    ASSERT_EQ(c.result, SpiOk);
    EXPECT_EQ(c.record.filesize, e.uncompressedSize);
    EXPECT_EQ(c.record.crc, e.crc);
    Extraction x = Extract(archive, static_cast<PositionArg>(twin.positions[i]));
    ASSERT_EQ(x.result, SpiOk);
    EXPECT_EQ(x.data, e.data);
  }
}

TEST(GetFileInfo, ArchiveReplacedBySameSizeTwinWithItsTimesAnswersAsTheTwin) {
  Twin before = TwinArchive(true), after = TwinArchive(false);
  ASSERT_EQ(before.bytes.size(), after.bytes.size());
  ASSERT_EQ(before.positions[0], after.positions[0]);
  ASSERT_TRUE(std::equal(before.bytes.end() - 22, before.bytes.end(), after.bytes.end() - 22))
      << "the end records agree";
  std::string archive = PutArchive("info-twin.zip", before.bytes);
  ExpectEntriesOf(archive, before);
  ReplaceByTwin(archive, after.bytes);
  ExpectEntriesOf(archive, after);
  ReplaceByTwin(archive, before.bytes);
  ExpectEntriesOf(archive, before);
}

TEST(GetFileInfo, TwinArchivesWithTheSameTimesAreToldApart) {
  // Two files alike in size, times and end record, asked for in turn: each
  // answers with its own directory's sizes.
  Twin one = TwinArchive(true), other = TwinArchive(false);
  std::string a = PutArchive("info-twin-a.zip", one.bytes);
  std::string b = PutArchive("info-twin-b.zip", other.bytes);
  ASSERT_TRUE(GiveSameTimes(a, b)) << "the two files' times could not be made the same";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ExpectEntriesOf(a, one);
    ExpectEntriesOf(b, other);
  }
}

TEST(GetFileInfo, LeavesRecordUntouchedWithoutLocalHeaderThere) {
  Archive a = Mixed();
  std::vector<uint32_t> pos;
  Bytes bytes = a.Build(&pos);
  std::string archive = PutArchive("info-offsets.zip", bytes);
  const PositionArg size = static_cast<PositionArg>(bytes.size());
  struct Case {
    const char* what;
    PositionArg position;
  } cases[] = {
      {"inside the header", static_cast<PositionArg>(pos[0] + 1)},
      {"in the data", static_cast<PositionArg>(pos[1] + 30 + 20 + 7)},
      {"at a central header", size - 22 - 46 - 14},
      {"at the end record", size - 22},
      {"four bytes before the end", size - 4},
      {"at the end", size},
      {"past the end", size + 1000},
      {"far past the end", 0x7FFFFFFF},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    InfoCall c = Describe(archive, k.position, FilledRecord(0x5A));
    EXPECT_EQ(c.result, SpiCorrupt);
    EXPECT_TRUE(SameRecord(c.record, FilledRecord(0x5A)));
  }
}

TEST(GetFileInfo, ReportsCorruptForHeaderCutShort) {
  Bytes bytes = Mixed().Build();
  for (size_t size : {3u, 4u, 29u}) {
    SCOPED_TRACE(size);
    std::string archive = PutArchive("info-cut.zip", Bytes(bytes.begin(), bytes.begin() + size));
    InfoCall c = Describe(archive, 0, FilledRecord(0x5A));
    EXPECT_EQ(c.result, SpiCorrupt);
    EXPECT_TRUE(SameRecord(c.record, FilledRecord(0x5A)));
  }
}

TEST(GetFileInfo, ZeroFillsNameBytesPastEndOfFile) {
  // The header promises a name of 7 bytes; the file ends after 3 of them.
  Bytes bytes = Mixed().Build();
  bytes.resize(30 + 3);
  std::string archive = PutArchive("info-name-cut.zip", bytes);
  InfoCall c = Describe(archive, 0, FilledRecord(0x5A));
  ASSERT_EQ(c.result, SpiOk);
  EXPECT_EQ(std::string(c.record.filename, 8), std::string("top\0\0\0\0\0", 8));
}

TEST(GetFileInfo, TakesNegativeOffsetAsPositionPastTwoGibibytes) {
  // Hosts hand the listing's unsigned position back through a LONG: a
  // negative one is a position past 2 GiB, never the header at the start.
  std::string archive = PutArchive("info-negative.zip", Mixed().Build());
  for (PositionArg position :
       {PositionArg(-1), PositionArg(-30), static_cast<PositionArg>(0x80000000u)}) {
    SCOPED_TRACE(position);
    InfoCall c = Describe(archive, position, FilledRecord(0x5A));
    EXPECT_EQ(c.result, SpiCorrupt);
    EXPECT_TRUE(SameRecord(c.record, FilledRecord(0x5A)));
  }
}

TEST(GetFileInfo, LooksEntryUpByName) {
  // A host's checker asks by name with position 0 and compares the record
  // with the listing's; an empty or null name keeps the reading at `len`.
  std::string archive = PutArchive("info-filename.zip", Mixed().Build());
  Listing l = List(archive);
  ASSERT_EQ(l.EntryCount(), 4u);
  InfoCall atZero = Describe(archive, 0);
  ASSERT_EQ(atZero.result, SpiOk);
  const char bogus[] = {'\xFF', '\x01', 'q', '?', '*', '\0'};
  struct Case {
    const char* name;
    unsigned flag;
    int result;
    const fileInfo* record;  // expected record; null: untouched
  } cases[] = {
      {nullptr, 0, SpiOk, &atZero.record},
      {"", 0, SpiOk, &atZero.record},
      {"dir\\sub\\deflated.txt", 0, SpiOk, &l[1]},
      {"dir/sub/deflated.txt", 0, SpiOk, &l[1]},
      {"only\\dir\\", 0, SpiOk, &l[2]},
      {"odd-method.bin", 0, SpiOk, &l[3]},
      {"DIR\\SUB\\Deflated.TXT", 0x80, SpiOk, &l[1]},
      {"DIR\\SUB\\Deflated.TXT", 0, SpiOtherError, nullptr},
      {"no/such/entry.txt", 0, SpiOtherError, nullptr},
      {"dir\\sub", 0, SpiOtherError, nullptr},
      {bogus, 0, SpiOtherError, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name == nullptr ? "(null)" : k.name);
    InfoCall c = Describe(archive, 0, FilledRecord(0x5A), k.flag, k.name);
    EXPECT_EQ(c.result, k.result);
    if (k.record == nullptr) {
      EXPECT_TRUE(SameRecord(c.record, FilledRecord(0x5A)));
    } else if (k.name == nullptr || k.name[0] == '\0') {
      EXPECT_EQ(c.record.position, k.record->position);
      EXPECT_EQ(Filename(c.record), Filename(*k.record));
    } else {
      EXPECT_TRUE(SameRecord(c.record, *k.record)) << "all 428 bytes are the listing's";
    }
  }
  EXPECT_EQ(Describe(archive + ".absent", 0, fileInfo{}, 0, "top.txt").result, SpiReadError);
}

TEST(GetFileInfo, MemoryInputWithoutANameFindsNothingAndLeavesRecord) {
  // Every input kind but 0 is an image in memory, which has no position to
  // read at.
  std::string archive = PutArchive("info-flags.zip", Mixed().Build());
  for (unsigned flag : {1u, 2u, 4u, 7u, 0x107u}) {
    SCOPED_TRACE(flag);
    InfoCall c = Describe(archive, 0, FilledRecord(0x5A), flag);
    EXPECT_EQ(c.result, SpiOtherError);
    EXPECT_TRUE(SameRecord(c.record, FilledRecord(0x5A)));
  }
  for (unsigned flag : {0x08u, 0xF8u, 0x100u, 0x700u, 0xFFFFF800u}) {
    SCOPED_TRACE(flag);
    EXPECT_EQ(Describe(archive, 0, fileInfo{}, flag).result, SpiOk);
  }
}

TEST(GetFileInfo, ReportsMissingFileAndLeavesRecord) {
  std::string missing = PutArchive("info-present.zip", Mixed().Build()) + ".absent";
  InfoCall c = Describe(missing, 0, FilledRecord(0x5A));
  EXPECT_EQ(c.result, SpiReadError);
  EXPECT_TRUE(SameRecord(c.record, FilledRecord(0x5A)));
}

}  // namespace
