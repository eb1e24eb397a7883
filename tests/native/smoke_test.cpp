/*
 * Takes a two-entry archive through the exports: it is listed, its deflated entry is extracted to
 * memory, and the first entry's record is fetched again by position and must match the listing
 * byte for byte.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "standin_control.h"
#include "tolva.h"
#include "zip_builder.h"

using namespace ziptest;

TEST(Smoke, ListsAndExtracts) {
  Archive a;
  a.entries.push_back(Stored("docs/a.txt", ToBytes("hello")));
  a.entries.push_back(Deflated("b.txt", ToBytes(std::string(1000, 'x'))));
  a.comment = ToBytes("a comment");
  std::vector<uint32_t> pos;
  standin::ServeFile("a.zip", a.Build(&pos));
  HLOCAL h = nullptr;
  ASSERT_EQ(GetArchiveInfo("a.zip", 0, 0, &h), SpiOk);
  // Two entries and the all-zero record that ends the list.
  ASSERT_EQ(LocalSize(h), 3 * sizeof(fileInfo));
  auto* r = static_cast<fileInfo*>(LocalLock(h));
  EXPECT_STREQ(r[0].path, "docs\\");
  EXPECT_STREQ(r[0].filename, "a.txt");
  EXPECT_EQ(r[1].position, pos[1]);
  EXPECT_EQ(std::memcmp(r[1].method, "Deflate", 8), 0);
  HLOCAL out = nullptr;
  ASSERT_EQ(GetFile("a.zip", r[1].position, &out, 0x100, nullptr, 0), SpiOk);
  ASSERT_EQ(LocalSize(out), 1000u);
  auto* d = static_cast<char*>(LocalLock(out));
  EXPECT_EQ(std::string(d, 1000), std::string(1000, 'x'));
  LocalUnlock(out);
  LocalFree(out);
  fileInfo fi{};
  EXPECT_EQ(GetFileInfo("a.zip", r[0].position, nullptr, 0, &fi), SpiOk);
  EXPECT_EQ(std::memcmp(&fi, &r[0], sizeof fi), 0);
  LocalUnlock(h);
  LocalFree(h);
  // Both handed-over blocks are freed by now, so anything still counted was left behind by an
  // export.
  EXPECT_EQ(standin::LiveBlocks(), 0);
  EXPECT_EQ(standin::OpenHandles(), 0);
}
