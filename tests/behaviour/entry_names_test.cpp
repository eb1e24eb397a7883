// Names as people's machines write them, through every way a host reads
// them: a table of names (kana with voiced marks decomposed as macOS writes
// them, kanji, accents decomposed and composed, Greek, an emoji, ASCII, and
// code-page bytes: stray lead bytes, a Shift-JIS trail byte 0x5C, code page
// 437) times how they are written (flag bit 11, unflagged from Unix, OS X,
// MS-DOS or NTFS hosts, a Unicode Path field), in both code pages, through
// the listing, GetFileInfo by position and GetFileInfo by name, in both
// record kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "spi_checks.h"

namespace {

using namespace spitest;
using namespace ziptest;

struct NameSample {
  const char* what;
  std::string bytes;  // as the headers hold it
  std::string utf8;   // what a Unicode Path field says; empty: the bytes are that UTF-8
  // Read as UTF-8 (composed), with backslashes between the parts:
  std::u16string wide;
  std::string in1252, in932;
  // Read from the code page: the W records' name from OEM page 437 and 932
  // (empty: not pinned, since the bytes are UTF-8 that no one reads so).
  std::u16string oem437, oem932;
};

const NameSample kSamples[] = {
    {"kana with voiced marks, decomposed",
     "\xE5\x86\x99\xE7\x9C\x9F/\xE3\x81\x8B\xE3\x82\x99\xE3\x81\x9D\xE3\x82\x99\xE3\x81\x86"
     "1.png",
     {}, u"\u5199\u771F\\\u304C\u305E\u30461.png", "__\\___1.png",
     "\x8E\xCA\x90^\\\x82\xAA\x82\xBC\x82\xA4"
     "1.png",
     u"\u03C3\u00E5\u00D6\u03C4\u00A3\u0192\\\u03C0\u00FC\u00EF\u03C0\u00E9\u00D6\u03C0\u00FC"
     u"\u00A5\u03C0\u00E9\u00D6\u03C0\u00FC\u00E51.png",
     {}},
    {"kana with voiced marks, composed",
     "\xE5\x86\x99\xE7\x9C\x9F/\xE3\x81\x8C\xE3\x81\x9E\xE3\x81\x86"
     "2.png",
     {}, u"\u5199\u771F\\\u304C\u305E\u30462.png", "__\\___2.png",
     "\x8E\xCA\x90^\\\x82\xAA\x82\xBC\x82\xA4"
     "2.png",
     u"\u03C3\u00E5\u00D6\u03C4\u00A3\u0192\\\u03C0\u00FC\u00EE\u03C0\u00FC\u20A7\u03C0\u00FC"
     u"\u00E52.png",
     {}},
    {"kanji",
     "\xE5\xA4\x8F/\xE8\x8A\xB1\xE7\x81\xAB"
     "3.jpg",
     {}, u"\u590F\\\u82B1\u706B3.jpg", "_\\__3.jpg",
     "\x89\xC4\\\x89\xD4\x89\xCE"
     "3.jpg",
     u"\u03C3\u00F1\u00C5\\\u03A6\u00E8\u2592\u03C4\u00FC\u00BD3.jpg", {}},
    {"Latin with accents, decomposed",
     "Cafe\xCC\x81/re\xCC\x81sume\xCC\x81"
     "4.txt",
     {}, u"Caf\u00E9\\r\u00E9sum\u00E94.txt",
     "Caf\xE9\\r\xE9sum\xE9"
     "4.txt",
     "Caf_\\r_sum_4.txt", u"Cafe\u2560\u00FC\\re\u2560\u00FCsume\u2560\u00FC4.txt", {}},
    {"Latin with accents, composed",
     "Caf\xC3\xA9/r\xC3\xA9sum\xC3\xA9"
     "5.txt",
     {}, u"Caf\u00E9\\r\u00E9sum\u00E95.txt",
     "Caf\xE9\\r\xE9sum\xE9"
     "5.txt",
     "Caf_\\r_sum_5.txt", u"Caf\u251C\u2310\\r\u251C\u2310sum\u251C\u23105.txt", {}},
    {"Greek",
     "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1"
     "6.txt",
     {}, u"\u03A9\u03BC\u03AD\u03B3\u03B16.txt", "_____6.txt",
     "\x83\xB6\x83\xCA_\x83\xC1\x83\xBF"
     "6.txt",
     u"\u256C\u2310\u256C\u255D\u256C\u00A1\u256C\u2502\u256C\u25926.txt", {}},
    {"an emoji, a surrogate pair", "\xF0\x9F\x98\x80/smile7.png", {}, u"\U0001F600\\smile7.png",
     "_\\smile7.png", "_\\smile7.png", u"\u2261\u0192\u00FF\u00C7\\smile7.png", {}},
    {"ASCII", "dir/plain8.txt", {}, u"dir\\plain8.txt", "dir\\plain8.txt", "dir\\plain8.txt",
     u"dir\\plain8.txt", u"dir\\plain8.txt"},
    {"a stray lead byte before .png", "\x89\xE6\x91.png",
     "\xE7\x94\xBB"
     "9.png",
     u"\u753B9.png", "_9.png",
     "\x89\xE6"
     "9.png",
     u"\u00EB\u00B5\u00E6.png", u"\u753B_.png"},
    {"a stray lead byte before a slash", "\x91/\x89\xE6.png",
     "\xE5\x8D\x81/\xE7\x94\xBB"
     "10.png",
     u"\u5341\\\u753B10.png", "_\\_10.png",
     "\x8F\\\\\x89\xE6"
     "10.png",
     u"\u00E6\\\u00EB\u00B5.png", u"_\\\u753B.png"},
    {"Shift-JIS with trail byte 5C", "\x95\\/\x83\\.txt",
     "\xE8\xA1\xA8/\xE3\x82\xBD"
     "11.txt",
     u"\u8868\\\u30BD11.txt", "_\\_11.txt", "\x95\\\\\x83\\11.txt", u"\u00F2\\\\\u00E2\\.txt",
     u"\u8868\\\u30BD.txt"},
    {"code page 437 e acute", "caf\x82.txt",
     "caf\xC3\xA9"
     "12.txt",
     u"caf\u00E912.txt",
     "caf\xE9"
     "12.txt",
     "caf_12.txt", u"caf\u00E9.txt", u"caf_.txt"},
};

enum class Writing { Flagged, Unix, OsX, Dos, Ntfs, UnicodePath };

struct WritingCase {
  Writing writing;
  const char* folder;  // each writing's entries in a folder of their own
};
const WritingCase kWritings[] = {
    {Writing::Flagged, "flag/"}, {Writing::Unix, "unix/"}, {Writing::OsX, "osx/"},
    {Writing::Dos, "dos/"},      {Writing::Ntfs, "ntfs/"}, {Writing::UnicodePath, "upath/"},
};

bool BytesAreUtf8(const NameSample& s) { return s.utf8.empty(); }

// Whether the name is to be read as UTF-8 when written so.
bool ReadAsUtf8(const NameSample& s, Writing w) {
  switch (w) {
    case Writing::Flagged:
    case Writing::Unix:
    case Writing::OsX:
      return BytesAreUtf8(s);
    case Writing::UnicodePath:
      return true;
    case Writing::Dos:
    case Writing::Ntfs:
      return false;
  }
  return false;
}

Entry Written(const NameSample& s, const WritingCase& w) {
  std::string name = w.folder + s.bytes;
  Entry e = Stored(name, ToBytes("x"));
  switch (w.writing) {
    case Writing::Flagged:
      e.flags = 0x0800;
      break;
    case Writing::Unix:
      e.madeBy = 0x0315;  // 3.21 from Unix, as Archive Utility and Info-ZIP write it
      break;
    case Writing::OsX:
      e.madeBy = 0x131E;
      break;
    case Writing::Dos:
      e.madeBy = 0x0014;
      break;
    case Writing::Ntfs:
      e.madeBy = 0x0A14;
      break;
    case Writing::UnicodePath:
      e.localExtra = e.centralExtra =
          UnicodePathExtra(name, w.folder + (s.utf8.empty() ? s.bytes : s.utf8));
      break;
  }
  return e;
}

std::string Backslashed(std::string s) {
  for (char& c : s) {
    if (c == '/') c = '\\';
  }
  return s;
}

std::string Joined(const fileInfo& r) { return Path(r) + Filename(r); }
std::u16string Joined(const fileInfoW& r) {
  WString w = PathW(r) + FilenameW(r);
  return std::u16string(w.begin(), w.end());
}
std::u16string Folder(const WritingCase& w) {
  std::string f = Backslashed(w.folder);
  return std::u16string(f.begin(), f.end());
}

// The name as a person writes it, in UTF-16 as it stands in the archive
// (not composed), with slashes.
WString AsWritten(const NameSample& s, const WritingCase& w) {
  std::string utf8 = (w.folder != nullptr ? w.folder : "") + (s.utf8.empty() ? s.bytes : s.utf8);
  WString out;
  for (size_t i = 0; i < utf8.size();) {
    auto b = static_cast<uint8_t>(utf8[i]);
    size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) c = c << 6 | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    if (c >= 0x10000) {
      out += static_cast<WCHAR>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<WCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<WCHAR>(c);
    }
    i += n;
  }
  return out;
}

