// The real DLL against archives written by real tools (Info-ZIP zip, Python's
// zipfile, jar, 7-Zip), each compared with what Python's zipfile read in it: the
// listing field by field, every entry extracted, every local header described.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "fixtures.h"
#include "plugin_host.h"
#include "spi_checks.h"
#include "zip_builder.h"

namespace {


std::string BaseName(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

std::string Printable(const Bytes& b) {
  std::string s;
  char hex[4];
  for (uint8_t c : b) {
    if (c >= 0x20 && c < 0x7F) {
      s += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "\\%02X", c);
      s += hex;
    }
  }
  return s;
}

// The zero-terminated string at `field` as bytes (at most `size`).
Bytes Terminated(const char* field, size_t size) {
  const auto* p = reinterpret_cast<const uint8_t*>(field);
  return Bytes(p, p + strnlen(field, size));
}

std::vector<fileInfo> List(const std::string& archive) {
  spitest::Listing listing = spitest::List(archive);
  EXPECT_EQ(listing.result, SpiOk) << archive;
  EXPECT_EQ(listing.blockBytes % sizeof(fileInfo), 0u);
  return listing.records;
}

// The record's method field for each method the fixtures use, zero-padded.
const char* MethodName(uint16_t method) {
  switch (method) {
    case 8: return "Deflate\0";
    case 9: return "Defl64\0\0";
    case 98: return "PPMd\0\0\0\0";
  }
  return "Stored\0\0";
}

class RealToolArchive : public testing::TestWithParam<std::string> {
 protected:
  const Fixture& fixture() const { return FixtureNamed(GetParam()); }
};

TEST_P(RealToolArchive, ListingMatchesZipfile) {
  const Fixture& f = fixture();
  std::vector<fileInfo> records = List(f.archive);
  ASSERT_EQ(records.size(), f.entries.size() + 1) << "one record per entry and a zero one";
  fileInfo zero{};
  EXPECT_EQ(std::memcmp(&records.back(), &zero, sizeof zero), 0) << "the last record is all zero";
  const unsigned cp = GetACP();
  for (size_t i = 0; i < f.entries.size(); ++i) {
    const FixtureEntry& e = f.entries[i];
    const fileInfo& r = records[i];
    SCOPED_TRACE("entry " + std::to_string(i) + " " + Printable(e.name));
    EXPECT_EQ(std::memcmp(r.method, MethodName(e.method), 8), 0);
    EXPECT_EQ(r.position, e.Position()) << "recorded " << e.recordedOffset << " shift " << e.shift;
    EXPECT_EQ(r.compsize, e.compressedSize);
    EXPECT_EQ(r.filesize, e.uncompressedSize);
    EXPECT_EQ(r.crc, e.crc);
    EXPECT_EQ(r.timestamp, e.timestamp) << "DOS date " << e.dosDate << " time " << e.dosTime;
    EXPECT_EQ(Printable(Terminated(r.path, sizeof r.path)), Printable(e.PathFor(cp)));
    EXPECT_EQ(Printable(Terminated(r.filename, sizeof r.filename)), Printable(e.FileFor(cp)));
  }
}

TEST_P(RealToolArchive, ExtractsEveryEntryWithItsSizeAndCrc) {
  const Fixture& f = fixture();
  for (const FixtureEntry& e : f.entries) {
    SCOPED_TRACE(Printable(e.name));
    spitest::Extraction x = spitest::Extract(f.archive, static_cast<PositionArg>(e.Position()));
    ASSERT_EQ(x.result, SpiOk);
    ASSERT_NE(x.slot, nullptr);
    const Bytes& data = x.data;
    EXPECT_EQ(data.size(), e.uncompressedSize);
    EXPECT_EQ(ziptest::Crc32(data), e.dataCrc);
    EXPECT_EQ(e.dataCrc, e.crc) << "the fixture itself is inconsistent";
  }
}

TEST_P(RealToolArchive, DescribesEveryLocalHeaderAsTheListingDoes) {
  const Fixture& f = fixture();
  std::vector<fileInfo> records = List(f.archive);
  ASSERT_EQ(records.size(), f.entries.size() + 1);
  for (size_t i = 0; i < f.entries.size(); ++i) {
    SCOPED_TRACE(Printable(f.entries[i].name));
    fileInfo info{};
    const auto at = static_cast<PositionArg>(records[i].position);
    ASSERT_EQ(ThePlugin().GetFileInfo(f.archive.c_str(), at, nullptr, 0, &info), SpiOk);
    // Where the local header left sizes and CRC to a data descriptor, they
    // come from the central header, so the two records agree in every byte.
    EXPECT_EQ(std::memcmp(&info, &records[i], sizeof info), 0)
        << "local: size " << info.filesize << " crc " << info.crc << " listed: size "
        << records[i].filesize << " crc " << records[i].crc;
  }
}

std::vector<std::string> FixtureNames() {
  std::vector<std::string> names;
  for (const Fixture& f : Fixtures()) names.push_back(BaseName(f.archive));
  return names;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealToolArchive, testing::ValuesIn(FixtureNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// Info-ZIP wrote the Shift-JIS names 表示/ソフト.txt as raw bytes; both 表 (95 5C)
// and ソ (83 5C) end in the byte of a backslash. Under code page 932 those are
// trail bytes, not separators; under 1252 every 5C is one.
TEST(ShiftJisFixture, TrailByte5CIsNoSeparatorUnderCodePage932Only) {
  const Fixture& f = FixtureNamed("zip_sjis.zip");
  std::vector<fileInfo> records = List(f.archive);
  ASSERT_EQ(records.size(), 3u);
  const fileInfo& file = records[1];
  ASSERT_EQ(std::string(file.filename).size() + std::string(file.path).size(), 15u)
      << "all 15 bytes of the name, split somewhere";
  if (GetACP() == 932) {
    EXPECT_STREQ(file.path, "\x95\x5C\x8E\xA6\\");
    EXPECT_STREQ(file.filename, "\x83\x5C\x83\x74\x83\x67.txt");
  } else {
    EXPECT_STREQ(file.path, "\x95\\\x8E\xA6\\\x83\\");
    EXPECT_STREQ(file.filename, "\x83\x74\x83\x67.txt");
  }
  // The directory entry has no name part under either code page.
  EXPECT_STREQ(records[0].path, "\x95\x5C\x8E\xA6\\");
  EXPECT_STREQ(records[0].filename, "");
}

// Debian's zip wrote UTF-8 file names from a UTF-8 locale as they are: no
// flag bit 11, no Unicode Path field, host 3 in "version made by"; one name
// decomposed, as a file copied from a Mac keeps it. The W records give the
// names composed, whatever the code page.
TEST(Utf8Fixture, NamesFromLinuxComeComposedInUtf16) {
  const Fixture& f = FixtureNamed("zip_utf8.zip");
  WString archive(f.archive.begin(), f.archive.end());  // the fixtures' paths are ASCII
  spitest::ListingW l = spitest::ListW(archive);
  ASSERT_EQ(l.result, SpiOk);
  const std::u16string expected[] = {u"caf\u00E9.txt", u"\u590F.jpg", u"r\u00E9sum\u00E9.txt",
                                     u"\u5199\u771F\\", u"\u5199\u771F\\\u304C\u305E\u3046.png"};
  ASSERT_EQ(l.EntryCount(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    WString joined = spitest::PathW(l.records[i]) + spitest::FilenameW(l.records[i]);
    EXPECT_TRUE(joined == W(expected[i])) << i;
  }
}

}  // namespace
