// GetArchiveInfo: what the listing holds, how the end record is found behind
// comments and junk, how a program stub in front is accounted for, and what
// the slot holds on every result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spi_checks.h"

namespace {

using namespace spitest;
using namespace ziptest;

Entry Dated(Entry e, uint16_t date, uint16_t time) {
  e.dosDate = date;
  e.dosTime = time;
  return e;
}

// An archive of one small stored entry, the end record followed by `comment`.
Archive OneEntry(Bytes comment = {}) {
  Archive a;
  a.entries.push_back(Stored("a.txt", ToBytes("hello")));
  a.comment = std::move(comment);
  return a;
}

Bytes Filler(size_t n, uint8_t value = 'c') { return Bytes(n, value); }

// An end record of no entries with the given directory size and offset.
Bytes EmptyEndRecord(uint32_t directorySize, uint32_t directoryOffset) {
  EndRecordFields fields;
  fields.directorySize = directorySize;
  fields.directoryOffset = directoryOffset;
  return EndRecord(fields);
}

Bytes Head(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

TEST(Listing, ReportsEveryFieldOfEachEntry) {
  Bytes text = Text(3000);
  Archive a;
  a.entries.push_back(Dated(Stored("readme.txt", ToBytes("hello")), DosDate(2016, 7, 15),
                            DosTime(13, 37, 42)));
  a.entries.push_back(Dated(Deflated("docs/text.txt", text), DosDate(1980, 1, 1), 0));
  a.entries.push_back(WithMethod(Stored("bzip2.bin", ToBytes("xyz")), 12));
  a.entries.push_back(WithMethod(Stored("wavpack.bin", ToBytes("uvw")), 97));
  std::vector<uint32_t> pos;
  Listing l = List(PutArchive("fields.zip", a.Build(&pos)));
  ASSERT_EQ(l.result, SpiOk);
  ASSERT_EQ(l.EntryCount(), 4u);
  EXPECT_EQ(l.blockBytes, 5 * sizeof(fileInfo));
  EXPECT_TRUE(l.terminated);

  EXPECT_EQ(Method(l[0]), std::string("Stored\0\0", 8));
  EXPECT_EQ(Method(l[1]), std::string("Deflate\0", 8));
  EXPECT_EQ(Method(l[2]), std::string("BZip2\0\0\0", 8));
  EXPECT_EQ(Method(l[3]), std::string(8, '\0'));  // no name: left as the zeroed block had it
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Entry& e = a.entries[i];
    EXPECT_EQ(l[i].position, pos[i]);
    EXPECT_EQ(l[i].compsize, e.compressedSize);
    EXPECT_EQ(l[i].filesize, e.uncompressedSize);
    EXPECT_EQ(l[i].crc, e.crc);
  }
  EXPECT_EQ(l[0].timestamp, 1468589862);
  EXPECT_EQ(l[1].timestamp, 315532800);
  EXPECT_EQ(l[1].filesize, 3000u);
  EXPECT_LT(l[1].compsize, 3000u);
  EXPECT_EQ(Path(l[0]), "");
  EXPECT_EQ(Filename(l[0]), "readme.txt");
  EXPECT_EQ(Path(l[1]), "docs\\");
  EXPECT_EQ(Filename(l[1]), "text.txt");
}

TEST(Listing, ListsEmptyArchiveAsOneZeroRecord) {
  Archive a;
  Listing l = List(PutArchive("empty.zip", a.Build()));
  ASSERT_EQ(l.result, SpiOk);
  EXPECT_EQ(l.blockBytes, sizeof(fileInfo));
  EXPECT_TRUE(l.terminated);
}

TEST(Listing, SizesBlockExactlyForManyEntries) {
  for (size_t n : {1u, 2u, 3u, 7u, 64u, 65u, 300u}) {
    SCOPED_TRACE(n);
    Archive a;
    for (size_t i = 0; i < n; ++i) {
      a.entries.push_back(Stored("dir/f" + std::to_string(i), ToBytes(std::to_string(i))));
    }
    std::vector<uint32_t> pos;
    Listing l = List(PutArchive("many" + std::to_string(n) + ".zip", a.Build(&pos)));
    ASSERT_EQ(l.result, SpiOk);
    ASSERT_EQ(l.blockBytes, (n + 1) * sizeof(fileInfo));
    EXPECT_TRUE(l.terminated);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(Filename(l[i]), "f" + std::to_string(i));
      ASSERT_EQ(l[i].position, pos[i]);
    }
  }
}