void CheckClassic(const std::string& archive, const Listing& l, size_t i,
                  const std::vector<uint32_t>& pos, const std::string& expected,
                  const std::string& typed = {}) {
  SCOPED_TRACE("classic records");
  EXPECT_EQ(Joined(l[i]), expected) << "listing";
  fileInfo r{};
  ASSERT_EQ(Spi().GetFileInfo(archive.c_str(), static_cast<PositionArg>(pos[i]), nullptr, 0, &r),
            SpiOk);
  EXPECT_EQ(std::memcmp(&r, &l[i], sizeof r), 0) << "GetFileInfo by position: " << Joined(r);
  fileInfo named{};
  ASSERT_EQ(Spi().GetFileInfo(archive.c_str(), 0, Joined(l[i]).c_str(), 0, &named), SpiOk);
  EXPECT_EQ(std::memcmp(&named, &l[i], sizeof named), 0) << "GetFileInfo by name";
  if (typed.empty()) return;
  // With slashes, as the name stands in the archive: a slash after a lone
  // lead byte separates here too.
  fileInfo slashed{};
  ASSERT_EQ(Spi().GetFileInfo(archive.c_str(), 0, typed.c_str(), 0, &slashed), SpiOk) << typed;
  EXPECT_EQ(std::memcmp(&slashed, &l[i], sizeof slashed), 0)
      << "GetFileInfo by the name as written";
}

