// How an entry's name and DOS date and time become the record's path,
// filename and timestamp, seen through both the listing (central headers)
// and GetFileInfo (local headers).
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "spi_checks.h"

namespace {

using namespace spitest;
using namespace ziptest;

// One row describes an entry to write and the two record fields it must give. The last three
// members have defaults, so a row about plain bytes stops after `filename`, while a row that sets
// only `madeBy` must still spell out 0 and {} before it.
struct NameCase {
  const char* what;
  // A std::string and not a char pointer, because some names hold zero bytes and their length must
  // travel with them.
  std::string name;
  std::optional<std::string> path;      // nullopt: the field is not written
  std::optional<std::string> filename;  // nullopt: the field is not written
  uint16_t flags = 0;                   // in both headers (bit 11: the name is UTF-8)
  Bytes extra = {};                     // in both headers
  std::optional<uint16_t> madeBy = {};  // the central header's "version made by"
};

// The field holds `expected` and a zero byte, and zeros after them as the
// zeroed record had; or only zeros when it must not be written.
void ExpectField(const char* field, size_t size, const std::optional<std::string>& expected) {
  // An absent part must leave its field untouched, which shows only because the callers pass
  // records that were zeroed first. The return also keeps the code below from dereferencing an
  // empty optional.
  if (!expected) {
    EXPECT_TRUE(AllZero(field, size)) << "field written";
    return;
  }
  // Strictly less, so that at least one byte is left for the terminator. This also keeps the two
  // reads below inside the field, since a failed ASSERT leaves the function here.
  ASSERT_LT(expected->size(), size);
  // Built with an explicit length, so zero bytes within a name are compared too and do not end the
  // comparison early.
  EXPECT_EQ(std::string(field, expected->size()), *expected);
  EXPECT_TRUE(AllZero(field + expected->size(), size - expected->size()))
      << "no zero byte right after " << expected->size() << " bytes";
}

// Checks both halves together, so a part that lands in the wrong field fails twice: once where it
// is missing and once where it should not be.
void ExpectSplit(const fileInfo& r, const NameCase& k) {
  ExpectField(r.path, sizeof r.path, k.path);
  ExpectField(r.filename, sizeof r.filename, k.filename);
}

// Lists an archive of one entry per case and reads each local header too.
void CheckNames(const std::string& archiveName, const std::vector<NameCase>& cases) {
  // Entries go in with the same order as `cases`, and the index i below relies on that to pair a
  // case with its listing record and its position.
  Archive a;
  for (const NameCase& k : cases) {
    Entry e = Stored(k.name, ToBytes("x"));
    e.flags = k.flags;
    // The same bytes go into both headers, so one expectation serves for the listing and for
    // GetFileInfo. EachHeaderNamesItsOwnEncoding covers headers that differ.
    e.localExtra = e.centralExtra = k.extra;
    // Only the central header has room for this value, yet GetFileInfo is held to the same result
    // below. A read by position must therefore learn the host from the central header as well.
    e.madeBy = k.madeBy;
    a.entries.push_back(e);
  }
  // Build fills `pos` with the positions that GetFileInfo takes in place of a name, one for an
  // entry.
  std::vector<uint32_t> pos;
  std::string archive = PutArchive(archiveName, a.Build(&pos));
  Listing l = List(archive);
  ASSERT_EQ(l.result, SpiOk);
  // Must stop the test on a mismatch, since the loop indexes the listing by the number of cases.
  ASSERT_EQ(l.EntryCount(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    {
      // The inner braces end this trace before the next one starts, so a failure names just one of
      // the two ways of reading.
      SCOPED_TRACE("listing");
      ExpectSplit(l[i], cases[i]);
    }
    SCOPED_TRACE("GetFileInfo");
    // Zeroed anew for each case: ExpectField takes any nonzero byte after the text, or in an
    // absent field, as something the call wrote.
    fileInfo r{};
    ASSERT_EQ(Spi().GetFileInfo(archive.c_str(), static_cast<PositionArg>(pos[i]), nullptr, 0, &r),
              SpiOk);
    ExpectSplit(r, cases[i]);
  }
}

std::string Rep(size_t n, char c) { return std::string(n, c); }
// Repeats a whole string where Rep repeats one byte, as needed for characters of several bytes
// such as kana.
std::string Times(size_t n, const std::string& s) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

class EntryNames : public ::testing::Test {
 protected:
  // googletest runs this after a failed assertion or a skip in the test body too, so a test that
  // switched to 932 cannot leave that code page to the tests after it.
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

// The two fields are cut at opposite ends. A path keeps its first 199 bytes, even if that drops
// the final backslash: 150 + 1 + 100 + 1 = 252 bytes become 150 + 1 + 48. A filename keeps its
// last 199, so the extension survives: 1 + 195 + 4 = 200 bytes lose the leading m.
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

// In Shift-JIS 0x5C can be the second byte of a character but 0x2F cannot, so a lead byte swallows
// a backslash and never a slash. Cuts must not split a character either. With 198 letters and a
// kanji, byte 199 would be half the kanji, so the path stops at 198. A filename of a kanji and 198
// letters has 200 bytes, and its last 199 would start on the trail byte, so the kanji goes
// entirely.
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
      // A slash is no trail byte: the lead byte stands alone and the slash separates.
      {"a slash after a lone lead byte separates", "a\x88/", "a\x88\\", std::nullopt},
      {"a stray lead byte before a slash and a kanji", "\x91/\x89\xE6.png", "\x91\\",
       "\x89\xE6.png"},
      {"a stray lead byte before a dot", "\x89\xE6\x91.png", std::nullopt, "\x89\xE6\x91.png"},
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

// The counterpart of the Shift-JIS test: similar bytes, but here a byte is a whole character. So
// 0x5C separates whatever stands before it, and cuts fall at exactly 199 bytes: 198 letters plus
// 0x88 in the path, 0x9F plus 198 letters in the filename.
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

// `date` and `time` are the packed DOS fields as the headers store them, and `seconds` is the
// timestamp the record must then hold.
struct DateCase {
  const char* what;
  uint16_t date, time;
  int64_t seconds;
};

// An archive of one small stored entry per case, named for it and dated as it says.
Archive DatedEntries(const DateCase* first, const DateCase* last) {
  Archive a;
  // Takes a half-open range of pointers, so arrays of different lengths can share it. Entry order
  // follows the array, which lets the tests compare by index.
  for (const DateCase* k = first; k != last; ++k) {
    Entry e = Stored(k->what, ToBytes("t"));
    e.dosDate = k->date;
    e.dosTime = k->time;
    a.entries.push_back(e);
  }
  return a;
}

// Packs the day into bits 0 to 4, the month into bits 5 to 8 and the year above them, with no
// range check, so that impossible dates can be made. RawDate(20, 13, 1) is 20 * 512 + 13 * 32 + 1
// = 10657. Arguments must still fit their bits, or they spill into the next field: a month can be
// at most 15.
uint16_t RawDate(unsigned yearsSince1980, unsigned month, unsigned day) {
  return static_cast<uint16_t>(yearsSince1980 << 9 | month << 5 | day);
}
// The last argument counts steps of two seconds, so 29 means 58 seconds and 30 would mean 60. Five
// bits hold the hour and six the minute, which leaves room for the impossible 24 to 31 and 60 to
// 63.
uint16_t RawTime(unsigned hour, unsigned minute, unsigned halfSeconds) {
  return static_cast<uint16_t>(hour << 11 | minute << 5 | halfSeconds);
}

// Past 2038 the 32-bit record holds its largest value (hosts hand it to a
// localtime that rejects negatives); the 64-bit record holds every moment.
TEST(EntryTimestamps, CountsSecondsSince1970WithoutZoneShift) {
  // Follows the width of the record's own field, so the same table serves both builds: std::min
  // caps the late dates at 0x7FFFFFFF with a 32-bit field and leaves them as they are with a
  // 64-bit one.
  const int64_t kMax = sizeof(fileInfo::timestamp) == 4 ? 0x7FFFFFFF : INT64_MAX;
  // DOS time has two-second steps, so 13:37:43 is stored as 21 steps and comes back as 13:37:42.
  // The same steps explain the pair around the 32-bit limit: 03:14:06 gives 2147483646, the limit
  // itself is an odd second that cannot be written, and 03:14:08 is already one past it.
  const DateCase cases[] = {
      {"DOS epoch", DosDate(1980, 1, 1), DosTime(0, 0, 0), 315532800},
      {"end of 1980 (leap year)", DosDate(1980, 12, 31), DosTime(23, 59, 58), 347155198},
      {"before 2000", DosDate(1999, 12, 31), DosTime(23, 59, 58), 946684798},
      {"leap day 2000", DosDate(2000, 2, 29), DosTime(12, 0, 0), 951825600},
      {"leap day 2024", DosDate(2024, 2, 29), DosTime(0, 0, 0), 1709164800},
      {"odd seconds round down", DosDate(2016, 7, 15), DosTime(13, 37, 43), 1468589862},
      {"end of 2037", DosDate(2037, 12, 31), DosTime(23, 59, 58), 2145916798},
      {"last even second that fits", DosDate(2038, 1, 19), DosTime(3, 14, 6), 2147483646},
      {"first second past 32 bits", DosDate(2038, 1, 19), DosTime(3, 14, 8),
       std::min<int64_t>(kMax, 2147483648)},
      {"2100-02-28", DosDate(2100, 2, 28), DosTime(0, 0, 0), std::min<int64_t>(kMax, 4107456000)},
      {"last DOS moment", DosDate(2107, 12, 31), DosTime(23, 59, 58),
       std::min<int64_t>(kMax, 4354819198)},
  };
  Archive a = DatedEntries(std::begin(cases), std::end(cases));
  Listing l = List(PutArchive("dates.zip", a.Build()));
  ASSERT_EQ(l.result, SpiOk);
  ASSERT_EQ(l.EntryCount(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Widened to 64 bits before comparing, so the check reads the same whichever width the field
    // has.
    EXPECT_EQ(int64_t{l[i].timestamp}, cases[i].seconds) << cases[i].what;
  }
}

// One impossible part makes the whole timestamp 0. Nothing rolls over: April 31 must not become
// May 1, nor hour 24 the next day. Year 120 is 2100, which is divisible by 4 but is no leap year,
// so its February 29 is refused, unlike the one of 2000 in the test above.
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
  // 29 is the largest valid seconds field, right next to the refused 30, so this entry also pins
  // the upper edge of the range.
  valid.dosTime = RawTime(0, 0, 29);
  // Added last, so the cases keep their indices and this entry sits at std::size(cases).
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

namespace {

constexpr uint16_t kUtf8 = 0x0800;

// UTF-8 names (flag bit 11, or Info-ZIP's Unicode Path field) reach the host
// in its ANSI code page: a character the code page lacks, or has only a
// look-alike for, becomes one '_', and only U+002F and U+005C separate.
TEST_F(EntryNames, ConvertsUtf8NamesToCodePage1252) {
  if (!UseCodePage(1252)) GTEST_SKIP() << "needs code page 1252";
  // A name that cannot be decoded keeps all its bytes, with no partial conversion; C0 AF must not
  // decode to a slash. A Unicode Path field counts only if it is version 1, holds valid UTF-8 and
  // its stored CRC-32 matches the header's name, and it is found behind other extra fields. The
  // high byte of `madeBy` is the host: 0x03 and 0x13 let unflagged UTF-8 be converted, 0x0A does
  // not. Literals are split before a letter such as b, which would otherwise extend the hex
  // escape.
  CheckNames(
      "utf8-1252.zip",
      {
          {"Latin-1 letters", "caf\xC3\xA9/\xC3\xBC.png", "caf\xE9\\", "\xFC.png", kUtf8},
          {"kanji the code page lacks", "\xE5\x86\x99\xE7\x9C\x9F/\xE5\xA4\x8F/\xE3\x81\x82.jpg",
           "__\\_\\", "_.jpg", kUtf8},
          {"a surrogate pair is one character", "\xF0\x9F\x98\x80.txt", std::nullopt, "_.txt",
           kUtf8},
          {"fullwidth solidus is no separator",
           "a\xEF\xBC\x8F"
           "b.txt",
           std::nullopt, "a_b.txt", kUtf8},
          {"division slash is no separator",
           "a\xE2\x88\x95"
           "b.txt",
           std::nullopt, "a_b.txt", kUtf8},
          {"yen sign is a letter here",
           "a\xC2\xA5"
           "b.txt",
           std::nullopt,
           "a\xA5"
           "b.txt",
           kUtf8},
          {"ASCII alone needs no conversion", "dir/plain.txt", "dir\\", "plain.txt", kUtf8},
          {"invalid UTF-8 stays raw bytes", "d\xC3\x28/x\xE9.txt", "d\xC3(\\", "x\xE9.txt", kUtf8},
          {"overlong slash stays raw bytes",
           "a\xC0\xAF"
           "b",
           std::nullopt,
           "a\xC0\xAF"
           "b",
           kUtf8},
          {"unflagged name stays raw bytes", "caf\xC3\xA9.txt", std::nullopt, "caf\xC3\xA9.txt"},
          {"unflagged UTF-8 from a Unix host", "caf\xC3\xA9/\xC3\xBC.png", "caf\xE9\\",
           "\xFC.png", 0, {}, 0x0315},
          {"unflagged UTF-8 from an OS X host", "\xC3\xBC.png", std::nullopt, "\xFC.png", 0, {},
           0x1314},
          {"unflagged UTF-8 from an NTFS host stays raw bytes", "caf\xC3\xA9.txt", std::nullopt,
           "caf\xC3\xA9.txt", 0, {}, 0x0A14},
          {"unflagged invalid UTF-8 from a Unix host stays raw bytes", "caf\xE9.txt",
           std::nullopt, "caf\xE9.txt", 0, {}, 0x031E},
          {"Unicode Path field matching the name", "caf\x82/x.txt", "caf\xE9\\", "x.txt", 0,
           UnicodePathExtra("caf\x82/x.txt", "caf\xC3\xA9/x.txt")},
          {"Unicode Path field for other bytes", "caf\x82/x.txt", "caf\x82\\", "x.txt", 0,
           UnicodePathExtra("cafe/x.txt", "caf\xC3\xA9/x.txt")},
          {"Unicode Path field of another version", "caf\x82.txt", std::nullopt, "caf\x82.txt", 0,
           UnicodePathExtra("caf\x82.txt", "caf\xC3\xA9.txt", 2)},
          {"Unicode Path field of invalid UTF-8", "caf\x82.txt", std::nullopt, "caf\x82.txt", 0,
           UnicodePathExtra("caf\x82.txt", "caf\xC3.txt")},
          {"Unicode Path field behind another extra", "\x81.txt", std::nullopt, "\xFC.txt", 0,
           Concat(ExtraField(0x5455, Bytes(5, 1)), UnicodePathExtra("\x81.txt", "\xC3\xBC.txt"))},
      });
}

TEST_F(EntryNames, ConvertsUtf8NamesToShiftJis) {
  if (!UseCodePage(932)) GTEST_SKIP() << "needs the Shift-JIS code page";
  // Splitting has to respect the converted text, where 0x5C may be a trail byte, and a yen sign
  // turned into 0x5C would add a false separator. Cuts are measured after conversion: 120 kana and
  // .txt make 244 bytes, the last 199 hold 4 for the extension and 195 for kana, and 195 is odd,
  // so 97 kana (194 bytes) stay. The decomposed name composes to 200 + 4 bytes and also ends with
  // 97.
  CheckNames("utf8-932.zip", {
      {"kanji and kana", "\xE5\x86\x99\xE7\x9C\x9F/\xE5\xA4\x8F/\xE3\x81\x82.jpg",
       "\x8E\xCA\x90\x5E\\\x89\xC4\\", "\x82\xA0.jpg", kUtf8},
      {"a trail byte 5C is no separator", "\xE8\xA1\xA8/\xE3\x82\xBD.txt", "\x95\x5C\\",
       "\x83\x5C.txt", kUtf8},
      {"Latin-1 letters the code page lacks", "caf\xC3\xA9/\xC3\xBC.png", "caf_\\", "_.png", kUtf8},
      {"yen sign never becomes a backslash", "a\xC2\xA5" "b.txt", std::nullopt, "a_b.txt", kUtf8},
      {"fullwidth solidus stays a character", "a\xEF\xBC\x8F" "b.txt", std::nullopt,
       "a\x81\x5E" "b.txt", kUtf8},
      {"a surrogate pair is one character", "\xF0\x9F\x98\x80.txt", std::nullopt, "_.txt", kUtf8},
      // 120 kana are 360 bytes of UTF-8 and 240 of Shift-JIS, the last 199 of
      // which would split one.
      {"cut after conversion on a character boundary", Times(120, "\xE3\x81\x82") + ".txt",
       std::nullopt, Times(97, "\x82\xA0") + ".txt", kUtf8},
      // 100 voiced kana written decomposed are 600 bytes of UTF-8, composed
      // 200 of Shift-JIS: the cut is measured on the composed name.
      {"cut after composition", Times(100, "\xE3\x81\x8B\xE3\x82\x99") + ".png", std::nullopt,
       Times(97, "\x82\xAA") + ".png", 0, {}, 0x0315},
  });
}

// The listing reads the central header's flag and extra field, GetFileInfo
// the local header's own.
TEST_F(EntryNames, EachHeaderNamesItsOwnEncoding) {
  if (!UseCodePage(1252)) GTEST_SKIP() << "needs code page 1252";
  Entry e = Stored("caf\x82.txt", ToBytes("x"));
  // Set on the central header alone. CheckNames always gives both headers the same field, so it
  // could not tell which one a reader used.
  e.centralExtra = UnicodePathExtra("caf\x82.txt", "caf\xC3\xA9.txt");
  Archive a;
  a.entries.push_back(e);
  // No positions are asked for: the single entry starts the archive, so position 0 reaches it
  // below.
  std::string archive = PutArchive("own-encoding.zip", a.Build());
  Listing l = List(archive);
  ASSERT_EQ(l.EntryCount(), 1u);
  EXPECT_EQ(Filename(l[0]), "caf\xE9.txt");
  fileInfo r{};
  ASSERT_EQ(Spi().GetFileInfo(archive.c_str(), 0, nullptr, 0, &r), SpiOk);
  // The local header has no Unicode Path field, so byte 0x82 stays as it is, while the listing
  // shows 0xE9 for the same entry.
  EXPECT_EQ(Filename(r), "caf\x82.txt");
}

}  // namespace
