// The W exports: UTF-16 archive paths, fileInfoW records whose names are
// UTF-16 (UTF-8 names from UTF-8, all others from the OEM code page), and
// everything else as the classic twins do it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "spi_checks.h"

namespace {

using namespace spitest;
using namespace ziptest;

// Bit 11 of a ZIP entry's general-purpose flags, which declares its name to be UTF-8.
constexpr uint16_t kUtf8 = 0x0800;

// The W listing, its block checked: whole records, the last one all zero.
ListingW ListWholeW(const WString& archive, unsigned flag = 0) {
  ListingW l = spitest::ListW(archive, flag);
  // Only a successful call that stored a block is checked here. A failed listing goes back as it
  // is, so callers test result and the entry count before they index records.
  if (l.result == SpiOk && l.slot != nullptr && l.slot != Sentinel()) {
    EXPECT_EQ(l.blockBytes % sizeof(fileInfoW), 0u);
    EXPECT_TRUE(l.terminated);
  }
  return l;
}

std::u16string Times(size_t n, const std::u16string& s) {
  std::u16string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Makes a one-byte stored entry, since only its name matters. The extra field goes into both
// headers, and flags left at 0 make the name an OEM code page one.
Entry Named(const std::string& name, uint16_t flags = 0, Bytes extra = {}) {
  Entry e = Stored(name, ToBytes("x"));
  e.flags = flags;
  e.localExtra = e.centralExtra = extra;
  return e;
}

TEST(UnicodeExports, GivesTheInformationStringsInUtf16) {
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    char narrow[128];
    WCHAR wide[128];
    int n = Spi().GetPluginInfo(i, narrow, sizeof narrow);
    // Must stop the test on a mismatch: wide is uninitialised, and the next line reads it up to
    // its terminator.
    ASSERT_EQ(Spi().GetPluginInfoW(i, wide, 128), n);
    EXPECT_EQ(WString(wide), WString(narrow, narrow + n));
    // With room for 3 units, "00AM" becomes "00" and a zero in cut[2]. The 1 left in cut[3] shows
    // that nothing is written past the given length.
    WCHAR cut[4] = {1, 1, 1, 1};
    EXPECT_EQ(Spi().GetPluginInfoW(i, cut, 3), 2) << "buflen counts WCHARs";
    EXPECT_EQ(cut[2], 0);
    EXPECT_EQ(cut[3], 1);
  }
  WCHAR untouched[2] = {7, 7};
  // Index 4 is one past the last string, and a length of 0 has no room even for a terminator. Both
  // give 0 and leave the buffer alone.
  EXPECT_EQ(Spi().GetPluginInfoW(4, untouched, 2), 0);
  EXPECT_EQ(Spi().GetPluginInfoW(0, untouched, 0), 0);
  EXPECT_EQ(untouched[0], 7);
}

TEST(UnicodeExports, NamesComeInUtf16) {
  struct Case {
    const char* what;
    Entry entry;
    std::u16string path, filename;
  } cases[] = {
      {"kanji and kana", Named("\xE5\x86\x99\xE7\x9C\x9F/\xE5\xA4\x8F/\xE3\x81\x82.jpg", kUtf8),
       u"\u5199\u771F\\\u590F\\", u"\u3042.jpg"},
      {"a surrogate pair", Named("emoji/\xF0\x9F\x98\x80.txt", kUtf8), u"emoji\\",
       u"\U0001F600.txt"},
      {"look-alikes are no separators",
       Named("a\xEF\xBC\x8F"
             "b\xC2\xA5"
             "c\xE2\x88\x95"
             "d",
             kUtf8),
       u"", u"a\uFF0Fb\u00A5c\u2215d"},
      {"a Unicode Path field",
       Named("caf\x82.txt", 0, UnicodePathExtra("caf\x82.txt", "caf\xC3\xA9!.txt")), u"",
       u"caf\u00E9!.txt"},
      {"ASCII", Named("dir/sub\\plain.txt"), u"dir\\sub\\", u"plain.txt"},
      // 198 units, then a pair that would straddle the 199th: the cut falls before it.
      {"directory cut before a surrogate pair",
       Named(std::string(198, 'a') + "\xF0\x9F\x98\x80/f", kUtf8), std::u16string(198, u'a'), u"f"},
      {"file part cut after a surrogate pair",
       Named(
           "d/" +
               [] {
                 // 100 characters of two UTF-16 units each make 200 units. A cut at 199 would
                 // leave half a pair, so 99 whole characters, 198 units, are expected.
                 std::string s;
                 for (int i = 0; i < 100; ++i) s += "\xF0\x9F\x98\x80";
                 return s;
               }(),
           kUtf8),
       u"d\\", Times(99, u"\U0001F600")},
  };
  // All names share one archive, in table order, so record i and pos[i] belong to cases[i].
  Archive a;
  for (const Case& k : cases) a.entries.push_back(k.entry);
  std::vector<uint32_t> pos;
  Bytes bytes = a.Build(&pos);
  WString archive = PutArchiveW(u"names", u"names.zip", bytes);
  ListingW l = ListWholeW(archive);
  ASSERT_EQ(l.result, SpiOk);
  ASSERT_EQ(l.EntryCount(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_TRUE(PathW(l.records[i]) == W(cases[i].path));
    EXPECT_TRUE(FilenameW(l.records[i]) == W(cases[i].filename));
    // Zeroed first because the comparison below covers the whole record, including the units
    // behind each name's terminator.
    fileInfoW r{};
    ASSERT_EQ(Spi().GetFileInfoW(archive.c_str(), static_cast<PositionArg>(pos[i]), nullptr, 0, &r),
              SpiOk);
    EXPECT_EQ(std::memcmp(&r, &l.records[i], sizeof r), 0) << "GetFileInfoW agrees";
  }
}

TEST(UnicodeExports, UnflaggedNamesComeFromTheOemCodePage) {
  // Western systems' OEM page is 437; Japanese ones' is 932, where a trail
  // byte 0x5C is part of a character, not a separator.
  Archive a;
  // In page 437 byte 0x82 is U+00E9 and 0x81 is U+00FC. This entry is checked only in the 1252
  // branch, the next one only in the 932 branch.
  a.entries.push_back(Named("caf\x82/\x81.txt"));
  // In page 932 the pairs 95 5C and 83 5C are U+8868 and U+30BD. Splitting the raw bytes at 0x5C,
  // the backslash, would break both names apart.
  a.entries.push_back(Named("\x95\x5C/\x83\x5C.txt"));
  WString archive = PutArchiveW(u"oem", u"oem.zip", a.Build());
  bool tried = false;
  if (UseCodePage(1252)) {
    tried = true;
    ListingW l = ListWholeW(archive);
    ASSERT_EQ(l.EntryCount(), 2u);
    EXPECT_TRUE(PathW(l.records[0]) == W(u"caf\u00E9\\"));
    EXPECT_TRUE(FilenameW(l.records[0]) == W(u"\u00FC.txt"));
  }
  if (UseCodePage(932)) {
    tried = true;
    // The same archive is listed afresh, because the names depend on the code page in force during
    // the call.
    ListingW l = ListWholeW(archive);
    ASSERT_EQ(l.EntryCount(), 2u);
    EXPECT_TRUE(PathW(l.records[1]) == W(u"\u8868\\"));
    EXPECT_TRUE(FilenameW(l.records[1]) == W(u"\u30BD.txt"));
  }
  // Comes before GTEST_SKIP, which returns from the test at once.
  UseCodePage(1252);
  if (!tried) GTEST_SKIP() << "needs code page 1252 or 932";
}

TEST(UnicodeExports, ArchiveInAFolderTheCodePageCannotName) {
  // A folder named in Japanese, whatever the ANSI code page: only the W
  // exports can open it.
  Archive a;
  a.entries.push_back(Stored("a.txt", ToBytes("alpha")));
  a.entries.push_back(Deflated("dir/b.txt", Text(3000)));
  std::vector<uint32_t> pos;
  Bytes bytes = a.Build(&pos);
  WString archive = PutArchiveW(u"\u5199\u771F caf\u00E9", u"\u590F.zip", bytes);
  ListingW l = ListWholeW(archive);
  ASSERT_EQ(l.result, SpiOk);
  ASSERT_EQ(l.EntryCount(), 2u);
  EXPECT_EQ(uint64_t{l.records[1].position}, pos[1]);
  EXPECT_EQ(l.records[1].crc, a.entries[1].crc);

  // A preset non-null value tells a call that stores null from one that never touches the slot,
  // which matters for the failing calls below.
  HLOCAL slot = Sentinel();
  // With kFileToMemory the destination argument is not a path but the address of the handle that
  // receives the block, hence the cast.
  ASSERT_EQ(Spi().GetFileW(archive.c_str(), static_cast<PositionArg>(pos[1]),
                           reinterpret_cast<LPWSTR>(&slot), kFileToMemory, nullptr, 0),
            SpiOk);
  EXPECT_EQ(TakeBlock(slot), Text(3000));

  fileInfoW byName = {};
  // Flag 0x80 makes the name match without regard to case, so DIR/B.TXT finds dir/b.txt. The same
  // name with flag 0 finds nothing.
  ASSERT_EQ(Spi().GetFileInfoW(archive.c_str(), 0, W(u"DIR/B.TXT").c_str(), 0x80, &byName), SpiOk);
  EXPECT_EQ(std::memcmp(&byName, &l.records[1], sizeof byName), 0);
  EXPECT_EQ(Spi().GetFileInfoW(archive.c_str(), 0, W(u"DIR/B.TXT").c_str(), 0, &byName),
            SpiOtherError);

  // The archive has no prefix, so its first four bytes are the first entry's local header
  // signature.
  Bytes head(bytes.begin(), bytes.begin() + 4);
  EXPECT_EQ(Spi().IsSupportedW(archive.c_str(), head.data()), 1);

  WString missing = archive + W(u"\u00E9");
  slot = Sentinel();
  EXPECT_EQ(Spi().GetArchiveInfoW(missing.c_str(), 0, 0, &slot), SpiReadError);
  EXPECT_EQ(slot, nullptr);
  slot = Sentinel();
  EXPECT_EQ(Spi().GetFileW(missing.c_str(), 0, reinterpret_cast<LPWSTR>(&slot), kFileToMemory,
                           nullptr, 0),
            SpiReadError);
  EXPECT_EQ(slot, nullptr);
}

TEST(UnicodeExports, RecordsAgreeWithTheClassicOnesFieldForField) {
  // Same positions, sizes, dates, CRC-32 and method bytes at the layout's
  // offsets; only the names' encoding differs.
  Archive a;
  Entry dated = Deflated("dir/dated.txt", Text(900));
  dated.dosDate = DosDate(2031, 7, 4);
  dated.dosTime = DosTime(5, 6, 8);
  a.entries.push_back(dated);
  Entry odd = Stored("odd.bin", ToBytes("odd"));
  // Changed after the entry is built, so the header says 97 over plain stored data. That is enough
  // here, as the entry is only listed, never extracted.
  odd.method = 97;
  a.entries.push_back(odd);
  Bytes bytes = a.Build();
  Listing classic = List(PutArchive("twins.zip", bytes));
  ListingW wide = ListWholeW(PutArchiveW(u"twins", u"twins.zip", bytes));
  ASSERT_EQ(classic.EntryCount(), 2u);
  ASSERT_EQ(wide.EntryCount(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const auto* c = reinterpret_cast<const uint8_t*>(&classic.records[i]);
    const auto* w = reinterpret_cast<const uint8_t*>(&wide.records[i]);
    // Everything ahead of path is laid out alike in both records, so one comparison of raw bytes
    // covers it.
    EXPECT_EQ(std::memcmp(c, w, offsetof(fileInfo, path)), 0) << "method to timestamp";
    // The CRC-32 and the name parts at the offsets hosts' headers give, as
    // bytes: 424/224/24 and 824/424/24 in the 32-bit layouts, 440/240/40 and
    // 840/440/40 in the 64-bit ones.
    const bool wide64 = sizeof(void*) == 8;
    // Each name part holds 200 characters: 24 + 200 = 224 and 224 + 200 = 424 in bytes, but 24 +
    // 400 = 424 and 424 + 400 = 824 in UTF-16. The 64-bit layouts start from 40 instead.
    const size_t crcA = wide64 ? 440 : 424, crcW = wide64 ? 840 : 824;
    const size_t pathAt = wide64 ? 40 : 24, fileA = wide64 ? 240 : 224, fileW = wide64 ? 440 : 424;
    uint32_t crc = a.entries[i].crc;
    EXPECT_EQ(std::memcmp(c + crcA, &crc, 4), 0);
    EXPECT_EQ(std::memcmp(w + crcW, &crc, 4), 0);
    // For odd.bin rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    std::string file = a.entries[i].name.substr(a.entries[i].name.rfind('/') + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c + fileA)), file);
    // Runs one step past the name so that the terminating zero unit is checked too.
    for (size_t k = 0; k <= file.size(); ++k) {
      // Units are stored low byte first: 'o' is 6F 00 and reads back as 0x006F. Comparing them
      // with single bytes works because these names are ASCII.
      uint16_t unit = static_cast<uint16_t>(w[fileW + 2 * k] | w[fileW + 2 * k + 1] << 8);
      EXPECT_EQ(unit, k < file.size() ? static_cast<uint8_t>(file[k]) : 0) << k;
    }
    // Only the first entry has a directory; its slash is listed as a backslash.
    if (i == 0) EXPECT_EQ(std::string(reinterpret_cast<const char*>(c + pathAt)), "dir\\");
  }
}

}  // namespace