void CheckWide(const WString& archive, const ListingW& l, size_t i,
               const std::vector<uint32_t>& pos, const std::optional<std::u16string>& expected,
               const WString& asWritten) {
  SCOPED_TRACE("W records");
  if (expected) EXPECT_TRUE(Joined(l.records[i]) == *expected) << "listing";
  fileInfoW r{};
  ASSERT_EQ(Spi().GetFileInfoW(archive.c_str(), static_cast<PositionArg>(pos[i]), nullptr, 0, &r),
            SpiOk);
  EXPECT_EQ(std::memcmp(&r, &l.records[i], sizeof r), 0) << "GetFileInfoW by position";
  fileInfoW named{};
  WString listed = W(Joined(l.records[i]));
  ASSERT_EQ(Spi().GetFileInfoW(archive.c_str(), 0, listed.c_str(), 0, &named), SpiOk);
  EXPECT_EQ(std::memcmp(&named, &l.records[i], sizeof named), 0) << "GetFileInfoW by name";
  if (asWritten.empty()) return;
  fileInfoW typed{};
  ASSERT_EQ(Spi().GetFileInfoW(archive.c_str(), 0, asWritten.c_str(), 0, &typed), SpiOk)
      << "by the name as written, composed";
  EXPECT_EQ(std::memcmp(&typed, &l.records[i], sizeof typed), 0) << "GetFileInfoW as written";
}

