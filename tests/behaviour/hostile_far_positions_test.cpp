// Archives whose end record sends the file far past its end: the reads that
// follow must still find their way back. Run against both the native build
// and the real DLL, whose SetFilePointer is the system's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "spi_host.h"
#include "zip_builder.h"

using namespace ziptest;

namespace {

// A directory size of 0x80000000 makes the move over the directory one of
// +2 GiB - 22 (in 32-bit arithmetic), so the lookup of a streamed entry's
// sizes ends with the file past 2 GiB. The way back to the entry's name is
// further than one LONG move can go. It must still be taken: otherwise the
// name and the data would be read from past the end of the file, as zeros.
TEST(HostileFarPositions, StreamedEntryIsReadAfterALookupThatEndedPastTwoGibibytes) {
  Entry e = Streamed(Stored("dir/streamed.txt", ToBytes("streamed data")));
  // No central header is found from past 2 GiB, so the local sizes stand:
  // this writer left them in place.
  e.localCompressedSize = e.localUncompressedSize = e.uncompressedSize;
  Archive a;
  a.entries.push_back(e);
  a.directorySize = 0x80000000u;
  std::string name = PutArchive("far-lookup.zip", a.Build());

  fileInfo record{};
  ASSERT_EQ(Spi().GetFileInfo(name.c_str(), 0, nullptr, 0, &record), SpiOk);
  EXPECT_STREQ(record.path, "dir\\");
  EXPECT_STREQ(record.filename, "streamed.txt");
  EXPECT_EQ(record.filesize, 13u);

  HLOCAL block = nullptr;
  ASSERT_EQ(Spi().GetFile(name.c_str(), 0, &block, 0x100, nullptr, 0), SpiOk);
  std::vector<uint8_t> data = TakeBlock(block);
  EXPECT_EQ(std::string(data.begin(), data.end()), "streamed data");
}

}  // namespace
