// GetFile's output to a folder: each entry written under its record's file
// name with its DOS time, from the archive file and from its image in
// memory, through the classic and the W export; names that cannot be a
// file's refused; and no file, not even a partial one, left behind by any
// failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "guarded_image.h"
#include "spi_checks.h"

namespace {

using namespace spitest;
using namespace ziptest;

constexpr unsigned kFileToFolder = 0;
constexpr unsigned kMemoryToFolder = 1;

WString Ascii(const std::string& s) { return WString(s.begin(), s.end()); }

int g_progressCalls = 0;
int g_stopOnCall = 0;
int SPI_API CountProgress(int, int, CallbackData) {
  return ++g_progressCalls == g_stopOnCall ? 1 : 0;
}

// One GetFile to `folder`: from the archive file at `position`, or with
// `image`, from the image's bytes at `position` to its end.
struct Request {
  std::string archive;
  const GuardedImage* image = nullptr;
  uint64_t position = 0;
  bool wide = false;
  unsigned flag = 0;  // beside the input kind
  ProgressCallback progress = nullptr;
};

int ToFolder(const Request& r, const std::string& folder) {
  unsigned flag = r.flag | (r.image != nullptr ? kMemoryToFolder : kFileToFolder);
  WString wideFolder = Ascii(folder);
  SpiLongPtr len = static_cast<SpiLongPtr>(r.position);
  if (r.image != nullptr) {
    size_t at = static_cast<size_t>(r.position);
    len = static_cast<SpiLongPtr>(r.image->Size() - at);
    return r.wide ? Spi().GetFileW(r.image->AtW(at), len, &wideFolder[0], flag, r.progress, 0)
                  : Spi().GetFile(r.image->At(at), len,
                                  reinterpret_cast<HLOCAL*>(const_cast<char*>(folder.c_str())),
                                  flag, r.progress, 0);
  }
  WString wideArchive = Ascii(r.archive);
  return r.wide ? Spi().GetFileW(wideArchive.c_str(), len, &wideFolder[0], flag, r.progress, 0)
                : Spi().GetFile(r.archive.c_str(), len,
                                reinterpret_cast<HLOCAL*>(const_cast<char*>(folder.c_str())),
                                flag, r.progress, 0);
}

Bytes ReadBack(const std::string& folder, const std::string& name) {
  Bytes bytes;
  EXPECT_TRUE(ReadWhole(InFolder(folder, name), &bytes)) << name;
  return bytes;
}

using Names = std::vector<std::string>;

class FolderOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = MakeFolder("out-" + std::to_string(++folders_));
    g_progressCalls = 0;
    g_stopOnCall = 0;
  }
  void TearDown() override { RemoveFolder(folder_); }

  // Every way a host asks: file or memory input, classic or W export.
  template <class Check>
  void EachWay(const Bytes& archive, uint64_t position, Check check) {
    std::string file = PutArchive("folder-source.zip", archive);
    GuardedImage image(archive);
    for (bool memory : {false, true}) {
      for (bool wide : {false, true}) {
        SCOPED_TRACE(std::string(memory ? "from memory" : "from the file") +
                     (wide ? ", W" : ", classic"));
        Request r;
        r.archive = file;
        r.image = memory ? &image : nullptr;
        r.position = position;
        r.wide = wide;
        check(r);
        RemoveFolder(folder_);
        folder_ = MakeFolder("out-" + std::to_string(++folders_));
      }
    }
  }

  std::string folder_;
  static int folders_;
};
int FolderOutput::folders_ = 0;

TEST_F(FolderOutput, WritesTheEntryUnderItsFileNameWithItsTime) {
  Bytes text = Text(100000);
  Entry stored = Stored("deep/er/stored.txt", ToBytes("stored bytes"));
  stored.dosDate = DosDate(2024, 3, 1);
  stored.dosTime = DosTime(12, 34, 56);
  Entry deflated = Deflated("deflated.txt", text);
  deflated.dosDate = DosDate(1999, 12, 31);
  deflated.dosTime = DosTime(23, 59, 58);
  Entry streamed = Streamed(Deflated("s/streamed.bin", PseudoRandom(5000)));
  streamed.dosDate = DosDate(2010, 7, 4);
  streamed.dosTime = DosTime(0, 0, 0);
  Archive a;
  a.entries = {stored, deflated, streamed};
  std::vector<uint32_t> pos;
  Bytes bytes = a.Build(&pos);
  struct Case {
    const char* name;
    Bytes data;
    LocalTime time;
  } cases[] = {{"stored.txt", ToBytes("stored bytes"), {2024, 3, 1, 12, 34, 56}},
               {"deflated.txt", text, {1999, 12, 31, 23, 59, 58}},
               {"streamed.bin", PseudoRandom(5000), {2010, 7, 4, 0, 0, 0}}};
  for (size_t i = 0; i < pos.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EachWay(bytes, pos[i], [&](const Request& r) {
      ASSERT_EQ(ToFolder(r, folder_), SpiOk);
      EXPECT_EQ(FolderNames(folder_), Names{cases[i].name});
      EXPECT_TRUE(ReadBack(folder_, cases[i].name) == cases[i].data);
      LocalTime t{};
      ASSERT_TRUE(ModifiedAt(InFolder(folder_, cases[i].name), &t));
      const LocalTime& e = cases[i].time;
      EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.second}),
                std::vector<int>({e.year, e.month, e.day, e.hour, e.minute, e.second}));
    });
  }
}

