// Archives as writers make them past the classic limits: the Zip64 end
// record and its locator, and Zip64 extra fields in central and local
// headers. Small crafted archives; the multi-gibibyte ones are in
// large_archive_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "spi_checks.h"

namespace {

using namespace spitest;
using namespace ziptest;

Archive ThreeEntries() {
  Archive a;
  a.entries.push_back(Stored("first.txt", ToBytes("first entry")));
  a.entries.push_back(Deflated("dir/second.txt", Text(4000)));
  a.entries.push_back(Streamed(Deflated("dir/third.txt", Text(700))));
  return a;
}

void ExpectListedAsBuilt(const Listing& l, const Archive& a, const std::vector<uint32_t>& pos) {
  ASSERT_EQ(l.result, SpiOk);
  ASSERT_EQ(l.EntryCount(), a.entries.size());
  EXPECT_TRUE(l.terminated);
  for (size_t i = 0; i < a.entries.size(); ++i) {
    SCOPED_TRACE(a.entries[i].name);
    EXPECT_EQ(l[i].position, pos[i]);
    EXPECT_EQ(l[i].compsize, a.entries[i].compressedSize);
    EXPECT_EQ(l[i].filesize, a.entries[i].uncompressedSize);
    EXPECT_EQ(l[i].crc, a.entries[i].crc);
  }
}

TEST(Zip64, EndRecordGivesTheDirectoryWithOrWithoutAStub) {
  struct Case {
    const char* what;
    Zip64End style;
    size_t stub;
    bool offsetsCountStub;
  } cases[] = {
      {"Python's style", Zip64End::KeepClassicFields, 0, true},
      {"Go's style, every classic field at its maximum", Zip64End::ClassicFieldsAtMaximum, 0, true},
      {"Python's style behind a counted stub", Zip64End::KeepClassicFields, 1000, true},
      {"Go's style behind a stub the offsets ignore", Zip64End::ClassicFieldsAtMaximum, 1000,
       false},
      {"Python's style behind a stub the offsets ignore", Zip64End::KeepClassicFields, 777, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Archive a = ThreeEntries();
    a.zip64 = k.style;
    a.prefix = Bytes(k.stub, 'S');
    a.offsetsCountPrefix = k.offsetsCountStub;
    std::vector<uint32_t> pos;
    std::string archive = PutArchive("zip64-end.zip", a.Build(&pos));
    ExpectListedAsBuilt(List(archive), a, pos);
    Extraction x = Extract(archive, static_cast<PositionArg>(pos[2]));
    ASSERT_EQ(x.result, SpiOk) << "the streamed entry's sizes come from the directory";
    EXPECT_EQ(x.data, Text(700));
  }
}

TEST(Zip64, EndRecordIsFoundWhereTheLocatorSaysBehindExtensibleData) {
  Archive a = ThreeEntries();
  a.zip64 = Zip64End::ClassicFieldsAtMaximum;
  a.zip64Extensible = Bytes(40, 'x');
  std::vector<uint32_t> pos;
  std::string archive = PutArchive("zip64-extensible.zip", a.Build(&pos));
  ExpectListedAsBuilt(List(archive), a, pos);
}

TEST(Zip64, WithoutItsRecordTheLocatorChangesNothing) {
  // The classic end record then stands as it is, whatever its fields hold:
  // the listing is the one of the same bytes with the locator blanked.
  struct Case {
    const char* what;
    Zip64End style;
    std::optional<uint64_t> recordOffset;
  } cases[] = {
      {"Python's style, no record", Zip64End::KeepClassicFields, std::nullopt},
      {"Go's style, no record", Zip64End::ClassicFieldsAtMaximum, std::nullopt},
      {"a locator pointing at a local header", Zip64End::KeepClassicFields, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Archive a = ThreeEntries();
    a.zip64 = k.style;
    a.zip64LocatorOnly = true;
    a.zip64RecordOffset = k.recordOffset;
    Layout layout;
    Bytes bytes = a.Build(&layout);
    Bytes blanked = bytes;
    std::fill(blanked.begin() + layout.zip64Locator, blanked.begin() + layout.endRecord, 0);
    Listing withLocator = List(PutArchive("zip64-no-record.zip", bytes));
    Listing without = List(PutArchive("zip64-blanked.zip", blanked));
    ASSERT_EQ(withLocator.result, without.result);
    ASSERT_EQ(withLocator.records.size(), without.records.size());
    for (size_t i = 0; i < without.records.size(); ++i) {
      EXPECT_TRUE(SameRecord(withLocator[i], without[i])) << i;
    }
  }
}

TEST(Zip64, ExtraFieldsGiveSizesAndOffsets) {
  // Marked fields, in the order the format gives: uncompressed size,
  // compressed size, offset; in the local header both sizes.
  struct Case {
    const char* what;
    bool sizes, offset;
  } cases[] = {{"sizes", true, false}, {"offset", false, true}, {"both", true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Archive a = ThreeEntries();
    for (Entry& e : a.entries) {
      e.zip64Sizes = k.sizes && !e.descriptor;
      e.zip64Offset = k.offset;
      e.centralExtra = ExtraField(0x5455, Bytes(5, 7));  // another field after it
    }
    a.zip64 = Zip64End::KeepClassicFields;
    std::vector<uint32_t> pos;
    std::string archive = PutArchive("zip64-extras.zip", a.Build(&pos));
    Listing l = List(archive);
    ExpectListedAsBuilt(l, a, pos);
    for (size_t i = 0; i < a.entries.size(); ++i) {
      SCOPED_TRACE(a.entries[i].name);
      fileInfo r{};
      ASSERT_EQ(
          Spi().GetFileInfo(archive.c_str(), static_cast<PositionArg>(pos[i]), nullptr, 0, &r),
          SpiOk);
      EXPECT_TRUE(SameRecord(r, l[i]));
      Extraction x = Extract(archive, static_cast<PositionArg>(pos[i]));
      ASSERT_EQ(x.result, SpiOk);
      EXPECT_EQ(x.data.size(), a.entries[i].uncompressedSize);
      EXPECT_EQ(Crc32(x.data), a.entries[i].crc);
    }
  }
}

TEST(Zip64, LocalExtraAloneAsForcedByPython) {
  // zipfile's force_zip64: the local header marks both sizes and has the
  // extra field, the central header holds the real sizes.
  Archive a;
  Entry e = Deflated("forced.txt", Text(1800));
  Bytes values;
  for (uint64_t v : {uint64_t(e.uncompressedSize), uint64_t(e.compressedSize)}) {
    for (int b = 0; b < 8; ++b) values.push_back(static_cast<uint8_t>(v >> (8 * b)));
  }
  e.localExtra = ExtraField(1, values);
  e.localCompressedSize = 0xFFFFFFFF;
  e.localUncompressedSize = 0xFFFFFFFF;
  a.entries.push_back(e);
  std::string archive = PutArchive("zip64-forced.zip", a.Build());
  Extraction x = Extract(archive, 0);
  ASSERT_EQ(x.result, SpiOk);
  EXPECT_EQ(x.data, Text(1800));
  fileInfo r{};
  ASSERT_EQ(Spi().GetFileInfo(archive.c_str(), 0, nullptr, 0, &r), SpiOk);
  EXPECT_EQ(r.filesize, 1800u);
  EXPECT_EQ(r.compsize, e.compressedSize);
}

TEST(Zip64, MarkedFieldWithoutItsValueStaysMarked) {
  // An extra field too short for what is marked gives no value: the field
  // keeps its 0xFFFFFFFF, and the offset points at no header.
  Archive a;
  Entry e = Stored("short-extra.txt", ToBytes("data"));
  e.compressedSize = e.uncompressedSize = 0xFFFFFFFF;
  e.localCompressedSize = e.localUncompressedSize = 4;
  e.centralExtra = ExtraField(1, Bytes(8, 0));  // the uncompressed size only
  a.entries.push_back(e);
  Listing l = List(PutArchive("zip64-short-extra.zip", a.Build()));
  ASSERT_EQ(l.EntryCount(), 1u);
  EXPECT_EQ(l[0].filesize, 0u) << "the one value there";
  EXPECT_EQ(l[0].compsize, 0xFFFFFFFFu) << "no value for it";
}

TEST(Zip64, EntryPastTheRecordsReachIsLeftOut) {
  // A 32-bit record cannot point at 4 GiB or more; a 64-bit one can.
  Archive a = ThreeEntries();
  Bytes values;
  for (int b = 0; b < 8; ++b) values.push_back(b == 4 ? 1 : 0);  // 2^32
  a.entries[1].centralExtra = ExtraField(1, values);
  a.zip64 = Zip64End::KeepClassicFields;
  Layout layout;
  Bytes bytes = a.Build(&layout);
  // Mark the second entry's recorded offset (the last 4 bytes of its fixed part).
  const uint8_t signature[] = {0x50, 0x4B, 0x01, 0x02};
  size_t second = std::search(bytes.begin() + layout.directory + 1, bytes.end(), signature,
                              signature + 4) - bytes.begin();
  ASSERT_LT(second, layout.endRecord);
  for (int b = 0; b < 4; ++b) bytes[second + 42 + b] = 0xFF;
  Listing l = List(PutArchive("zip64-far.zip", bytes));
  ASSERT_EQ(l.result, SpiOk);
  if (sizeof(fileInfo::position) == 8) {
    ASSERT_EQ(l.EntryCount(), 3u);
    EXPECT_EQ(uint64_t{l[1].position}, uint64_t(1) << 32);
    return;
  }
  ASSERT_EQ(l.EntryCount(), 2u);
  EXPECT_EQ(Filename(l[0]), "first.txt");
  EXPECT_EQ(Filename(l[1]), "third.txt");
}

}  // namespace

namespace {

// The first entry's central offset marked, its value in the Zip64 extra field.
Bytes WithFirstOffsetInZip64Field(Archive a, uint64_t offset) {
  Bytes value;
  Put64(value, offset);
  a.entries[0].centralExtra = ExtraField(1, value);
  Layout layout;
  Bytes bytes = a.Build(&layout);
  for (int b = 0; b < 4; ++b) bytes[layout.directory + 42 + b] = 0xFF;
  return bytes;
}

}  // namespace

TEST(Zip64, OffsetFromTheZip64FieldIsShiftedIn64BitsAndNeverWrapped) {
  // The recorded offset plus the archive's shift, in 64 bits: past 4 GiB the
  // 32-bit record leaves the entry out and the 64-bit one holds it; below
  // the file's start no record holds it. Never a wrapped position, which
  // would point a host at other bytes.
  constexpr bool kWide = sizeof(fileInfo::position) == 8;
  Archive stub = ThreeEntries();
  stub.prefix = Bytes(32, 'S');
  stub.offsetsCountPrefix = false;
  // Offsets recorded 256 bytes further on than the entries lie: the shift
  // is -256, and the first entry's offset of 16 names no position.
  Archive early = ThreeEntries();
  Layout plain;
  early.Build(&plain);
  early.directoryOffset = plain.directory + 256;
  struct Case {
    const char* what;
    Archive archive;
    Zip64End end;
    uint64_t offset;
    std::optional<uint64_t> position;  // where the first entry is listed, if anywhere
  } cases[] = {
      {"classic archive, stub not counted", stub, Zip64End::None, 0xFFFFFFF0u,
       kWide ? std::optional<uint64_t>(0x100000010u) : std::nullopt},
      {"Zip64 archive, stub not counted", stub, Zip64End::KeepClassicFields, 0xFFFFFFF0u,
       kWide ? std::optional<uint64_t>(0x100000010u) : std::nullopt},
      {"Zip64 archive, offset in range", ThreeEntries(), Zip64End::KeepClassicFields, 0, 0},
      {"classic archive, below the start", early, Zip64End::None, 16, std::nullopt},
      {"Zip64 archive, below the start", early, Zip64End::KeepClassicFields, 16, std::nullopt},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.what);
    k.archive.zip64 = k.end;
    std::string archive = PutArchive("zip64-shifted-field.zip",
                                     WithFirstOffsetInZip64Field(k.archive, k.offset));
    Listing l = List(archive);
    ASSERT_EQ(l.result, SpiOk);
    if (k.position) {
      ASSERT_GE(l.EntryCount(), 1u);
      EXPECT_EQ(Filename(l[0]), "first.txt");
      EXPECT_EQ(uint64_t{l[0].position}, *k.position);
    }
    for (size_t i = k.position ? 1 : 0; i < l.EntryCount(); ++i) {
      EXPECT_NE(Filename(l[i]), "first.txt") << "listed at " << uint64_t{l[i].position};
      EXPECT_LT(uint64_t{l[i].position}, uint64_t(1) << 32) << Filename(l[i]);
    }
    fileInfo r{};
    int result = Spi().GetFileInfo(archive.c_str(), 0, "first.txt", 0, &r);
    EXPECT_EQ(result, k.position ? SpiOk : SpiOtherError);
    if (k.position) EXPECT_EQ(uint64_t{r.position}, *k.position);
  }
}