TEST(Listing, FindsEndRecordBehindCommentsOfAnyLength) {
  // 1020 and 2040 are the longest comments the first and second search
  // windows reach; one byte more needs the next window.
  for (size_t length : {0u, 1u, 21u, 22u, 1019u, 1020u, 1021u, 1022u, 2040u, 2041u, 3060u,
                        3061u, 40000u, 65535u}) {
    SCOPED_TRACE(length);
    std::vector<uint32_t> pos;
    Listing l = List(PutArchive("comment" + std::to_string(length) + ".zip",
                                OneEntry(Filler(length)).Build(&pos)));
    ASSERT_EQ(l.result, SpiOk);
    ASSERT_EQ(l.EntryCount(), 1u);
    EXPECT_EQ(Filename(l[0]), "a.txt");
    EXPECT_EQ(l[0].position, pos[0]);
  }
}

TEST(Listing, FindsEndRecordNearStartOfSmallFiles) {
  // The one-entry archive's end record sits 91 bytes in; the comment makes
  // the file this long, around the sizes where a search window first misses
  // it (1134, 2154) or must begin at the start of the file (1042, 2062).
  Bytes plain = OneEntry().Build();
  for (size_t total : {114u, 500u, 1040u, 1041u, 1042u, 1043u, 1133u, 1134u, 1135u, 2040u,
                       2047u, 2048u, 2049u, 2062u, 2063u, 2153u, 2154u, 2155u, 3082u, 3083u}) {
    SCOPED_TRACE(total);
    Bytes archive = OneEntry(Filler(total - plain.size())).Build();
    ASSERT_EQ(archive.size(), total);
    Listing l = List(PutArchive("small" + std::to_string(total) + ".zip", archive));
    ASSERT_EQ(l.result, SpiOk);
    EXPECT_EQ(l.EntryCount(), 1u);
  }
}

TEST(Listing, FindsEndRecordAtStartOfFileWithLongComment) {
  // An archive of no entries: the end record is the first thing in the file.
  for (size_t comment : {1u, 1000u, 1020u, 1021u, 2025u, 2026u, 2040u, 2041u, 2044u, 65535u}) {
    SCOPED_TRACE(comment);
    Archive a;
    a.comment = Filler(comment);
    Listing l = List(PutArchive("bare" + std::to_string(comment) + ".zip", a.Build()));
    ASSERT_EQ(l.result, SpiOk);
    EXPECT_EQ(l.blockBytes, sizeof(fileInfo));
  }
}

TEST(Listing, TakesSignatureOfFirstWindowFromEndNearestItsStart) {
  // A comment holding a second end record. Its directory size leads back to
  // the real directory, but its offset says the archive is shifted by 7, so
  // the position tells which record was used.
  struct Case {
    const char* what;
    size_t commentLength;
    size_t fakeAt;  // offset of the decoy within the comment
    uint32_t shift;
  } cases[] = {
      {"both in the first window: the real one is nearer its start", 100, 10, 0},
      {"both in the second window", 1500, 10, 0},
      {"decoy alone in the first window wins", 1500, 1400, 7},
      {"decoy in the second window, real one in the third", 2500, 1300, 7},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Archive a = OneEntry();
    Bytes plain = a.Build();
    uint32_t directory = 30 + 5 + 5;  // local header, name, data
    uint32_t decoy = static_cast<uint32_t>(plain.size() + k.fakeAt);
    Bytes comment = Filler(k.fakeAt);
    comment = Concat(comment, EmptyEndRecord(decoy - directory, directory - 7));
    comment = Concat(comment, Filler(k.commentLength - comment.size()));
    a.comment = comment;
    Listing l = List(PutArchive("decoy.zip", a.Build()));
    ASSERT_EQ(l.result, SpiOk);
    ASSERT_EQ(l.EntryCount(), 1u);
    EXPECT_EQ(l[0].position, k.shift);
  }
}

TEST(Listing, SearchesAtMost65WindowsBack) {
  // The 65th window begins 66,322 bytes before the end of the file.
  struct Case {
    size_t after;  // bytes from the end record's start to the end of the file
    int result;
  } cases[] = {{65557, SpiOk}, {66000, SpiOk}, {66322, SpiOk}, {66323, SpiCorrupt},
               {70000, SpiCorrupt}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.after);
    Archive a = OneEntry(Filler(k.after - 22));
    a.commentLength = 0;
    Listing l = List(PutArchive("far.zip", a.Build()));
    EXPECT_EQ(l.result, k.result);
    if (k.result == SpiCorrupt) EXPECT_EQ(l.slot, nullptr);
  }
}

