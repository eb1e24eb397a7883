/*
 * Runs one small archive through listing, extraction and record lookup in turn. The positions
 * found in the listing feed the two later calls, so those depend on its records being right. The
 * ASSERTs stop the test before a missing or short block is read.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "spi_host.h"
#include "zip_builder.h"

using namespace ziptest;

TEST(Smoke, ListsExtractsAndDescribes) {
  Archive a;
  a.entries.push_back(Stored("docs/a.txt", ToBytes("hello")));
  a.entries.push_back(Deflated("b.txt", ToBytes(std::string(1000, 'x'))));
  a.comment = ToBytes("a comment");
  std::vector<uint32_t> pos;
  std::string path = PutArchive("smoke.zip", a.Build(&pos));
  HLOCAL h = nullptr;
  ASSERT_EQ(Spi().GetArchiveInfo(path.c_str(), 0, 0, &h), SpiOk);
  std::vector<uint8_t> list = TakeBlock(h);
  // Two entries and the zero record that ends the list.
  ASSERT_EQ(list.size(), 3 * sizeof(fileInfo));
  const auto* r = reinterpret_cast<const fileInfo*>(list.data());
  EXPECT_STREQ(r[0].path, "docs\\");
  EXPECT_STREQ(r[0].filename, "a.txt");
  EXPECT_EQ(r[1].position, pos[1]);
  // Eight bytes take in the zero after the seven letters.
  EXPECT_EQ(std::memcmp(r[1].method, "Deflate", 8), 0);

  HLOCAL out = nullptr;
  ASSERT_EQ(Spi().GetFile(path.c_str(), r[1].position, &out, 0x100, nullptr, 0), SpiOk);
  std::vector<uint8_t> data = TakeBlock(out);
  EXPECT_EQ(std::string(data.begin(), data.end()), std::string(1000, 'x'));

  fileInfo fi{};
  EXPECT_EQ(Spi().GetFileInfo(path.c_str(), r[0].position, nullptr, 0, &fi), SpiOk);
  EXPECT_EQ(std::memcmp(&fi, &r[0], sizeof fi), 0);
}
