// GetFileInfo and GetFileInfoW by name: which entry a name finds, with and
// without regard to case. Only names that differ in case alone match: no
// character is ignored, none equals two, and look-alikes stay apart.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "spi_checks.h"

namespace {

using namespace spitest;
using namespace ziptest;

constexpr uint16_t kUtf8 = 0x0800;
constexpr int kNone = -1;

// The name in `codePage` (CP_ACP: every character of the tables below is in
// the ANSI code page), as the system converts it.
std::string Encoded(const std::u16string& s, UINT codePage) {
  WString w = W(s);
  char bytes[1024];
  int n = WideCharToMultiByte(codePage, 0, w.c_str(), static_cast<int>(w.size()), bytes,
                              sizeof bytes, nullptr, nullptr);
  return std::string(bytes, n > 0 ? static_cast<size_t>(n) : 0);
}
std::string Utf8Of(const std::u16string& s) { return Encoded(s, CP_UTF8); }
std::string AnsiOf(const std::u16string& s) { return Encoded(s, CP_ACP); }

struct NameCase {
  std::vector<std::u16string> entries;  // in directory order
  std::u16string wanted;
  int ignoringCase;  // the entry found with flag bit 7, or kNone
  int exactly;       // the entry found without it
};

// Which entry a lookup found: the one whose local header the record points at.
int Found(int result, SpiRecordNumber position, const std::vector<uint32_t>& positions) {
  if (result == SpiOtherError) return kNone;
  EXPECT_EQ(result, SpiOk);
  for (size_t i = 0; i < positions.size(); ++i) {
    if (positions[i] == position) return static_cast<int>(i);
  }
  return -2;
}

Archive Named(const std::vector<std::string>& names, uint16_t flags) {
  Archive a;
  for (const std::string& name : names) {
    Entry e = Stored(name, ToBytes("x"));
    e.flags = flags;
    a.entries.push_back(e);
  }
  return a;
}

// Every case through both record kinds: code-page names asked for by the
// classic export, UTF-8 names by both exports.
void CheckNameCases(const std::vector<NameCase>& cases, const std::string& tag) {
  for (size_t k = 0; k < cases.size(); ++k) {
    const NameCase& c = cases[k];
    SCOPED_TRACE(tag + " case " + std::to_string(k) + ": " + Utf8Of(c.wanted));
    std::vector<std::string> ansi, utf8;
    for (const std::u16string& e : c.entries) {
      ansi.push_back(AnsiOf(e));
      utf8.push_back(Utf8Of(e));
    }
    std::vector<uint32_t> pos;
    std::string classic = PutArchive("lookup-" + tag + "-classic.zip", Named(ansi, 0).Build(&pos));
    std::vector<uint32_t> posUtf8;
    Bytes bytes = Named(utf8, kUtf8).Build(&posUtf8);
    std::string flagged = PutArchive("lookup-" + tag + "-utf8.zip", bytes);
    WString flaggedW =
        PutArchiveW(u"lookup", std::u16string(tag.begin(), tag.end()) + u"-utf8.zip", bytes);
    std::string wanted = AnsiOf(c.wanted);
    WString wantedW = W(c.wanted);
    for (unsigned flag : {0x80u, 0u}) {
      SCOPED_TRACE(flag);
      int expected = flag != 0 ? c.ignoringCase : c.exactly;
      fileInfo r{};
      int result = Spi().GetFileInfo(classic.c_str(), 0, wanted.c_str(), flag, &r);
      EXPECT_EQ(Found(result, r.position, pos), expected) << "classic names, classic record";
      r = fileInfo{};
      result = Spi().GetFileInfo(flagged.c_str(), 0, wanted.c_str(), flag, &r);
      EXPECT_EQ(Found(result, r.position, posUtf8), expected) << "UTF-8 names, classic record";
      fileInfoW rw{};
      result = Spi().GetFileInfoW(flaggedW.c_str(), 0, wantedW.c_str(), flag, &rw);
      EXPECT_EQ(Found(result, rw.position, posUtf8), expected) << "UTF-8 names, W record";
    }
  }
}

// The native world switches code pages per test; each test ends in 1252.
class LookupByName : public ::testing::Test {
 protected:
  void TearDown() override { UseCodePage(1252); }
};

TEST_F(LookupByName, MatchesOnlyCaseVariantsInCodePage1252) {
  if (!UseCodePage(1252)) GTEST_SKIP() << "not a code page 1252 world";
  CheckNameCases(
      {
          // A soft hyphen is a character of the name, never ignored.
          {{u"a\u00ADb.txt", u"ab.txt"}, u"ab.txt", 1, 1},
          {{u"a\u00ADb.txt", u"ab.txt"}, u"AB.TXT", 1, kNone},
          {{u"a\u00ADb.txt"}, u"A\u00ADB.TXT", 0, kNone},
          // Ligatures and thorn are one letter each, with a capital of their own.
          {{u"encyclop\u00E6dia"}, u"encyclopaedia", kNone, kNone},
          {{u"encyclop\u00E6dia"}, u"ENCYCLOP\u00C6DIA", 0, kNone},
          {{u"c\u0153ur"}, u"coeur", kNone, kNone},
          {{u"c\u0153ur"}, u"C\u0152UR", 0, kNone},
          {{u"\u00FEorn"}, u"thorn", kNone, kNone},
          {{u"\u00FEorn"}, u"\u00DEORN", 0, kNone},
          {{u"\u00E9t\u00E9"}, u"\u00C9T\u00C9", 0, kNone},
          {{u"\u00E9t\u00E9"}, u"ete", kNone, kNone},
          // 0x88 is a modifier circumflex, not '^'.
          {{u"a\u02C6b"}, u"a^b", kNone, kNone},
          {{u"a^b"}, u"A\u02C6B", kNone, kNone},
          // The first entry in directory order that matches.
          {{u"x.txt", u"X.TXT"}, u"X.txt", 0, kNone},
          {{u"x.txt", u"X.TXT"}, u"X.TXT", 0, 1},
          // Either separator.
          {{u"Dir\\Ab.txt"}, u"dir/aB.TXT", 0, kNone},
          {{u"Dir/Ab.txt"}, u"Dir/Ab.txt", 0, 0},
      },
      "1252");
}

TEST_F(LookupByName, MatchesOnlyCaseVariantsInCodePage932) {
  if (!UseCodePage(932)) GTEST_SKIP() << "not a code page 932 world";
  CheckNameCases(
      {
          // Long vowel marks, dashes and the repeat mark are characters of
          // their own.
          {{u"a\u30FC.txt"}, u"a\u2015.txt", kNone, kNone},
          {{u"a\u30FC.txt"}, u"a\uFF70.txt", kNone, kNone},
          {{u"a\u30FC.txt"}, u"A\u30FC.TXT", 0, kNone},
          {{u"\u65E5\u3005"}, u"\u65E5\u65E5", kNone, kNone},
          {{u"\u65E5\u65E5", u"\u65E5\u3005"}, u"\u65E5\u3005", 1, 1},
          // Full-width and half-width sound marks differ.
          {{u"\u30AB\u309B"}, u"\u30AB\uFF9E", kNone, kNone},
          // A squared unit is one character.
          {{u"1\u339C"}, u"1mm", kNone, kNone},
          {{u"1\u339C"}, u"1MM", kNone, kNone},
          // Full-width and Greek letters have capitals of their own.
          {{u"\uFF41.txt"}, u"\uFF21.TXT", 0, kNone},
          {{u"\uFF41.txt"}, u"a.txt", kNone, kNone},
          {{u"\u03B1\u03B2"}, u"\u0391\u0392", 0, kNone},
          // A double-byte character whose second byte is 0x5C, then a real
          // separator: the character stays whole.
          {{u"\u8868\\a.txt"}, u"\u8868/A.TXT", 0, kNone},
          {{u"\u2015\\b.txt"}, u"\u2015/b.txt", 0, 0},
          {{u"x.txt", u"X.TXT"}, u"X.txt", 0, kNone},
      },
      "932");
}

TEST_F(LookupByName, ComparesBytesThatDoNotConvertAsThemselves) {
  // Code-page names whose bytes name no character: equal only to the same
  // bytes, the letters around them still without regard to case.
  struct Row {
    unsigned codePage;
    std::string entry;
    std::string wanted;
    bool found;
  } rows[] = {
      {1252, "a\x81" "b", "A\x81" "B", true},
      {1252, "a\x81" "b", "a\x8D" "b", false},
      {932, "\x85\x40x", "\x85\x40X", true},
      {932, "\x85\x40x", "\x85\x41x", false},
      {932, "x\x88", "X\x88", true},
      {932, "x\x88", "X\x89", false},
  };
  for (const Row& row : rows) {
    if (!UseCodePage(row.codePage)) continue;
    SCOPED_TRACE(row.wanted);
    std::vector<uint32_t> pos;
    std::string archive = PutArchive("lookup-raw.zip", Named({"first", row.entry}, 0).Build(&pos));
    fileInfo r{};
    int result = Spi().GetFileInfo(archive.c_str(), 0, row.wanted.c_str(), 0x80, &r);
    EXPECT_EQ(Found(result, r.position, pos), row.found ? 1 : kNone);
  }
}

}  // namespace
