// Unloading the plug-in after a streamed entry's lookup frees the table the
// lookup keeps, and a plug-in loaded again starts from nothing: each round
// loads a copy of the plug-in (its own module, so that FreeLibrary really
// unloads it), builds a table, and unloads.
#include <gtest/gtest.h>

#include <string>

#include "plugin_host.h"
#include "spi_checks.h"

namespace {

using namespace ziptest;

TEST(Unload, LookupTableGoesWithThePlugin) {
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(ThePlugin().module, path, sizeof path), 0u);
  std::string copy = ScratchPath("unloaded-copy.spi");
  ASSERT_TRUE(CopyFileA(path, copy.c_str(), FALSE));
  Archive a;
  a.entries = {Streamed(Stored("first.txt", spitest::Text(300))),
               Streamed(Deflated("second.txt", spitest::Text(5000)))};
  std::vector<uint32_t> pos;
  std::string archive = PutArchive("unload.zip", a.Build(&pos));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    HMODULE module = LoadLibraryA(copy.c_str());
    ASSERT_NE(module, nullptr);
    auto getFile = reinterpret_cast<GetFileFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetFile")));
    ASSERT_NE(getFile, nullptr);
    for (uint32_t p : {pos[1], pos[0], pos[1]}) {
      HLOCAL block = nullptr;
      ASSERT_EQ(getFile(archive.c_str(), static_cast<LONG>(p), &block, 0x100, nullptr, 0), SpiOk);
      Bytes data = TakeBlock(block);
      EXPECT_EQ(data, spitest::Text(p == pos[0] ? 300 : 5000));
    }
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetModuleHandleA(copy.c_str()), nullptr) << "still loaded";
    EXPECT_NE(HeapValidate(GetProcessHeap(), 0, nullptr), FALSE);
  }
}

}  // namespace