void CheckCodePage(unsigned codePage) {
  Archive a;
  for (const WritingCase& w : kWritings) {
    for (const NameSample& s : kSamples) a.entries.push_back(Written(s, w));
  }
  std::vector<uint32_t> pos;
  Bytes bytes = a.Build(&pos);
  std::string archive = PutArchive("names-" + std::to_string(codePage) + ".zip", bytes);
  WString wideArchive = PutArchiveW(u"names", u"names.zip", bytes);
  Listing l = List(archive);
  ListingW lw = ListW(wideArchive);
  ASSERT_EQ(l.result, SpiOk);
  ASSERT_EQ(lw.result, SpiOk);
  ASSERT_EQ(l.EntryCount(), a.entries.size());
  ASSERT_EQ(lw.EntryCount(), a.entries.size());
  size_t i = 0;
  for (const WritingCase& w : kWritings) {
    for (const NameSample& s : kSamples) {
      SCOPED_TRACE(std::string(w.folder) + " " + s.what);
      std::string folder = Backslashed(w.folder);
      if (ReadAsUtf8(s, w.writing)) {
        CheckClassic(archive, l, i, pos, folder + (codePage == 932 ? s.in932 : s.in1252));
        CheckWide(wideArchive, lw, i, pos, Folder(w) + s.wide, AsWritten(s, w));
      } else {
        CheckClassic(archive, l, i, pos, folder + Backslashed(s.bytes), w.folder + s.bytes);
        const std::u16string& oem = codePage == 932 ? s.oem932 : s.oem437;
        std::optional<std::u16string> expected;
        if (!oem.empty()) expected = Folder(w) + oem;
        CheckWide(wideArchive, lw, i, pos, expected, {});
      }
      ++i;
    }
  }
}

TEST(NamesAsWritten, EachNameReadOneWayInEveryRecordInCodePage1252) {
  if (!UseCodePage(1252)) GTEST_SKIP() << "needs code page 1252";
  CheckCodePage(1252);
}

TEST(NamesAsWritten, EachNameReadOneWayInEveryRecordInCodePage932) {
  if (!UseCodePage(932)) GTEST_SKIP() << "needs the Shift-JIS code page";
  CheckCodePage(932);
  UseCodePage(1252);
}

// An archive as macOS's Archive Utility writes it: "version made by" 3.21
// from Unix, no flag bit 11 and no Unicode Path field, names decomposed,
// every file streamed (flag bit 3, its CRC-32 and sizes in a data
// descriptor), and a __MACOSX/ tree of AppleDouble files beside the pictures.
Archive ArchiveUtilityStyle() {
  const std::string shashin = "\xE5\x86\x99\xE7\x9C\x9F/";  // 写真/
  const std::string gazou =  // が ぞ う, each voiced mark apart
      "\xE3\x81\x8B\xE3\x82\x99\xE3\x81\x9D\xE3\x82\x99\xE3\x81\x86.png";
  const std::string cafe = "Cafe\xCC\x81.jpg";
  Bytes appleDouble = Concat(Bytes{0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00},
                             ToBytes("Mac OS X        "));
  appleDouble.resize(82, 0);
  Archive a;
  auto add = [&](const std::string& name, const Bytes& data, bool directory) {
    Entry e = directory ? Stored(name, {}) : Streamed(Deflated(name, data));
    e.madeBy = 0x0315;
    a.entries.push_back(e);
  };
  add(shashin, {}, true);
  add(shashin + gazou, Text(2000), false);
  add(cafe, Text(700), false);
  add("__MACOSX/", {}, true);
  add("__MACOSX/" + shashin, {}, true);
  add("__MACOSX/" + shashin + "._" + gazou, appleDouble, false);
  add("__MACOSX/._" + cafe, appleDouble, false);
  return a;
}

