// Archives of several gibibytes, as sparse files: positions past 2 GiB (which
// hosts pass back through a LONG), the directory past 4 GiB, sizes the
// 32-bit record cannot carry, and file sizes right at the 32-bit edges.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "large_archive.h"
#include "spi_checks.h"

namespace {

using namespace spitest;
using namespace ziptest;

constexpr uint64_t kGiB = uint64_t(1) << 30;

struct Made {
  std::string path;
  std::vector<LargeEntry> entries;
  std::vector<LargeEntryPlace> places;
};

Made Make(const std::string& name, std::vector<LargeEntry> entries, LargeStyle style,
          uint64_t stub = 0) {
  Made m{ScratchPath(name), std::move(entries), {}};
  m.places = WriteLargeArchive(m.path, m.entries, style, stub);
  return m;
}

LargeEntry Small(const std::string& name, Bytes contents, bool deflate = false,
                 bool streamed = false) {
  LargeEntry e;
  e.name = name;
  e.contents = std::move(contents);
  e.deflate = deflate;
  e.streamed = streamed;
  return e;
}

LargeEntry Zeros(const std::string& name, uint64_t count) {
  LargeEntry e;
  e.name = name;
  e.zeros = count;
  return e;
}

// Every listed entry is where it was written with its sizes (at the field's
// maximum past what it holds), described alike by GetFileInfo, and, when small,
// extracted whole.
void ExpectReadable(const Made& m, const Listing& l, const std::vector<size_t>& listed) {
  ASSERT_EQ(l.result, SpiOk);
  ASSERT_EQ(l.EntryCount(), listed.size());
  for (size_t i = 0; i < listed.size(); ++i) {
    const LargeEntry& e = m.entries[listed[i]];
    const LargeEntryPlace& place = m.places[listed[i]];
    SCOPED_TRACE(e.name);
    uint64_t size = e.Size();
    EXPECT_EQ(l[i].position, place.position);
    uint64_t largest = std::numeric_limits<decltype(fileInfo::filesize)>::max();
    EXPECT_EQ(uint64_t{l[i].filesize}, size < largest ? size : largest);
    EXPECT_EQ(l[i].crc, place.crc);
    fileInfo r{};
    ASSERT_EQ(
        Spi().GetFileInfo(m.path.c_str(), static_cast<PositionArg>(l[i].position), nullptr, 0, &r),
        SpiOk);
    EXPECT_TRUE(SameRecord(r, l[i]));
    if (e.zeros > 0) continue;
    Extraction x = Extract(m.path, static_cast<PositionArg>(l[i].position));
    ASSERT_EQ(x.result, SpiOk);
    EXPECT_EQ(x.data, e.contents);
  }
}

TEST(LargeArchive, PythonStyleEntriesPastTwoGibibytes) {
  Made m =
      Make("python-3g.zip",
           {Small("first.txt", ToBytes("first entry\n")), Zeros("zeros.bin", 2 * kGiB + kGiB / 2),
            Small("after2g/deflated.txt", Text(20000), true),
            Small("after2g/stored.bin", PseudoRandom(5000)),
            Small("after2g/streamed.txt", Text(3000), true, true)},
           LargeStyle::Zip64Past2GiB);
  ASSERT_GT(m.places[2].position, 0x80000000u) << "the layout puts them past 2 GiB";
  ExpectReadable(m, List(m.path), {0, 1, 2, 3, 4});
}

constexpr bool kRecordReachesPast4GiB = sizeof(fileInfo::position) == 8;

TEST(LargeArchive, GoStyleDirectoryPastFourGibibytes) {
  // The entries past 4 GiB cannot be named by a 32-bit record: that listing
  // leaves them out. The 64-bit one lists them all. Either way the directory
  // is found past 4 GiB.
  Made m = Make("go-5g.zip",
                {Small("small.txt", Text(900), true), Zeros("zeros.bin", 4 * kGiB + kGiB / 2),
                 Small("after4g/a.txt", Text(9000), true),
                 Small("after4g/b.bin", PseudoRandom(3000))},
                LargeStyle::StreamedZip64Past4GiB);
  ASSERT_GT(m.places[2].position, uint64_t(0xFFFFFFFF));
  ExpectReadable(
      m, List(m.path),
      kRecordReachesPast4GiB ? std::vector<size_t>{0, 1, 2, 3} : std::vector<size_t>{0, 1});
}

TEST(LargeArchive, FilesAtTheThirtyTwoBitEdges) {
  // A file of 2^32 - 1 bytes (its end record at the last position a 32-bit
  // move reports) and one of 2^32 + 40 (its size wraps to 40 in 32 bits, so
  // the bytes left after a deflated entry's header would be counted as 9).
  for (uint64_t target : {uint64_t(0xFFFFFFFF), (uint64_t(1) << 32) + 40}) {
    SCOPED_TRACE(target);
    std::vector<LargeEntry> entries = {Small("a", Text(3000), true), Zeros("z", 0)};
    Made probe = Make("edge.zip", entries, LargeStyle::StreamedZip64Past4GiB);
    uint64_t first = probe.places[1].position;
    // The directory still starts below 4 GiB - 1, so neither file has Zip64
    // records: the second's end record simply lies past 4 GiB.
    uint64_t fixedPart = (30 + 1 + 16) + 2 * (46 + 1) + 22;
    entries[1].zeros = target - first - fixedPart;
    Made m = Make("edge.zip", entries, LargeStyle::StreamedZip64Past4GiB);
    LARGE_INTEGER size;
    HANDLE h = CreateFileA(m.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    CloseHandle(h);
    ASSERT_EQ(static_cast<uint64_t>(size.QuadPart), target) << "the layout's arithmetic";
    ExpectReadable(m, List(m.path), {0, 1});
  }
}

TEST(LargeArchive, EntryBehindAStubPastFourGibibytesIsNeverWrapped) {
  // A self-extractor's 32-byte stub in front of a Zip64 archive whose offsets
  // do not count it: the entry recorded at 0xFFFFFFF0 lies at 0x1_0000_0010.
  // The 32-bit record cannot point there and leaves it out (never at 16, in
  // the stub); the 64-bit one lists it there and extracts it.
  constexpr uint64_t kStub = 32;
  constexpr uint64_t kProbe = 3 * kGiB;
  std::vector<LargeEntry> entries = {Small("first.txt", ToBytes("first entry\n")),
                                     Zeros("zeros.bin", kProbe),
                                     Small("far.txt", Text(3000), true)};
  Made probe = Make("stub-4g.zip", entries, LargeStyle::Zip64Past2GiB, kStub);
  uint64_t zerosStart = probe.places[2].position - kProbe;
  entries[1].zeros = 0xFFFFFFF0u + kStub - zerosStart;
  Made m = Make("stub-4g.zip", entries, LargeStyle::Zip64Past2GiB, kStub);
  ASSERT_EQ(m.places[2].position, uint64_t(0x100000010)) << "the layout's arithmetic";
  Listing l = List(m.path);
  ExpectReadable(m, l,
                 kRecordReachesPast4GiB ? std::vector<size_t>{0, 1, 2} : std::vector<size_t>{0, 1});
  fileInfo r{};
  int byName = Spi().GetFileInfo(m.path.c_str(), 0, "far.txt", 0, &r);
  if (kRecordReachesPast4GiB) {
    ASSERT_EQ(byName, SpiOk);
    EXPECT_EQ(uint64_t{r.position}, uint64_t(0x100000010));
  } else {
    EXPECT_EQ(byName, SpiOtherError);
    EXPECT_EQ(Extract(m.path, 16).result, SpiCorrupt) << "the stub holds no local header";
  }
}

}  // namespace
