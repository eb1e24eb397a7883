// The real tools' archives held in memory: every entry GetFile gives from
// the file, it gives from the image too, with `len` from the entry to the
// image's end and with the whole image's size. Their streamed entries, which
// in memory are decoded to their stream's end and checked against their
// data descriptors, show that each method's decoder says where its stream
// ends (all but a stored one, which cannot say).
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "guarded_image.h"
#include "host/tolva.h"
#include "leak_checks.h"
#include "spi_checks.h"
#include "standin_control.h"

namespace {

using namespace spitest;

// The archives of the fixture folder and of its compression-method one, as
// paths under the fixture folder.
std::vector<std::string> FixtureArchives() {
  std::vector<std::string> names;
  for (std::string folder : {"", "methods/"}) {
    if (DIR* listing = opendir((std::string(TOLVA_FIXTURES_DIR) + "/" + folder).c_str())) {
      while (dirent* e = readdir(listing)) {
        std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0) {
          names.push_back(folder + name);
        }
      }
      closedir(listing);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

Bytes FromImage(const GuardedImage& image, size_t at, SpiLongPtr len, int* result) {
  HLOCAL slot = Sentinel();
  *result = GetFile(image.At(at), len, &slot, 1 | kSpiOutputToMemory, nullptr, 0);
  return TakeHandedOver(slot);
}

TEST(FixturesInMemory, EveryEntryAsFromTheFile) {
  std::vector<std::string> archives = FixtureArchives();
  ASSERT_FALSE(archives.empty());
  size_t streamed = 0;
  for (const std::string& name : archives) {
    SCOPED_TRACE(name);
    std::string path = std::string(TOLVA_FIXTURES_DIR) + "/" + name;
    std::ifstream f(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    GuardedImage image(bytes);
    Listing listing = List(path);
    ASSERT_EQ(listing.result, SpiOk);
    for (size_t i = 0; i < listing.EntryCount(); ++i) {
      const fileInfo& r = listing[i];
      SCOPED_TRACE(Path(r) + Filename(r));
      size_t at = static_cast<size_t>(r.position);
      Extraction fromFile = Extract(path, static_cast<PositionArg>(r.position));
      ASSERT_EQ(fromFile.result, SpiOk);
      bool isStreamed = (bytes[at + 6] & 0x08) != 0;
      bool isStored = bytes[at + 8] == 0 && bytes[at + 9] == 0;
      // A stored stream does not say where it ends: from memory, with no
      // directory to ask, it cannot be read (Python's zipfile writes such
      // entries to an output it cannot seek).
      bool readable = !(isStreamed && isStored);
      if (isStreamed && readable) ++streamed;
      for (SpiLongPtr len : {static_cast<SpiLongPtr>(bytes.size() - at),
                             static_cast<SpiLongPtr>(bytes.size())}) {
        int result = 0;
        Bytes data = FromImage(image, at, len, &result);
        EXPECT_EQ(result, readable ? SpiOk : SpiCorrupt) << "len " << len;
        EXPECT_TRUE(data == (readable ? fromFile.data : Bytes())) << "len " << len;
      }
    }
  }
  EXPECT_GT(streamed, 0u);
  ExpectNothingLeftBehind(0);
}

}  // namespace