struct ListedName {
  std::u16string wide;
  std::string in1252, in932;
};

const ListedName kArchiveUtilityNames[] = {
    {u"\u5199\u771F\\", "__\\", "\x8E\xCA\x90^\\"},
    {u"\u5199\u771F\\\u304C\u305E\u3046.png", "__\\___.png",
     "\x8E\xCA\x90^\\\x82\xAA\x82\xBC\x82\xA4.png"},
    {u"Caf\u00E9.jpg", "Caf\xE9.jpg", "Caf_.jpg"},
    {u"__MACOSX\\", "__MACOSX\\", "__MACOSX\\"},
    {u"__MACOSX\\\u5199\u771F\\", "__MACOSX\\__\\", "__MACOSX\\\x8E\xCA\x90^\\"},
    {u"__MACOSX\\\u5199\u771F\\._\u304C\u305E\u3046.png", "__MACOSX\\__\\.____.png",
     "__MACOSX\\\x8E\xCA\x90^\\._\x82\xAA\x82\xBC\x82\xA4.png"},
    {u"__MACOSX\\._Caf\u00E9.jpg", "__MACOSX\\._Caf\xE9.jpg", "__MACOSX\\._Caf_.jpg"},
};

void CheckArchiveUtilityStyle(unsigned codePage) {
  Archive a = ArchiveUtilityStyle();
  std::vector<uint32_t> pos;
  Bytes bytes = a.Build(&pos);
  std::string archive = PutArchive("mac-" + std::to_string(codePage) + ".zip", bytes);
  WString wideArchive = PutArchiveW(u"mac", u"\u5199\u771F.zip", bytes);
  Listing l = List(archive);
  ListingW lw = ListW(wideArchive);
  ASSERT_EQ(l.EntryCount(), std::size(kArchiveUtilityNames));
  ASSERT_EQ(lw.EntryCount(), std::size(kArchiveUtilityNames));
  for (size_t i = 0; i < std::size(kArchiveUtilityNames); ++i) {
    const ListedName& n = kArchiveUtilityNames[i];
    SCOPED_TRACE(a.entries[i].name);
    EXPECT_EQ(l[i].crc, a.entries[i].crc);
    EXPECT_EQ(uint64_t{l[i].filesize}, a.entries[i].uncompressedSize);
    // By position the sizes and CRC-32 come from the central header, and so
    // does the host that says how the name is read: all three ways agree.
    CheckClassic(archive, l, i, pos, codePage == 932 ? n.in932 : n.in1252);
    CheckWide(wideArchive, lw, i, pos, n.wide, AsWritten({"", a.entries[i].name}, {}));
  }
  // The picture's data, by the position the listing gave.
  Extraction e = Extract(archive, static_cast<PositionArg>(l[1].position));
  ASSERT_EQ(e.result, SpiOk);
  EXPECT_EQ(e.data, Text(2000));
}

TEST(NamesAsWritten, ArchiveUtilityStyleArchiveInCodePage1252) {
  if (!UseCodePage(1252)) GTEST_SKIP() << "needs code page 1252";
  CheckArchiveUtilityStyle(1252);
}

TEST(NamesAsWritten, ArchiveUtilityStyleArchiveInCodePage932) {
  if (!UseCodePage(932)) GTEST_SKIP() << "needs the Shift-JIS code page";
  CheckArchiveUtilityStyle(932);
  UseCodePage(1252);
}

}  // namespace
