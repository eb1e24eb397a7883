// How an entry's name and DOS date and time become the record's path,
// filename and timestamp, seen through both the listing (central headers)
// and GetFileInfo (local headers).
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "spi_checks.h"

namespace {

using namespace spitest;
using namespace ziptest;

struct NameCase {
  const char* what;
  std::string name;
  std::optional<std::string> path;      // nullopt: the field is not written
  std::optional<std::string> filename;  // nullopt: the field is not written
};

// The field holds `expected` and a zero byte, and zeros after them as the
// zeroed record had; or only zeros when it must not be written.
void ExpectField(const char* field, size_t size, const std::optional<std::string>& expected) {
  if (!expected) {
    EXPECT_TRUE(AllZero(field, size)) << "field written";
    return;
  }
  ASSERT_LT(expected->size(), size);
  EXPECT_EQ(std::string(field, expected->size()), *expected);
  EXPECT_TRUE(AllZero(field + expected->size(), size - expected->size()))
      << "no zero byte right after " << expected->size() << " bytes";
}

void ExpectSplit(const fileInfo& r, const NameCase& k) {
  ExpectField(r.path, sizeof r.path, k.path);
  ExpectField(r.filename, sizeof r.filename, k.filename);
}

// Lists an archive of one entry per case and reads each local header too.
void CheckNames(const std::string& archiveName, const std::vector<NameCase>& cases) {
  Archive a;
  for (const NameCase& k : cases) a.entries.push_back(Stored(k.name, ToBytes("x")));
  std::vector<uint32_t> pos;
  std::string archive = PutArchive(archiveName, a.Build(&pos));
  Listing l = List(archive);
  ASSERT_EQ(l.result, SpiOk);
  ASSERT_EQ(l.EntryCount(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    {
      SCOPED_TRACE("listing");
      ExpectSplit(l[i], cases[i]);
    }
    SCOPED_TRACE("GetFileInfo");
    fileInfo r{};
    ASSERT_EQ(Spi().GetFileInfo(archive.c_str(), static_cast<LONG>(pos[i]), nullptr, 0, &r), SpiOk);
    ExpectSplit(r, cases[i]);
  }
}

std::string Rep(size_t n, char c) { return std::string(n, c); }

class EntryNames : public ::testing::Test {
 protected:
  void TearDown() override { UseCodePage(1252); }
};

TEST_F(EntryNames, SplitsAtLastSeparatorWritingBackslashes) {
  CheckNames("names.zip", {
      {"no separator", "file.txt", std::nullopt, "file.txt"},
      {"slash", "dir/file.txt", "dir\\", "file.txt"},
      {"mixed separators", "a\\b/c\\d.txt", "a\\b\\c\\", "d.txt"},
      {"doubled separator", "a//b", "a\\\\", "b"},
      {"leading separator", "/root.txt", "\\", "root.txt"},
      {"trailing separator", "dir/sub/", "dir\\sub\\", std::nullopt},
      {"separator alone", "\\", "\\", std::nullopt},
      {"empty name", "", std::nullopt, std::nullopt},
      {"zero bytes inside", std::string("a\0b/c\0d", 7), std::string("a\0b\\", 4),
       std::string("c\0d", 3)},
      {"dot names", "./../x", ".\\..\\", "x"},
  });
}

TEST_F(EntryNames, CutsLongPartsToFieldSize) {
  std::string ext = ".ext";
  CheckNames("long-names.zip", {
      {"directory part of 199 bytes", Rep(198, 'd') + "/f", Rep(198, 'd') + "\\", "f"},
      {"directory part of 200 bytes", Rep(199, 'd') + "/f", Rep(199, 'd'), "f"},
      {"directory part of 252 bytes", Rep(150, 'a') + "/" + Rep(100, 'b') + "/f.txt",
       Rep(150, 'a') + "\\" + Rep(48, 'b'), "f.txt"},
      {"file part of 199 bytes", "dir/" + Rep(195, 'n') + ext, "dir\\", Rep(195, 'n') + ext},
      {"file part of 200 bytes keeps its last 199", "dir/m" + Rep(195, 'n') + ext, "dir\\",
       Rep(195, 'n') + ext},
      {"file part of 300 bytes, no directory", Rep(100, 'm') + Rep(196, 'n') + ext, std::nullopt,
       Rep(195, 'n') + ext},
      {"both parts long", Rep(500, 'p') + "\\" + Rep(500, 'q') + ".jpeg", Rep(199, 'p'),
       Rep(194, 'q') + ".jpeg"},
  });
}

TEST_F(EntryNames, SkipsTrailBytesOfDoubleByteCharacters) {
  if (!UseCodePage(932)) GTEST_SKIP() << "needs the Shift-JIS code page";
  const std::string hyo = "\x95\x5C";    // a kanji whose trail byte is a backslash
  const std::string kanji = "\x88\x9F";  // an ordinary kanji
  CheckNames("sjis.zip", {
      {"trail byte 5C is no separator", hyo + ".txt", std::nullopt, hyo + ".txt"},
      {"the kanji alone", hyo, std::nullopt, hyo},
      {"kanji in directory and file parts", "dir\\" + hyo + "\\" + hyo + ".txt",
       "dir\\" + hyo + "\\", hyo + ".txt"},
      {"last byte a lead byte", "dir/abc\x88", "dir\\", "abc\x88"},
      {"lead byte before a slash takes it as trail", "a\x88/", std::nullopt, "a\x88/"},
      {"lead byte before a backslash takes it as trail", "a\x88\\b", std::nullopt, "a\x88\\b"},
      {"half-width katakana are single bytes", "\xB1/x", "\xB1\\", "x"},
      {"directory cut before a character that does not fit", Rep(198, 'a') + kanji + "/f",
       Rep(198, 'a'), "f"},
      {"directory cut right after a character", Rep(197, 'a') + kanji + "/f",
       Rep(197, 'a') + kanji, "f"},
      {"file part cut moves past a whole character", "d/" + kanji + Rep(198, 'b'), "d\\",
       Rep(198, 'b')},
      {"file part cut on a boundary keeps the character", "d/b" + kanji + Rep(197, 'b'), "d\\",
       kanji + Rep(197, 'b')},
  });
}

TEST_F(EntryNames, TakesEveryBackslashAsSeparatorInSingleByteCodePage) {
  if (!UseCodePage(1252)) GTEST_SKIP() << "needs code page 1252";
  CheckNames("cp1252.zip", {
      {"5C after 95 separates", "\x95\x5C.txt", "\x95\\", ".txt"},
      {"slash after 88 separates", "a\x88/", "a\x88\\", std::nullopt},
      {"directory cut inside what would be a kanji", Rep(198, 'a') + "\x88\x9F/f",
       Rep(198, 'a') + "\x88", "f"},
      {"file part cut on any byte", "d/\x88\x9F" + Rep(198, 'b'), "d\\", "\x9F" + Rep(198, 'b')},
  });
}

struct DateCase {
  const char* what;
  uint16_t date, time;
  int32_t seconds;
};

// An archive of one small stored entry per case, named for it and dated as it says.
Archive DatedEntries(const DateCase* first, const DateCase* last) {
  Archive a;
  for (const DateCase* k = first; k != last; ++k) {
    Entry e = Stored(k->what, ToBytes("t"));
    e.dosDate = k->date;
    e.dosTime = k->time;
    a.entries.push_back(e);
  }
  return a;
}

uint16_t RawDate(unsigned yearsSince1980, unsigned month, unsigned day) {
  return static_cast<uint16_t>(yearsSince1980 << 9 | month << 5 | day);
}
uint16_t RawTime(unsigned hour, unsigned minute, unsigned halfSeconds) {
  return static_cast<uint16_t>(hour << 11 | minute << 5 | halfSeconds);
}

TEST(EntryTimestamps, CountsSecondsSince1970WithoutZoneShift) {
  const int32_t kMax = 0x7FFFFFFF;
  const DateCase cases[] = {
      {"DOS epoch", DosDate(1980, 1, 1), DosTime(0, 0, 0), 315532800},
      {"end of 1980 (leap year)", DosDate(1980, 12, 31), DosTime(23, 59, 58), 347155198},
      {"before 2000", DosDate(1999, 12, 31), DosTime(23, 59, 58), 946684798},
      {"leap day 2000", DosDate(2000, 2, 29), DosTime(12, 0, 0), 951825600},
      {"leap day 2024", DosDate(2024, 2, 29), DosTime(0, 0, 0), 1709164800},
      {"odd seconds round down", DosDate(2016, 7, 15), DosTime(13, 37, 43), 1468589862},
      {"end of 2037", DosDate(2037, 12, 31), DosTime(23, 59, 58), 2145916798},
      {"last even second that fits", DosDate(2038, 1, 19), DosTime(3, 14, 6), 2147483646},
      {"first second past 32 bits", DosDate(2038, 1, 19), DosTime(3, 14, 8), kMax},
      {"2100-02-28", DosDate(2100, 2, 28), DosTime(0, 0, 0), kMax},
      {"last DOS moment", DosDate(2107, 12, 31), DosTime(23, 59, 58), kMax},
  };
  Archive a = DatedEntries(std::begin(cases), std::end(cases));
  Listing l = List(PutArchive("dates.zip", a.Build()));
  ASSERT_EQ(l.result, SpiOk);
  ASSERT_EQ(l.EntryCount(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(l[i].timestamp, cases[i].seconds) << cases[i].what;
  }
}

TEST(EntryTimestamps, GivesZeroForImpossibleDateOrTime) {
  const DateCase cases[] = {
      {"month 0", RawDate(20, 0, 1), 0, 0},
      {"month 13", RawDate(20, 13, 1), 0, 0},
      {"month 15", RawDate(20, 15, 1), 0, 0},
      {"day 0", RawDate(20, 1, 0), 0, 0},
      {"April 31", RawDate(20, 4, 31), 0, 0},
      {"February 30 of a leap year", RawDate(20, 2, 30), 0, 0},
      {"February 29 of 2001", RawDate(21, 2, 29), 0, 0},
      {"February 29 of 2100", RawDate(120, 2, 29), 0, 0},
      {"hour 24", DosDate(2000, 1, 1), RawTime(24, 0, 0), 0},
      {"hour 31", DosDate(2000, 1, 1), RawTime(31, 0, 0), 0},
      {"minute 60", DosDate(2000, 1, 1), RawTime(0, 60, 0), 0},
      {"seconds field 30", DosDate(2000, 1, 1), RawTime(0, 0, 30), 0},
      {"seconds field 31", DosDate(2000, 1, 1), RawTime(23, 59, 31), 0},
      {"all zero", 0, 0, 0},
  };
  Archive a = DatedEntries(std::begin(cases), std::end(cases));
  // A valid neighbour in the same archive shows the zeros are not a default.
  Entry valid = Stored("valid", ToBytes("t"));
  valid.dosDate = RawDate(20, 1, 1);
  valid.dosTime = RawTime(0, 0, 29);
  a.entries.push_back(valid);
  Listing l = List(PutArchive("bad-dates.zip", a.Build()));
  ASSERT_EQ(l.result, SpiOk);
  ASSERT_EQ(l.EntryCount(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(l[i].timestamp, 0) << cases[i].what;
  }
  EXPECT_EQ(l[std::size(cases)].timestamp, 946684858);  // 2000-01-01 00:00:58
}

}  // namespace