TEST(Listing, FreesBlockAndNullsSlotWhenEndRecordMissing) {
  Archive noEnd = OneEntry();
  noEnd.endRecord = false;
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"no end record", noEnd.Build()},
      {"empty file", {}},
      {"three bytes", {0x50, 0x4B, 0x05}},
      {"short file with the signature past its first bytes",
       Concat(Filler(2), Head(EmptyEndRecord(0, 0), 18))},
      {"junk", PseudoRandom(5000, 7)},
      {"end record truncated to its signature and a few bytes", {'x', 'x', 0x50, 0x4B, 0x05}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Listing l = List(PutArchive("missing-end.zip", k.bytes));
    EXPECT_EQ(l.result, SpiCorrupt);
    EXPECT_EQ(l.slot, nullptr);
  }
}

TEST(Listing, NeedsRoomForEndRecordBodyAfterSignature) {
  // A signature closer to the end than a whole end record is never taken;
  // one exactly 22 bytes before the end is (its junk body then leads to no
  // entries).
  const Bytes signature = {0x50, 0x4B, 0x05, 0x06};
  struct Case {
    size_t after;  // bytes after the signature
    int result;
  } cases[] = {{18, SpiOk}, {17, SpiCorrupt}, {14, SpiCorrupt}, {0, SpiCorrupt}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.after);
    Bytes bytes = Concat(Concat(Filler(100), signature), Filler(k.after));
    Listing l = List(PutArchive("close-to-end.zip", bytes));
    EXPECT_EQ(l.result, k.result);
    if (k.result == SpiOk) EXPECT_EQ(l.blockBytes, sizeof(fileInfo));
    if (k.result == SpiCorrupt) EXPECT_EQ(l.slot, nullptr);
  }
}

TEST(Listing, ReadsFileShorterThanEndRecordFromItsStart) {
  // Shorter than 22 bytes, only the first four count: a signature there is an
  // end record (the rest reads as zeros), and nothing lies behind it.
  for (size_t size : {4u, 10u, 21u}) {
    SCOPED_TRACE(size);
    Listing l = List(PutArchive("tiny.zip", Head(EmptyEndRecord(0, 0), size)));
    ASSERT_EQ(l.result, SpiOk);
    EXPECT_EQ(l.blockBytes, sizeof(fileInfo));
    EXPECT_TRUE(l.terminated);
  }
}

TEST(Listing, AccountsForProgramStubInFront) {
  Bytes stub = Filler(1000, 0);
  stub[0] = 'M';
  stub[1] = 'Z';
  for (bool offsetsCountStub : {false, true}) {
    SCOPED_TRACE(offsetsCountStub ? "offsets count the stub" : "offsets ignore the stub");
    Archive a;
    a.prefix = stub;
    a.offsetsCountPrefix = offsetsCountStub;
    a.entries.push_back(Stored("one.txt", ToBytes("first")));
    a.entries.push_back(Deflated("two.txt", Text(500)));
    std::vector<uint32_t> pos;
    std::string archive = PutArchive("stub.zip", a.Build(&pos));
    Listing l = List(archive);
    ASSERT_EQ(l.result, SpiOk);
    ASSERT_EQ(l.EntryCount(), 2u);
    EXPECT_EQ(l[0].position, 1000u);
    EXPECT_EQ(l[0].position, pos[0]);
    EXPECT_EQ(l[1].position, pos[1]);
    Extraction e = Extract(archive, static_cast<PositionArg>(l[1].position));
    ASSERT_EQ(e.result, SpiOk);
    EXPECT_EQ(e.data, Text(500));
  }
}

TEST(Listing, StopsAtFirstBrokenCentralHeader) {
  Archive a;
  a.entries.push_back(Stored("first.txt", ToBytes("1")));
  a.entries.push_back(Stored("second.txt", ToBytes("2")));
  a.entries.push_back(Stored("third.txt", ToBytes("3")));
  Bytes bytes = a.Build();
  size_t directory = (30 + 9 + 1) + (30 + 10 + 1) + (30 + 9 + 1);
  size_t second = directory + 46 + 9;
  ASSERT_EQ(bytes[second], 0x50);
  bytes[second + 2] = 0x07;  // "PK\7\2" ends the directory
  Listing l = List(PutArchive("broken.zip", bytes));
  ASSERT_EQ(l.result, SpiOk);
  ASSERT_EQ(l.EntryCount(), 1u);
  EXPECT_EQ(l.blockBytes, 2 * sizeof(fileInfo));
  EXPECT_TRUE(l.terminated);
  EXPECT_EQ(Filename(l[0]), "first.txt");
}

