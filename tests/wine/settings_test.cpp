// The settings file as the exports see it: where it is looked for, what a
// damaged one means, that an edit is seen from the next call on and an
// unchanged file is not read again; and the __MACOSX folder left out of the
// listing and of lookup by name when the settings say so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_copy.h"
#include "plugin_host.h"
#include "spi_checks.h"

namespace {

using namespace ziptest;
using Names = std::vector<std::string>;

const char kHide[] = "[tolva]\r\nHideMacResourceForks=1\r\n";
const char kShow[] = "[tolva]\r\nHideMacResourceForks=0\r\n; listed again\r\n";

// An archive as macOS's archiver writes one: the file, and its AppleDouble
// twin under a top-level __MACOSX folder; and names that only look alike.
std::string MacArchive() {
  Archive a;
  a.entries = {Stored("photo.png", Bytes(10, 1)), Stored("__MACOSX/", {}),
               Stored("__MACOSX/._photo.png", Bytes(5, 2)),
               Stored("sub/__MACOSX/._inner.png", Bytes(5, 3)),
               Stored("__MACOSXY/notes.txt", Bytes(3, 4))};
  return PutArchive("settings-mac.zip", a.Build());
}

const Names kAll = {"photo.png", "__MACOSX\\", "__MACOSX\\._photo.png",
                    "sub\\__MACOSX\\._inner.png", "__MACOSXY\\notes.txt"};
const Names kWithoutForks = {"photo.png", "sub\\__MACOSX\\._inner.png", "__MACOSXY\\notes.txt"};

// Both record kinds list `expected`.
void ExpectListing(const PluginCopy& plugin, const std::string& archive, const Names& expected) {
  EXPECT_EQ(plugin.ClassicNames(archive), expected);
  EXPECT_EQ(plugin.WideNames(archive), expected);
}

TEST(Settings, MacResourceForksAreLeftOutOfListingAndLookupOnlyWhenAsked) {
  PluginCopy plugin("settings-forks");
  ASSERT_TRUE(plugin.Loaded());
  std::string archive = MacArchive();
  {
    SCOPED_TRACE("no settings file: the archive's own listing");
    ExpectListing(plugin, archive, kAll);
    EXPECT_EQ(plugin.ClassicLookup(archive, "__MACOSX/._photo.png"), SpiOk);
  }
  ASSERT_TRUE(WriteTextFile(plugin.IniBeside(), kHide));
  {
    SCOPED_TRACE("left out");
    ExpectListing(plugin, archive, kWithoutForks);
    for (const char* name : {"__MACOSX/._photo.png", "__MACOSX\\._photo.png", "__MACOSX/"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(plugin.ClassicLookup(archive, name), SpiOtherError);
      EXPECT_EQ(plugin.WideLookup(archive, name), SpiOtherError);
    }
    EXPECT_EQ(plugin.ClassicLookup(archive, "photo.png"), SpiOk);
    EXPECT_EQ(plugin.WideLookup(archive, "sub/__MACOSX/._inner.png"), SpiOk);
  }
  ASSERT_TRUE(WriteTextFile(plugin.IniBeside(), kShow));
  {
    SCOPED_TRACE("the file changed back: seen by the next call");
    ExpectListing(plugin, archive, kAll);
  }
}

TEST(Settings, FileBesideThePluginComesBeforeTheOneUnderAppData) {
  PluginCopy plugin("settings-places");
  ASSERT_TRUE(plugin.Loaded());
  std::string archive = MacArchive();
  ASSERT_TRUE(CreateDirectoryA((plugin.AppData() + "\\tolva").c_str(), nullptr));
  ASSERT_TRUE(WriteTextFile(plugin.IniUnderAppData(), kHide));
  {
    SCOPED_TRACE("under %APPDATA% only");
    ExpectListing(plugin, archive, kWithoutForks);
  }
  ASSERT_TRUE(WriteTextFile(plugin.IniBeside(), kShow));
  {
    SCOPED_TRACE("beside the plug-in too: that one holds");
    ExpectListing(plugin, archive, kAll);
  }
  ASSERT_TRUE(DeleteFileA(plugin.IniBeside().c_str()));
  {
    SCOPED_TRACE("beside the plug-in removed");
    ExpectListing(plugin, archive, kWithoutForks);
  }
}

TEST(Settings, DamagedFileMeansTheDefaultsAndAWellFormedOneIsRead) {
  PluginCopy plugin("settings-damaged");
  ASSERT_TRUE(plugin.Loaded());
  std::string archive = MacArchive();
  const std::string hide = "HideMacResourceForks=1\r\n";
  struct Case {
    const char* what;
    std::string text;
    bool read;  // false: damaged, the defaults hold
  };
  const Case cases[] = {
      {"plain", "[tolva]\r\n" + hide, true},
      {"byte order mark, LF, comments, spaces, case",
       "\xEF\xBB\xBF; mine\n# too\n[Tolva]\n  hidemacresourceforks = 1  \n", true},
      {"other sections and keys of later versions", "[other]\nx\n[tolva]\nFuture=2\n" + hide, true},
      {"a code page the system has", "[tolva]\nUnflaggedNames=1251\n" + hide, true},
      {"UTF-8 by its number", "[tolva]\nUnflaggedNames=65001\n" + hide, true},
      {"no section", hide, false},
      {"a line that is no setting", "[tolva]\n" + hide + "garbage\n", false},
      {"a switch that is neither 0 nor 1", "[tolva]\nHideMacResourceForks=yes\n", false},
      {"a code page the system lacks", "[tolva]\nUnflaggedNames=12345\n" + hide, false},
      {"UTF-16, which no name is in", "[tolva]\nUnflaggedNames=1200\n" + hide, false},
      {"a word no policy has", "[tolva]\nUnflaggedNames=latin\n" + hide, false},
      {"a zero byte", std::string("[tolva]\n") + hide + std::string(1, '\0'), false},
      {"an unclosed section", "[tolva\n" + hide, false},
      {"longer than a settings file can be", "[tolva]\n" + hide + std::string(70000, ';'), false},
      {"the same after a good one", "[tolva]\n" + hide, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteTextFile(plugin.IniBeside(), c.text));
    ExpectListing(plugin, archive, c.read ? kWithoutForks : kAll);
  }
  ASSERT_TRUE(WriteTextFile(plugin.IniBeside(), std::string()));
  SCOPED_TRACE("an empty file: the defaults");
  ExpectListing(plugin, archive, kAll);
}

TEST(Settings, UnchangedFileIsNotReadAgain) {
  PluginCopy plugin("settings-once");
  ASSERT_TRUE(plugin.Loaded());
  std::string archive = MacArchive();
  ASSERT_TRUE(WriteTextFile(plugin.IniBeside(), kHide));
  ExpectListing(plugin, archive, kWithoutForks);
  // Held open with no sharing, the file cannot be read; its time and size
  // can still be asked, and they say it has not changed.
  HANDLE held = CreateFileA(plugin.IniBeside().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_EQ(CreateFileA(plugin.IniBeside().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
            INVALID_HANDLE_VALUE)
      << "the file can still be opened: the test shows nothing";
  {
    SCOPED_TRACE("held: the last reading answers");
    ExpectListing(plugin, archive, kWithoutForks);
  }
  CloseHandle(held);
  ASSERT_TRUE(WriteTextFile(plugin.IniBeside(), kShow));
  SCOPED_TRACE("changed: read again");
  ExpectListing(plugin, archive, kAll);
}

// Unflagged names read as the settings say: the W records decode them from
// that code page, the classic ones convert them into the ANSI one (keeping
// the bytes where the two are the same page); flagged names stay UTF-8.
TEST(Settings, UnflaggedNamesAreReadInTheChosenEncodingInBothRecords) {
  PluginCopy plugin("settings-names");
  ASSERT_TRUE(plugin.Loaded());
  Archive a;
  Entry oem = Stored("caf\x82.txt", Bytes(1, 1));           // 'e' acute in code page 437
  Entry ansi = Stored("na\xEFve.txt", Bytes(1, 2));          // 'i' diaeresis in 1252
  Entry utf8 = Stored("Cafe\xCC\x81.png", Bytes(1, 3));     // decomposed, from MS-DOS
  Entry flagged = Stored("\xC3\xBC.txt", Bytes(1, 4));
  flagged.flags |= 0x0800;
  a.entries = {oem, ansi, utf8, flagged};
  std::string archive = PutArchive("settings-names.zip", a.Build());
  const bool western = GetACP() == 1252;
  struct Case {
    const char* setting;
    Names wide;       // UTF-8 of the W records
    Names classic;    // the classic records' bytes
  };
  const std::string u = "\xC3\xBC.txt";
  const Case cases[] = {
      // Through code page 437; '∩' (EF) is in code page 932, '╠' (CC) in neither.
      {"437", {"caf\xC3\xA9.txt", "na\xE2\x88\xA9ve.txt", "Cafe\xE2\x95\xA0\xC3\xBC.png", u},
       {western ? "caf\xE9.txt" : "caf_.txt", western ? "na_ve.txt" : "na\x81\xBFve.txt",
        western ? "Cafe_\xFC.png" : "Cafe__.png", western ? "\xFC.txt" : "_.txt"}},
      // UTF-8 where the bytes are UTF-8; the others from the OEM code page,
      // which in 932 reads 82 before '.' as a lone lead byte and EF 76 as a
      // pair it leaves unassigned.
      {"utf-8",
       {western ? "caf\xC3\xA9.txt" : "caf_.txt", western ? "na\xE2\x88\xA9ve.txt" : "na_e.txt",
        "Caf\xC3\xA9.png", u},
       {"caf\x82.txt", "na\xEFve.txt", western ? "Caf\xE9.png" : "Caf_.png",
        western ? "\xFC.txt" : "_.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    ASSERT_TRUE(WriteTextFile(plugin.IniBeside(), std::string("[tolva]\nUnflaggedNames=") +
                                                      c.setting + "\n"));
    EXPECT_EQ(plugin.WideNames(archive), c.wide);
    EXPECT_EQ(plugin.ClassicNames(archive), c.classic);
  }
  if (western) {
    SCOPED_TRACE("ansi, in code page 1252");
    ASSERT_TRUE(WriteTextFile(plugin.IniBeside(), "[tolva]\nUnflaggedNames=ansi\n"));
    EXPECT_EQ(plugin.WideNames(archive),
              Names({"caf\xE2\x80\x9A.txt", "na\xC3\xAFve.txt", "Cafe\xC3\x8C\xC2\x81.png", u}));
    EXPECT_EQ(plugin.ClassicNames(archive),
              Names({"caf\x82.txt", "na\xEFve.txt", "Cafe\xCC\x81.png", "\xFC.txt"}));
  }
}

}  // namespace