TEST_F(FolderOutput, InvalidDateLeavesTheTimeOfTheWrite) {
  Entry e = Stored("undated.txt", ToBytes("x"));
  e.dosDate = 0;  // month 0
  Archive a;
  a.entries = {e};
  EachWay(a.Build(), 0, [&](const Request& r) {
    ASSERT_EQ(ToFolder(r, folder_), SpiOk);
    LocalTime t{};
    ASSERT_TRUE(ModifiedAt(InFolder(folder_, "undated.txt"), &t));
    EXPECT_GE(t.year, 2024);
  });
}

TEST_F(FolderOutput, DirectoryEntryWritesNothing) {
  Archive a;
  a.entries = {Stored("a/directory/", {})};
  EachWay(a.Build(), 0, [&](const Request& r) {
    EXPECT_EQ(ToFolder(r, folder_), SpiOk);
    EXPECT_TRUE(FolderNames(folder_).empty());
  });
}

TEST_F(FolderOutput, ReplacesAFileOfTheSameName) {
  Archive a;
  a.entries = {Deflated("dir/same.txt", Text(3000))};
  EachWay(a.Build(), 0, [&](const Request& r) {
    WriteWhole(InFolder(folder_, "same.txt"), ToBytes("what was there before, longer or not"));
    ASSERT_EQ(ToFolder(r, folder_), SpiOk);
    EXPECT_EQ(FolderNames(folder_), Names{"same.txt"});
    EXPECT_TRUE(ReadBack(folder_, "same.txt") == Text(3000));
  });
}

TEST_F(FolderOutput, RefusesNamesThatCannotBeAFilesName) {
  const char* refused[] = {
      "",          "dir/",           "dir/.",       "..",         "a:b",      "a<b",
      "a>b",       "a\"b",           "a|b",         "a?b",        "a*b",      "tab\tin",
      "end.",      "end ",           "CON",         "con.txt",    "Nul",      "aux.tar.gz",
      "PRN",       "COM1",           "lpt9.txt",    "CON .txt",   "conin$",   "dir/COM5.log",
  };
  // Names close to those that are files' names.
  const char* allowed[] = {"CONSOLE.txt", "COM0", "COM10", "LPT", "NULL", ".hidden", "a.b c"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    Archive a;
    a.entries = {Stored(name, ToBytes("refused"))};
    EachWay(a.Build(), 0, [&](const Request& r) {
      // A name ending in its separator is a directory: nothing to write, and 0.
      int expected = std::string(name) == "dir/" ? SpiOk : SpiOtherError;
      EXPECT_EQ(ToFolder(r, folder_), expected);
      EXPECT_TRUE(FolderNames(folder_).empty());
    });
  }
  for (const char* name : allowed) {
    SCOPED_TRACE(name);
    Archive a;
    a.entries = {Stored(name, ToBytes("allowed"))};
    EachWay(a.Build(), 0, [&](const Request& r) {
      EXPECT_EQ(ToFolder(r, folder_), SpiOk);
      EXPECT_EQ(FolderNames(folder_), Names{name});
    });
  }
}

TEST_F(FolderOutput, WritesUtf8NamesThroughTheWExport) {
  Entry e = Stored("\xE5\x86\x99\xE7\x9C\x9F/\xF0\x9F\x98\x80.png", ToBytes("picture"));
  e.flags |= 0x0800;
  Entry device = Stored("COM\xC2\xB9.txt", ToBytes("a device"));  // COM and superscript one
  device.flags |= 0x0800;
  Archive a;
  a.entries = {e, device};
  std::vector<uint32_t> pos;
  std::string file = PutArchive("folder-utf8.zip", a.Build(&pos));
  Request r;
  r.archive = file;
  r.wide = true;
  ASSERT_EQ(ToFolder(r, folder_), SpiOk);
  EXPECT_EQ(FolderNames(folder_), Names{"\xF0\x9F\x98\x80.png"});
  r.position = pos[1];
  EXPECT_EQ(ToFolder(r, folder_), SpiOtherError);
  EXPECT_EQ(FolderNames(folder_).size(), 1u);
}

