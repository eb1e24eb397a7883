// How names without the UTF-8 flag are read under the settings, beside the
// single-byte readings of settings_test.cpp: the double-byte and Cyrillic
// code pages, UTF-8 by its number, and the system's ANSI and OEM code pages
// as their numbers. The W records decode from the code page named, the
// classic records convert from it to the ANSI code page ('_' for a
// character that page lacks), and the listing, GetFileInfo by position and
// by name agree. Names flagged UTF-8 read as UTF-8 whatever the setting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_copy.h"
#include "plugin_host.h"
#include "spi_checks.h"

namespace {

using namespace ziptest;

// One name as an MS-DOS host wrote it (so the automatic reading takes the
// code page), and what it reads as in the code page it was written in.
struct Written {
  std::string bytes;
  std::string text;  // UTF-8
};
const Written kCyrillic = {"\xcf\xf0\xe8\xe2\xe5\xf2.txt", "Привет.txt"};  // 1251
const Written kChinese = {"\xc4\xe3\xba\xc3.txt", "你好.txt"};             // 936
const Written kKorean = {"\xbe\xc8\xb3\xe7.txt", "안녕.txt"};                // 949
const Written kLatin = {"caf\xc3\xa9.txt", "café.txt"};                    // UTF-8
const Written kDos = {"\x82t\x82.txt", "été.txt"};                         // 437
const Written kFlagged = {"写真.png", "写真.png"};                         // flag bit 11

struct Fixture {
  std::string archive;
  std::vector<uint32_t> positions;
};

Fixture MakeArchive() {
  Archive a;
  for (const Written* w : {&kCyrillic, &kChinese, &kKorean, &kLatin, &kDos}) {
    a.entries.push_back(Stored(w->bytes, Bytes(3, 'x')));
  }
  Entry flagged = Stored(kFlagged.bytes, Bytes(3, 'y'));
  flagged.flags |= 0x0800;
  a.entries.push_back(flagged);
  a.entries.push_back(Stored("plain.txt", Bytes(3, 'z')));
  Fixture f;
  f.archive = PutArchive("name-modes.zip", a.Build(&f.positions));
  return f;
}

// A name in the ANSI code page as the classic records hold a converted one:
// character by character, '_' for each the code page lacks.
std::string InAnsi(const std::string& utf8) {
  std::wstring wide = Wide(utf8);
  std::string out;
  for (size_t i = 0; i < wide.size(); ++i) {
    int units = wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size() ? 2 : 1;
    char bytes[8];
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &wide[i], units, bytes, 8, nullptr,
                                &usedDefault);
    out += n <= 0 || usedDefault ? std::string("_") : std::string(bytes, n);
    i += units - 1;
  }
  return out;
}

// The W name of the entry at `position`, read from its local header.
std::string WideNameAt(const PluginCopy& plugin, const std::string& archive, uint32_t position) {
  fileInfoW record = {};
  auto describe = plugin.Export<GetFileInfoWFn>("GetFileInfoW");
  if (describe(Wide(archive).c_str(), position, nullptr, 0, &record) != SpiOk) return "(failed)";
  return Utf8(std::wstring(record.path) + record.filename);
}

void UseSetting(const PluginCopy& plugin, const std::string& value) {
  ASSERT_TRUE(WriteTextFile(plugin.IniBeside(), "[tolva]\r\nUnflaggedNames=" + value + "\r\n"));
}

TEST(NameModes, EachCodePageReadsTheNamesWrittenInIt) {
  PluginCopy plugin("name-modes");
  ASSERT_TRUE(plugin.Loaded());
  Fixture f = MakeArchive();
  struct Case {
    const char* setting;
    const Written* name;  // the entry read as its text under the setting
    size_t index;
  };
  const Case cases[] = {
      {"1251", &kCyrillic, 0}, {"936", &kChinese, 1}, {"949", &kKorean, 2},
      {"utf-8", &kLatin, 3},   {"65001", &kLatin, 3}, {"437", &kDos, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    UseSetting(plugin, c.setting);
    std::vector<std::string> wide = plugin.WideNames(f.archive);
    std::vector<std::string> classic = plugin.ClassicNames(f.archive);
    ASSERT_EQ(wide.size(), 7u);
    ASSERT_EQ(classic.size(), 7u);
    EXPECT_EQ(wide[c.index], c.name->text);
    EXPECT_EQ(classic[c.index], InAnsi(c.name->text));
    EXPECT_EQ(WideNameAt(plugin, f.archive, f.positions[c.index]), c.name->text);
    EXPECT_EQ(plugin.WideLookup(f.archive, c.name->text), SpiOk);
    EXPECT_EQ(plugin.ClassicLookup(f.archive, classic[c.index]), SpiOk);
    // Flagged UTF-8 and ASCII read alike under every setting.
    EXPECT_EQ(wide[5], kFlagged.text);
    EXPECT_EQ(classic[5], InAnsi(kFlagged.text));
    EXPECT_EQ(wide[6], "plain.txt");
  }
  UseSetting(plugin, "auto");
  SCOPED_TRACE("automatic: the names of an MS-DOS host are the code page's");
  EXPECT_EQ(plugin.ClassicNames(f.archive)[0], kCyrillic.bytes);
  EXPECT_NE(plugin.WideNames(f.archive)[0], kCyrillic.text);
  EXPECT_EQ(plugin.WideLookup(f.archive, kCyrillic.text), SpiOtherError);
}

TEST(NameModes, SystemCodePagesReadAsTheirNumbersAndAnsiKeepsTheClassicBytes) {
  PluginCopy plugin("name-modes-system");
  ASSERT_TRUE(plugin.Loaded());
  Fixture f = MakeArchive();
  auto read = [&](const std::string& setting) {
    UseSetting(plugin, setting);
    return std::make_pair(plugin.WideNames(f.archive), plugin.ClassicNames(f.archive));
  };
  auto oem = read("oem");
  auto oemNumber = read(std::to_string(GetOEMCP()));
  auto ansi = read("ansi");
  auto ansiNumber = read(std::to_string(GetACP()));
  auto automatic = read("auto");
  EXPECT_EQ(oem.first, oemNumber.first);
  EXPECT_EQ(oem.second, oemNumber.second);
  EXPECT_EQ(oem.first, automatic.first) << "names of an MS-DOS host: W from the OEM code page";
  EXPECT_EQ(ansi.first, ansiNumber.first);
  EXPECT_EQ(ansi.second, automatic.second) << "the classic records keep the bytes";
  SCOPED_TRACE("UTF-8: a name that is not UTF-8 reads as under the automatic reading");
  auto utf8 = read("utf-8");
  EXPECT_EQ(utf8.first[0], automatic.first[0]);
  EXPECT_EQ(utf8.second[0], automatic.second[0]);
  EXPECT_EQ(utf8.first[3], kLatin.text);
}

}  // namespace