TEST(Listing, SkipsExtraFieldsAndCommentsOfCentralHeaders) {
  Archive a;
  Entry first = Stored("first.txt", ToBytes("1"));
  first.centralExtra = Bytes(37, 0xEE);
  first.comment = ToBytes("PK\x01\x02 not a header");
  a.entries.push_back(first);
  a.entries.push_back(Stored("second.txt", ToBytes("2")));
  Listing l = List(PutArchive("extras.zip", a.Build()));
  ASSERT_EQ(l.result, SpiOk);
  ASSERT_EQ(l.EntryCount(), 2u);
  EXPECT_EQ(Filename(l[1]), "second.txt");
}

TEST(Listing, WalksFromAfterEndRecordWhenDirectorySizePassesFileStart) {
  // The move back over a directory larger than the file is refused: the walk
  // starts right after the end record, and the shift counts from 0xFFFFFFFF.
  Archive a = OneEntry();
  a.directorySize = 0x10000000;
  Listing l = List(PutArchive("oversized.zip", a.Build()));
  ASSERT_EQ(l.result, SpiOk);
  EXPECT_EQ(l.blockBytes, sizeof(fileInfo));

  // A central header as the comment is what that walk then finds.
  Bytes plain = OneEntry().Build();
  uint32_t directory = 40;
  Bytes header(plain.begin() + directory, plain.end() - 22);
  a.comment = header;
  l = List(PutArchive("oversized-comment.zip", a.Build()));
  ASSERT_EQ(l.result, SpiOk);
  ASSERT_EQ(l.EntryCount(), 1u);
  EXPECT_EQ(Filename(l[0]), "a.txt");
  EXPECT_EQ(l[0].position, 0xFFFFFFFFu - directory);  // recorded 0 + (0xFFFFFFFF - recorded 40)
}

TEST(Listing, ZeroFillsNameBytesPastEndOfFile) {
  // The walk starts after the end record (its directory size passes the
  // file's start) and meets a central header whose name the file cuts
  // after three of its eight bytes: the rest of the name is zero.
  Archive source;
  source.entries.push_back(Stored("abcdefgh", ToBytes("x")));
  Bytes plain = source.Build();
  uint32_t directory = 30 + 8 + 1;
  Bytes header(plain.begin() + directory, plain.begin() + directory + 46 + 3);
  Archive a = OneEntry(header);
  a.directorySize = 0x10000000;
  Listing l = List(PutArchive("cut-central-name.zip", a.Build()));
  ASSERT_EQ(l.result, SpiOk);
  ASSERT_EQ(l.EntryCount(), 1u);
  EXPECT_EQ(std::string(l[0].filename, 3), "abc");
  EXPECT_TRUE(AllZero(l[0].filename + 3, sizeof l[0].filename - 3));
  EXPECT_TRUE(AllZero(l[0].path, sizeof l[0].path));
}

TEST(Listing, IgnoresRecordedEntryCount) {
  Archive a = OneEntry();
  a.entries.push_back(Stored("b.txt", ToBytes("b")));
  Bytes bytes = a.Build();
  size_t end = bytes.size() - 22;
  bytes[end + 8] = bytes[end + 10] = 0;  // "no entries"
  Listing l = List(PutArchive("count.zip", bytes));
  ASSERT_EQ(l.result, SpiOk);
  EXPECT_EQ(l.EntryCount(), 2u);
}

// A host's checker frees or reads whatever stands in the slot after a failed
// listing: it is null on every result but 0.
TEST(Listing, ReportsMissingFileAndNullsSlot) {
  std::string missing = PutArchive("present.zip", OneEntry().Build()) + ".absent";
  Listing l = List(missing);
  EXPECT_EQ(l.result, SpiReadError);
  EXPECT_EQ(l.slot, nullptr);
}

TEST(Listing, TakesAnyInputKindButFileForMemory) {
  // Every input kind but 0 is an image in memory; `len` 0 makes it empty,
  // which holds no end record.
  std::string archive = PutArchive("flags.zip", OneEntry().Build());
  for (unsigned flag : {1u, 2u, 4u, 7u, 0x101u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(flag);
    Listing l = List(archive, flag);
    EXPECT_EQ(l.result, SpiCorrupt);
    EXPECT_EQ(l.slot, nullptr);
  }
}

TEST(Listing, IgnoresFlagBitsOutsideInputKind) {
  std::string archive = PutArchive("flags.zip", OneEntry().Build());
  Listing plain = List(archive, 0);
  ASSERT_EQ(plain.result, SpiOk);
  for (unsigned flag : {0x08u, 0xF8u, 0x100u, 0x700u, 0x800u, 0xFFFFF800u, 0xFFFFFFF8u}) {
    SCOPED_TRACE(flag);
    Listing l = List(archive, flag);
    ASSERT_EQ(l.result, SpiOk);
    ASSERT_EQ(l.records.size(), plain.records.size());
    EXPECT_TRUE(SameRecord(l[0], plain[0]));
  }
}

}  // namespace