TEST_F(FolderOutput, ClassicNamesInADoubleByteCodePageKeepTheirTrailBytes) {
  if (!UseCodePage(932)) GTEST_SKIP() << "this run's code page is not 932";
  // 0x95 0x5C is one character whose trail byte is a backslash's: the file
  // part is the whole name, and no separator is read into it.
  std::string name = "\x95\x5C.txt";
  Archive a;
  a.entries = {Stored("dir/" + name, ToBytes("shift-jis"))};
  std::string file = PutArchive("folder-sjis.zip", a.Build());
  Request r;
  r.archive = file;
  ASSERT_EQ(ToFolder(r, folder_), SpiOk);
  EXPECT_EQ(FolderNames(folder_), Names{"\xE8\xA1\xA8.txt"});  // U+8868 in UTF-8
}

TEST_F(FolderOutput, FolderThatIsNoneOrCannotBeWrittenGivesEight) {
  Archive a;
  a.entries = {Stored("x.txt", ToBytes("x"))};
  Bytes bytes = a.Build();
  enum Target { Missing, AFile, Empty, Unwritable };
  std::string unwritable = UnwritableFolder();
  for (Target target : {Missing, AFile, Empty, Unwritable}) {
    SCOPED_TRACE(target);
    if (target == Unwritable && unwritable.empty()) {
      std::printf("no folder that cannot be written in this world: not tried\n");
      continue;
    }
    EachWay(bytes, 0, [&](const Request& r) {
      WriteWhole(InFolder(folder_, "a-file"), ToBytes("a file"));
      std::string where = target == Missing  ? InFolder(folder_, "missing")
                          : target == AFile  ? InFolder(folder_, "a-file")
                          : target == Empty  ? std::string()
                                             : unwritable;
      EXPECT_EQ(ToFolder(r, where), SpiOtherError);
      EXPECT_EQ(FolderNames(folder_), Names{"a-file"});
      if (target != Unwritable) return;
      for (const std::string& name : FolderNames(unwritable)) {
        EXPECT_EQ(name.find(".tolva-"), std::string::npos) << name;
      }
    });
  }
}

TEST_F(FolderOutput, CancelBeforeWritesNothingAndAfterKeepsTheFile) {
  Archive a;
  a.entries = {Deflated("kept.txt", Text(5000))};
  EachWay(a.Build(), 0, [&](const Request& asked) {
    Request r = asked;
    r.progress = CountProgress;
    g_progressCalls = 0;
    g_stopOnCall = 1;
    EXPECT_EQ(ToFolder(r, folder_), SpiAborted);
    EXPECT_TRUE(FolderNames(folder_).empty());
    g_progressCalls = 0;
    g_stopOnCall = 2;
    EXPECT_EQ(ToFolder(r, folder_), SpiAborted);
    EXPECT_EQ(g_progressCalls, 2);
    EXPECT_EQ(FolderNames(folder_), Names{"kept.txt"});
    EXPECT_TRUE(ReadBack(folder_, "kept.txt") == Text(5000));
  });
}

TEST_F(FolderOutput, CorruptDataLeavesNoFileAndTheOldOneAsItWas) {
  Entry bad = Deflated("broken.txt", Text(5000));
  bad.data = Bytes(bad.data.size(), 0xFF);  // block type 3: not deflate
  Archive a;
  a.entries = {bad};
  Archive b;
  b.entries = {Stored("broken.txt", Text(5000))};
  Bytes cut = b.Build();
  cut.resize(30 + 10 + 4000);  // the file ends inside the stored data
  for (const Bytes& bytes : {a.Build(), cut}) {
    EachWay(bytes, 0, [&](const Request& r) {
      WriteWhole(InFolder(folder_, "broken.txt"), ToBytes("before"));
      EXPECT_EQ(ToFolder(r, folder_), SpiCorrupt);
      EXPECT_EQ(FolderNames(folder_), Names{"broken.txt"});
      EXPECT_TRUE(ReadBack(folder_, "broken.txt") == ToBytes("before"));
    });
  }
}

TEST_F(FolderOutput, FlagBitsOutsideTheKindsAreIgnored) {
  Archive a;
  a.entries = {Stored("flags.txt", ToBytes("x"))};
  std::string file = PutArchive("folder-flags.zip", a.Build());
  for (unsigned flag : {0x0F8u, 0xFFFFF8F8u}) {
    SCOPED_TRACE(flag);
    Request r;
    r.archive = file;
    r.flag = flag;
    EXPECT_EQ(ToFolder(r, folder_), SpiOk);
    EXPECT_EQ(FolderNames(folder_), Names{"flags.txt"});
  }
}

}  // namespace
