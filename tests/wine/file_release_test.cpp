// The plug-in closes the archive on every path, success or not: a host must
// be able to rename, rewrite or delete the file the moment a call returns.
// Only real handles can show this: after each call the file must open with
// no sharing at all, which fails while any other handle to it is open.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plugin_host.h"
#include "spi_checks.h"
#include "zip_builder.h"

namespace {

using namespace ziptest;

constexpr PositionArg kNoHeaderHere = 3;

bool NoHandleLeftOpen(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

int SPI_API StopAtStart(int num, int, CallbackData) { return num == 0 ? 1 : 0; }
int SPI_API StopAtEnd(int num, int, CallbackData) { return num == 100 ? 1 : 0; }

int List(const std::string& archive) { return spitest::List(archive).result; }

int Describe(const std::string& archive, PositionArg at) {
  fileInfo info{};
  return ThePlugin().GetFileInfo(archive.c_str(), at, nullptr, 0, &info);
}

int Extract(const std::string& archive, PositionArg at, ProgressCallback progress = nullptr) {
  return spitest::Extract(archive, at, spitest::kFileToMemory, progress).result;
}

TEST(FileRelease, EveryExportClosesTheArchiveWhateverItsResult) {
  Archive a;
  a.entries.push_back(Deflated("good.txt", ToBytes(std::string(5000, 'g'))));
  Entry broken = Deflated("broken.txt", ToBytes(std::string(5000, 'b')));
  broken.data.assign(broken.data.size(), 0xFF);  // no deflate stream
  a.entries.push_back(broken);
  Entry huge = Stored("huge.bin", ToBytes("tiny"));
  huge.uncompressedSize = 0xFFFFFFF0u;  // a block no 32-bit process can have
  a.entries.push_back(huge);
  std::vector<uint32_t> pos;
  const std::string archive = PutArchive("release.zip", a.Build(&pos));
  Archive noEnd = a;
  noEnd.endRecord = false;
  const std::string corrupt = PutArchive("release-noend.zip", noEnd.Build());
  const PositionArg good = pos[0], bad = pos[1], tooLarge = pos[2];

  struct Call {
    const char* what;
    const std::string& file;
    int expected;
    std::function<int()> run;
  };
  std::vector<Call> calls = {
      {"listing", archive, SpiOk, [&] { return List(archive); }},
      {"listing without end record", corrupt, SpiCorrupt, [&] { return List(corrupt); }},
      {"describing an entry", archive, SpiOk, [&] { return Describe(archive, good); }},
      {"describing where no header is", archive, SpiCorrupt,
       [&] { return Describe(archive, kNoHeaderHere); }},
      {"extracting", archive, SpiOk, [&] { return Extract(archive, good); }},
      {"extracting bad deflate data", archive, SpiCorrupt, [&] { return Extract(archive, bad); }},
      {"extracting where no header is", archive, SpiCorrupt,
       [&] { return Extract(archive, kNoHeaderHere); }},
      {"extracting, stopped by the first progress call", archive, SpiAborted,
       [&] { return Extract(archive, good, StopAtStart); }},
      {"extracting, stopped by the last progress call", archive, SpiAborted,
       [&] { return Extract(archive, good, StopAtEnd); }},
  };
  // A 64-bit process can have a block of any size a 32-bit field holds.
  if (sizeof(void*) == 4) {
    calls.push_back({"extracting more than memory holds", archive, SpiNoMemory,
                     [&] { return Extract(archive, tooLarge); }});
  }
  for (const Call& c : calls) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(NoHandleLeftOpen(c.file)) << "open before the call";
    EXPECT_EQ(c.run(), c.expected);
    EXPECT_TRUE(NoHandleLeftOpen(c.file)) << "the plug-in left the archive open";
  }
}

}  // namespace
