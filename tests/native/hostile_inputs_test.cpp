// Hostile archives kept as regression fixtures, each with the outcome it must
// give: zip bombs, directories that point into themselves or past the end,
// the longest names, comments full of end-record signatures, overlapping
// entries, offsets and sizes of 0xFFFFFFFF, files that change between calls,
// and files too short to hold anything. They run natively so that every case
// is also checked for leaked blocks, locked blocks and open file handles, and
// with an allocation limit, so an archive claiming gigabytes costs none.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "guarded_image.h"
#include "host/spi_api.h"
#include "host/tolva.h"
#include "leak_checks.h"
#include "spi_checks.h"
#include "spi_host.h"
#include "standin_control.h"
#include "zip_builder.h"

using namespace ziptest;

namespace {

constexpr uint64_t kAllocationLimit = 64u << 20;
constexpr uint32_t kLocalHeaderSize = 30;

// What each case served last under each name. Every listing and extraction
// is also asked of these bytes handed over as an image in memory, placed
// right before a page no read may touch, and must answer as the file did (a
// streamed entry aside: its image has no directory to give its sizes).
std::map<std::string, Bytes> g_served;
constexpr unsigned kMemoryInput = 1;

class Hostile : public ::testing::Test {
 protected:
  void SetUp() override { standin::SetAllocationLimit(kAllocationLimit); }
  void TearDown() override {
    standin::SetAllocationLimit(0);
    g_served.clear();
    ExpectNothingLeftBehind(0);
  }
};

using spitest::Extraction;
using spitest::Listing;

// The listing as a host sees it, its block checked: a whole number of
// records, the last one all zero. The image, listed too, gives the same.
Listing List(const std::string& name) {
  Listing listing = spitest::List(name);
  if (listing.result == SpiOk) {
    EXPECT_TRUE(listing.terminated) << "not whole records ending in one of zeros";
  }
  auto served = g_served.find(name);
  if (served == g_served.end()) return listing;
  GuardedImage image(served->second);
  HLOCAL slot = spitest::Sentinel();
  int result = GetArchiveInfo(image.At(0), static_cast<SpiLongPtr>(image.Size()), kMemoryInput,
                              &slot);
  EXPECT_EQ(result, listing.result) << "listed from memory";
  EXPECT_EQ(slot == nullptr, listing.slot == nullptr) << "listed from memory";
  Bytes block = spitest::TakeHandedOver(slot);
  EXPECT_EQ(block.size(), listing.blockBytes) << "listed from memory";
  if (block.size() == listing.blockBytes && !block.empty()) {
    EXPECT_EQ(std::memcmp(block.data(), listing.records.data(), block.size()), 0)
        << "listed from memory";
  }
  return listing;
}

// GetFile as a host asks it, and again of the image from the same offset on.
Extraction Get(const std::string& name, PositionArg offset) {
  Extraction x = spitest::Extract(name, offset);
  auto served = g_served.find(name);
  uint64_t at = static_cast<SpiRecordNumber>(offset);
  if (served == g_served.end() || at > served->second.size()) return x;
  const Bytes& bytes = served->second;
  if (at + 8 <= bytes.size() && (bytes[at + 6] & 0x08) != 0) return x;  // streamed
  GuardedImage image(bytes);
  size_t from = static_cast<size_t>(at);
  HLOCAL slot = spitest::Sentinel();
  int result = GetFile(image.At(from), static_cast<SpiLongPtr>(image.Size() - from), &slot,
                       kMemoryInput | kSpiOutputToMemory, nullptr, 0);
  EXPECT_EQ(result, x.result) << "extracted from memory at " << at;
  EXPECT_EQ(slot == nullptr, x.slot == nullptr) << "extracted from memory at " << at;
  EXPECT_TRUE(spitest::TakeHandedOver(slot) == x.data) << "extracted from memory at " << at;
  return x;
}

std::string Serve(const std::string& name, const Bytes& bytes) {
  standin::ServeFile(name, bytes);
  g_served[name] = bytes;
  return name;
}

Bytes Hex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Offset of the first occurrence of a 4-byte signature at or after `from`.
size_t Find(const Bytes& b, const char* signature, size_t from = 0) {
  for (size_t k = from; k + 4 <= b.size(); ++k) {
    if (std::memcmp(b.data() + k, signature, 4) == 0) return k;
  }
  ADD_FAILURE() << "signature not found";
  return 0;
}

constexpr size_t kCentralLocalOffsetField = 42;  // in a central header
constexpr size_t kEndDirectorySizeField = 12;    // in the end record
constexpr size_t kEndDirectoryOffsetField = 16;

Archive OneStored(const std::string& name = "a.txt", const std::string& text = "contents") {
  Archive a;
  a.entries.push_back(Stored(name, ToBytes(text)));
  return a;
}

// --- zip bombs ---

// A raw deflate stream of `mebibytes` MiB of zeros, about a thousandth of
// that in size: one MiB of zeros compressed and flushed to a byte boundary
// (a block that is not the last, referring to nothing before it), repeated,
// then an empty final block (03 00).
Bytes ZeroBomb(uint32_t mebibytes) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes zeros(1u << 20, 0);
  Bytes chunk(deflateBound(&s, zeros.size()) + 64);
  s.next_in = zeros.data();
  s.avail_in = static_cast<uInt>(zeros.size());
  s.next_out = chunk.data();
  s.avail_out = static_cast<uInt>(chunk.size());
  EXPECT_EQ(deflate(&s, Z_FULL_FLUSH), Z_OK);
  chunk.resize(s.total_out);
  deflateEnd(&s);
  Bytes stream;
  stream.reserve(chunk.size() * mebibytes + 2);
  for (uint32_t i = 0; i < mebibytes; ++i) stream.insert(stream.end(), chunk.begin(), chunk.end());
  stream.push_back(0x03);
  stream.push_back(0x00);
  return stream;
}

Bytes BombArchive(const Bytes& stream, uint32_t claimed) {
  Archive a;
  Entry e;
  e.name = "bomb.bin";
  e.method = 8;
  e.data = stream;
  e.compressedSize = static_cast<uint32_t>(stream.size());
  e.uncompressedSize = claimed;
  a.entries.push_back(e);
  return a.Build();
}

TEST_F(Hostile, ZipBombOfFourGibibytesIsRefusedWithoutTakingTheMemory) {
  // 4 MiB of stream that inflates to 4 GiB, claiming (nearly) all of it.
  std::string name = Serve("bomb4g.zip", BombArchive(ZeroBomb(4096), 0xFFFFFFFFu));
  Listing list = List(name);
  ASSERT_EQ(list.result, SpiOk);
  ASSERT_EQ(list.EntryCount(), 1u);
  EXPECT_EQ(list[0].filesize, 0xFFFFFFFFu);
  long callsBefore = standin::AllocationCalls();
  Extraction x = Get(name, 0);
  EXPECT_EQ(x.result, SpiNoMemory);
  EXPECT_EQ(x.slot, nullptr);
  // Get asks the file, then the image.
  EXPECT_EQ(standin::AllocationCalls() - callsBefore, 2)
      << "only the output block is asked for, once from the file and once from memory";
}

TEST_F(Hostile, ZipBombIsCutAtTheClaimedSize) {
  // The stream would give 4 GiB; the block is what the header claims, and
  // decoding stops when it is full.
  struct Case {
    const char* what;
    uint32_t streamMebibytes;
    uint32_t claimed;
  };
  const Case cases[] = {
      {"claims 8 MiB of 4 GiB", 4096, 8u << 20},
      {"claims exactly what it gives", 32, 32u << 20},
      {"claims one byte", 4096, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = Serve("bomb.zip", BombArchive(ZeroBomb(c.streamMebibytes), c.claimed));
    Extraction x = Get(name, 0);
    ASSERT_EQ(x.result, SpiOk);
    ASSERT_EQ(x.data.size(), c.claimed);
    EXPECT_EQ(std::count(x.data.begin(), x.data.end(), 0), static_cast<long>(c.claimed));
  }
}

TEST_F(Hostile, ClaimedSizesBeyondTheMemoryGiveNoMemory) {
  // A few bytes of data claiming more than can be had, stored or deflated:
  // result 4 and a null slot, before any data is read.
  struct Case {
    const char* what;
    uint16_t method;
    uint32_t claimed;
  };
  const Case cases[] = {
      {"stored, 4 GiB - 1", 0, 0xFFFFFFFFu},
      {"stored, just over the limit", 0, static_cast<uint32_t>(kAllocationLimit) + 1},
      {"deflated, 2 GiB", 8, 0x80000000u},
      {"bzip2, 4 GiB - 1", 12, 0xFFFFFFFFu},
      {"Zstandard, 2 GiB", 93, 0x80000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Archive a = OneStored();
    a.entries[0].method = c.method;
    a.entries[0].uncompressedSize = c.claimed;
    std::string name = Serve("claims.zip", a.Build());
    Extraction x = Get(name, 0);
    EXPECT_EQ(x.result, SpiNoMemory);
    EXPECT_EQ(x.slot, nullptr);
  }
}

TEST_F(Hostile, Zip64SizesPastFourGibibytesAreReportedAtTheFieldsMaximum) {
  // The 32-bit record's fields cannot carry them: 0xFFFFFFFF. GetFile cannot
  // have such a block (result 4), whichever header holds the values.
  Archive a = OneStored("huge.bin", "tiny data");
  a.entries[0].uncompressedSize = 0xFFFFFFFF;
  a.entries[0].compressedSize = 0xFFFFFFFF;
  Bytes values;
  for (uint64_t v : {uint64_t(5) << 30, uint64_t(9)}) {
    for (int b = 0; b < 8; ++b) values.push_back(static_cast<uint8_t>(v >> (8 * b)));
  }
  a.entries[0].centralExtra = a.entries[0].localExtra = ExtraField(1, values);
  std::string name = Serve("zip64-huge.zip", a.Build());
  Listing list = List(name);
  ASSERT_EQ(list.EntryCount(), 1u);
  // The 64-bit record carries the size itself.
  EXPECT_EQ(uint64_t{list[0].filesize},
            sizeof(fileInfo::filesize) == 4 ? 0xFFFFFFFFu : uint64_t(5) << 30);
  EXPECT_EQ(list[0].compsize, 9u);
  Extraction x = Get(name, 0);
  EXPECT_EQ(x.result, SpiNoMemory);
  EXPECT_EQ(x.slot, nullptr);
}

// --- listings of hostile directories ---

struct ListingCase {
  const char* what;
  std::function<Bytes()> build;
  int result;
  std::vector<uint32_t> positions;  // of the records listed, when the result is 0
};

TEST_F(Hostile, DirectoriesThatLieAreListedAsTheyRead) {
  const ListingCase cases[] = {
      {"0-byte file", [] { return Bytes{}; }, SpiCorrupt, {}},
      {"1-byte file", [] { return Bytes{0x50}; }, SpiCorrupt, {}},
      {"3-byte file", [] { return ToBytes("PK\x05"); }, SpiCorrupt, {}},
      // Shorter than an end record: the four bytes at offset 0 are read; the
      // zero-filled body moves back before the start, which is refused, and
      // the walk after the signature finds nothing.
      {"end-record signature alone",
       [] { return ToBytes(std::string("PK\x05\x06", 4)); },
       SpiOk,
       {}},
      {"21 bytes of end record",
       [] { return ToBytes(std::string("PK\x05\x06", 4) + std::string(17, '\0')); },
       SpiOk,
       {}},
      {"no end record",
       [] {
         Archive a = OneStored();
         a.endRecord = false;
         return a.Build();
       },
       SpiCorrupt,
       {}},
      // Directory size 0: the move back lands on the end record itself.
      {"directory size 0",
       [] {
         Archive a = OneStored();
         a.directorySize = 0;
         return a.Build();
       },
       SpiOk,
       {}},
      // Directory size 0xFFFFFFFF: 32-bit arithmetic makes the move back 21
      // bytes, into the end record, where no header starts.
      {"directory size 0xFFFFFFFF",
       [] {
         Archive a = OneStored();
         a.directorySize = 0xFFFFFFFFu;
         return a.Build();
       },
       SpiOk,
       {}},
      // Directory size past the start of the file: the move is refused, the
      // walk starts after the end record, and the file ends there.
      {"directory larger than the file",
       [] {
         Archive a = OneStored();
         a.directorySize = 0x00100000;
         return a.Build();
       },
       SpiOk,
       {}},
      // Directory offset 0xFFFFFFFF: the shift is the directory's start + 1,
      // and every position moves with it. OneStored's directory starts at 43.
      {"directory offset 0xFFFFFFFF",
       [] {
         Archive a = OneStored();
         a.directoryOffset = 0xFFFFFFFFu;
         return a.Build();
       },
       SpiOk,
       {44}},
      // A local offset of 0xFFFFFFFF is listed as it is.
      {"local offset 0xFFFFFFFF",
       [] {
         Bytes b = OneStored().Build();
         Put32(b, Find(b, "PK\x01\x02") + kCentralLocalOffsetField, 0xFFFFFFFFu);
         return b;
       },
       SpiOk,
       {0xFFFFFFFFu}},
      // A local offset naming the central header itself, and one past the end.
      {"entry pointing into the directory",
       [] {
         Bytes b = OneStored().Build();
         size_t central = Find(b, "PK\x01\x02");
         Put32(b, central + kCentralLocalOffsetField, static_cast<uint32_t>(central));
         return b;
       },
       SpiOk,
       {43}},
      {"entry pointing past the end",
       [] {
         Bytes b = OneStored().Build();
         Put32(b, Find(b, "PK\x01\x02") + kCentralLocalOffsetField, 0x7FFFFFF0u);
         return b;
       },
       SpiOk,
       {0x7FFFFFF0u}},
      // Two central headers for one local header.
      {"two entries sharing one local header",
       [] {
         Archive a = OneStored();
         a.entries.push_back(a.entries[0]);
         a.entries[1].name = "b.txt";
         Bytes b = a.Build();
         size_t second = Find(b, "PK\x01\x02", Find(b, "PK\x01\x02") + 4);
         Put32(b, second + kCentralLocalOffsetField, 0);
         return b;
       },
       SpiOk,
       {0, 0}},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = Serve("hostile.zip", c.build());
    Listing list = List(name);
    ASSERT_EQ(list.result, c.result);
    if (c.result != SpiOk) {
      EXPECT_TRUE(list.slot == nullptr);
      continue;
    }
    ASSERT_EQ(list.EntryCount(), c.positions.size());
    for (size_t i = 0; i < c.positions.size(); ++i)
      EXPECT_EQ(list[i].position, c.positions[i]);
  }
}

TEST_F(Hostile, FilesTooShortForAnyRecordAreRefusedEverywhere) {
  for (const Bytes& bytes :
       {Bytes{}, Bytes{0x50}, ToBytes("PK\x03"), ToBytes(std::string("PK\x03\x04", 4))}) {
    SCOPED_TRACE(bytes.size());
    std::string name = Serve("short.zip", bytes);
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(IsSupported(name.c_str(), reinterpret_cast<DWORD_PTR>(h)), bytes.size() == 4 ? 1 : 0);
    CloseHandle(h);
    fileInfo record;
    std::memset(&record, 0x5A, sizeof record);
    EXPECT_EQ(GetFileInfo(name.c_str(), 0, nullptr, 0, &record), SpiCorrupt);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&record)[0], 0x5A);
    Extraction x = Get(name, 0);
    EXPECT_EQ(x.result, SpiCorrupt);
    EXPECT_EQ(x.slot, nullptr);
  }
}

// A file shorter than an end record is read from its start. The move back
// over the directory starts where that read stopped, at the file's end, not
// 22 bytes after the record's start. Here the recorded size 0xFFFFFFFC makes
// the move 18 bytes back: from the end of this 21-byte file to byte 3, which
// holds no central header (from byte 22 it would reach the signature at
// byte 4 and list an entry of zeros).
TEST_F(Hostile, FileShorterThanAnEndRecordMovesBackFromItsEnd) {
  Bytes bytes = ToBytes(std::string("PK\x05\x06PK\x01\x02", 8));
  bytes.resize(21, 0);
  Put32(bytes, kEndDirectorySizeField, 0xFFFFFFFC);
  std::string name = Serve("short-end.zip", bytes);
  Listing list = List(name);
  EXPECT_EQ(list.result, SpiOk);
  EXPECT_TRUE(list.EntryCount() == 0);
}

// --- the end-record search ---

TEST_F(Hostile, CommentFullOfEndRecordSignatures) {
  // The longest comment, all "PK\5\6": the search stops at the first window
  // from the end, and the signature nearest its start wins. Its body is more
  // signatures (a directory of 0x06054B50 bytes), so the move back is
  // refused and the walk, starting after that record, meets no central
  // header: an empty listing, not the archive's real entry.
  Archive a = OneStored();
  std::string signatures;
  while (signatures.size() + 4 <= 0xFFFF) signatures += std::string("PK\x05\x06", 4);
  a.comment = ToBytes(signatures);
  std::string name = Serve("signatures.zip", a.Build());
  Listing list = List(name);
  ASSERT_EQ(list.result, SpiOk);
  EXPECT_TRUE(list.EntryCount() == 0);
}

TEST_F(Hostile, EndRecordSearchReachesTheLongestCommentAndNoFurther) {
  struct Case {
    const char* what;
    size_t trailing;  // bytes after the end record, none a signature
    bool declared;    // as its comment, or as garbage
    int result;
  };
  const Case cases[] = {
      {"longest comment", 0xFFFF, true, SpiOk},
      {"70000 bytes of garbage after the end record", 70000, false, SpiCorrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Archive a = OneStored();
    Bytes tail(c.trailing, '#');
    if (c.declared) a.comment = tail;
    Bytes bytes = a.Build();
    if (!c.declared) bytes.insert(bytes.end(), tail.begin(), tail.end());
    Listing list = List(Serve("search.zip", bytes));
    ASSERT_EQ(list.result, c.result);
    if (c.result == SpiOk) EXPECT_EQ(list.EntryCount(), 1u);
  }
}

// --- names ---

TEST_F(Hostile, NameOfMaximalLengthKeepsBothFieldsBounded) {
  std::string directory(40000, 'd');
  std::string file(0xFFFF - directory.size() - 1, 'f');
  std::string entryName = directory + "/" + file;
  ASSERT_EQ(entryName.size(), 0xFFFFu);
  std::string name = Serve("longname.zip", OneStored(entryName).Build());
  Listing list = List(name);
  ASSERT_EQ(list.result, SpiOk);
  ASSERT_EQ(list.EntryCount(), 1u);
  fileInfo viaLocal{};
  ASSERT_EQ(GetFileInfo(name.c_str(), 0, nullptr, 0, &viaLocal), SpiOk);
  for (const fileInfo* r : {&list[0], static_cast<const fileInfo*>(&viaLocal)}) {
    EXPECT_EQ(std::string(r->path, sizeof r->path), std::string(199, 'd') + '\0');
    EXPECT_EQ(std::string(r->filename, sizeof r->filename), std::string(199, 'f') + '\0');
  }
}

// Composition's working memory is bounded by the name itself: with a
// megabyte free, the W records of a 65,535-byte flagged name come as the
// classic ones do, whether no character can change (no memory is taken for
// it), only the first one can (a name-long stable tail is not held as code
// points), or the first and the last can (the whole name is the run composed).
TEST_F(Hostile, LongFlaggedNamesComposeWithinAMegabyte) {
  struct Case {
    const char* what;
    std::string name;
    WCHAR last;
  };
  const Case cases[] = {
      {"nothing to compose", std::string(0xFFFF, 'n'), u'n'},
      {"a mark first", "\xCC\x81" + std::string(0xFFFF - 2, 'n'), u'n'},
      {"marks first and last", "\xCC\x81" + std::string(0xFFFF - 4, 'n') + "\xCC\x81", u'\u0144'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Archive a = OneStored(c.name);
    a.entries[0].flags |= 0x0800;
    std::string name = Serve("longflagged.zip", a.Build());
    WString wide(name.begin(), name.end());
    standin::SetAllocationLimit(1u << 20);
    fileInfo classic{};
    fileInfoW w{};
    EXPECT_EQ(GetFileInfo(name.c_str(), 0, nullptr, 0, &classic), SpiOk);
    EXPECT_EQ(GetFileInfoW(wide.c_str(), 0, nullptr, 0, &w), SpiOk);
    EXPECT_EQ(w.filename[198], c.last);
    standin::SetAllocationLimit(kAllocationLimit);
  }
}

TEST_F(Hostile, NameRunningPastTheEndOfTheFileReadsAsZeros) {
  // The end record comes first and says its directory starts right after it
  // (size 0xFFFFFFEA: the move back is 0); the one central header there
  // claims a name of 65,535 bytes of which the file holds five.
  Bytes bytes = OneStored().Build();
  bytes.resize(Find(bytes, "PK\x01\x02"));  // keep the local entry only
  size_t end = bytes.size();
  Archive endOnly;
  Bytes record = endOnly.Build();
  Put32(record, kEndDirectorySizeField, 0xFFFFFFEAu);
  Put32(record, kEndDirectoryOffsetField, static_cast<uint32_t>(end + record.size()));
  bytes.insert(bytes.end(), record.begin(), record.end());
  Bytes central = ToBytes(std::string("PK\x01\x02", 4));
  central.resize(46, 0);
  central[28] = 0xFF;  // name length 65,535
  central[29] = 0xFF;
  Bytes partial = ToBytes("dir/x");
  central.insert(central.end(), partial.begin(), partial.end());
  bytes.insert(bytes.end(), central.begin(), central.end());

  Listing list = List(Serve("pastend.zip", bytes));
  ASSERT_EQ(list.result, SpiOk);
  ASSERT_EQ(list.EntryCount(), 1u);
  EXPECT_STREQ(list[0].path, "dir\\");
  // The name's last 199 bytes are zeros that never came from the file.
  EXPECT_EQ(std::string(list[0].filename, 200), std::string(200, '\0'));
}

// --- extraction from hostile positions ---

TEST_F(Hostile, EntriesWhoseDataOverlap) {
  // "whole" claims as its data everything after its header: the next entry's
  // local header, data and the directory. "twin" is a second central header
  // for the first entry. Each is extracted as what its header says.
  Archive a;
  a.entries.push_back(Stored("first.txt", ToBytes("first data")));
  a.entries.push_back(Stored("next.txt", ToBytes("next data")));
  std::vector<uint32_t> pos;
  Bytes plain = a.Build(&pos);
  uint32_t rest =
      static_cast<uint32_t>(plain.size() - (kLocalHeaderSize + 9));  // after first's name
  a.entries[0].compressedSize = a.entries[0].uncompressedSize = rest;
  Bytes bytes = a.Build(&pos);
  std::string name = Serve("overlap.zip", bytes);

  Extraction whole = Get(name, static_cast<PositionArg>(pos[0]));
  ASSERT_EQ(whole.result, SpiOk);
  EXPECT_EQ(whole.data, Bytes(bytes.begin() + kLocalHeaderSize + 9, bytes.end()));
  Extraction next = Get(name, static_cast<PositionArg>(pos[1]));
  ASSERT_EQ(next.result, SpiOk);
  EXPECT_EQ(next.data, ToBytes("next data"));
}

TEST_F(Hostile, OffsetsNotHoldingALocalHeader) {
  Archive a = OneStored();
  Bytes bytes = a.Build();
  std::string name = Serve("offsets.zip", bytes);
  uint32_t central = static_cast<uint32_t>(Find(bytes, "PK\x01\x02"));
  struct Case {
    const char* what;
    PositionArg offset;
  };
  const Case cases[] = {
      {"the central header", static_cast<PositionArg>(central)},
      {"the end record", static_cast<PositionArg>(bytes.size() - 22)},
      {"inside the local header", 1},
      {"the last byte", static_cast<PositionArg>(bytes.size() - 1)},
      {"just past the end", static_cast<PositionArg>(bytes.size())},
      {"0x7FFFFFFF", 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fileInfo record;
    std::memset(&record, 0x5A, sizeof record);
    EXPECT_EQ(GetFileInfo(name.c_str(), c.offset, nullptr, 0, &record), SpiCorrupt);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&record)[8], 0x5A) << "record written";
    Extraction x = Get(name, c.offset);
    EXPECT_EQ(x.result, SpiCorrupt);
    EXPECT_EQ(x.slot, nullptr);
  }
}

TEST_F(Hostile, OffsetOf0xFFFFFFFFIsAPositionNotTheStart) {
  // Hosts pass positions through a LONG: 0xFFFFFFFF arrives as -1, and is
  // the position 4 GiB - 1, not a move refused back to the header at 0.
  Archive a = OneStored("start.txt", "at the start");
  std::string name = Serve("minus1.zip", a.Build());
  fileInfo record;
  std::memset(&record, 0x5A, sizeof record);
  EXPECT_EQ(GetFileInfo(name.c_str(), static_cast<PositionArg>(0xFFFFFFFFu), nullptr, 0, &record),
            SpiCorrupt);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&record)[8], 0x5A) << "record written";
  Extraction x = Get(name, static_cast<PositionArg>(0xFFFFFFFFu));
  EXPECT_EQ(x.result, SpiCorrupt);
  EXPECT_EQ(x.slot, nullptr);
}

TEST_F(Hostile, FileChangingBetweenListingAndExtraction) {
  Archive a;
  a.entries.push_back(Stored("stored.bin", Bytes(1000, 'x')));
  a.entries.push_back(Deflated("deflated.bin", Bytes(5000, 'y')));
  a.entries.push_back(Streamed(Deflated("streamed.bin", Bytes(300, 'z'))));
  std::vector<uint32_t> pos;
  Bytes original = a.Build(&pos);
  std::string name = Serve("changing.zip", original);
  Listing list = List(name);
  ASSERT_EQ(list.result, SpiOk);
  ASSERT_EQ(list.EntryCount(), 3u);

  // Cut in the middle of the stored data: the entry is corrupt, not a block
  // of zeros handed over as success; the entries after the cut are gone.
  Bytes cut(original.begin(), original.begin() + pos[0] + kLocalHeaderSize + 10 + 400);
  Serve(name, cut);
  Extraction stored = Get(name, static_cast<PositionArg>(pos[0]));
  EXPECT_EQ(stored.result, SpiCorrupt);
  EXPECT_EQ(stored.slot, nullptr);
  EXPECT_EQ(Get(name, static_cast<PositionArg>(pos[1])).result, SpiCorrupt);
  fileInfo record{};
  EXPECT_EQ(GetFileInfo(name.c_str(), static_cast<PositionArg>(pos[2]), nullptr, 0, &record),
            SpiCorrupt);

  // Cut inside the deflated data, five bytes before the stream's end: the
  // decoder uses up the input with room left in the block, so the entry is
  // corrupt, not what it decoded with a zero tail.
  uint32_t streamSize = a.entries[1].compressedSize;
  Serve(name, Bytes(original.begin(),
                    original.begin() + pos[1] + kLocalHeaderSize + 12 + streamSize - 5));
  Extraction deflated = Get(name, static_cast<PositionArg>(pos[1]));
  EXPECT_EQ(deflated.result, SpiCorrupt);
  EXPECT_EQ(deflated.slot, nullptr);

  // Without its directory, the streamed entry's sizes are the local
  // header's zeros: no compressed bytes at all, which the decoder reports as
  // an error (not even an empty stream is there), so the data is corrupt.
  Serve(name, Bytes(original.begin(), original.begin() + Find(original, "PK\x01\x02")));
  Extraction streamed = Get(name, static_cast<PositionArg>(pos[2]));
  EXPECT_EQ(streamed.result, SpiCorrupt);
  EXPECT_EQ(streamed.slot, nullptr);

  // Grown by a megabyte of garbage after the end record: the listing is
  // gone (no end record within reach), but each entry is still where it was.
  Bytes grown = original;
  grown.insert(grown.end(), 1u << 20, '#');
  Serve(name, grown);
  EXPECT_EQ(List(name).result, SpiCorrupt);
  Extraction again = Get(name, static_cast<PositionArg>(pos[1]));
  ASSERT_EQ(again.result, SpiOk);
  EXPECT_EQ(again.data, Bytes(5000, 'y'));
}

// --- names, headers and data that run past the room or the file ---

// A name asked for by GetFileInfo is copied, its slashes made backslashes,
// into room for the longest listed name and one more byte. A name whose
// double-byte character starts at byte 398 fills that room, and its zero
// byte must not be written past it. Names of that length or longer name no
// entry.
TEST_F(Hostile, LookupOfANameEndingInADoubleByteCharacterPastTheRoom) {
  standin::SetCodePage(932);
  // Listed as 198 bytes of path and 199 of filename: the longest a record holds.
  const std::string longest = std::string(198, 'd') + "\\" + std::string(199, 'f');
  std::string name = Serve("long-lookup.zip", OneStored(longest).Build());
  for (size_t length : {398, 399, 400, 401}) {
    SCOPED_TRACE(length);
    std::string wanted(length, 'a');
    wanted[length - 2] = '\x88';  // one double-byte character
    wanted[length - 1] = '\x9F';
    fileInfo record;
    std::memset(&record, 0x5A, sizeof record);
    EXPECT_EQ(GetFileInfo(name.c_str(), 0, wanted.c_str(), kSpiIgnoreCase, &record),
              SpiOtherError);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&record)[8], 0x5A) << "record written";
  }
  fileInfo record{};
  EXPECT_EQ(GetFileInfo(name.c_str(), 0, longest.c_str(), 0, &record), SpiOk);
  EXPECT_EQ(record.filesize, 8u);
  standin::SetCodePage(1252);
}

// When fewer than a header's 46 bytes stand between the directory's start
// and the end of the file, the walk's buffer (no larger than what the file
// holds) must grow for the header. A growth that fails ends the walk; the
// header is never parsed past the buffer's end.
TEST_F(Hostile, HeaderCutByTheFileEndWhenItsBufferCannotGrow) {
  // A central header signature, then an end record whose directory is those
  // 4 bytes: the header's fixed part runs into the end record and past the
  // end of the file.
  Bytes bytes = ToBytes(std::string("PK\x01\x02", 4));
  Archive empty;
  empty.directorySize = 4;
  Bytes end = empty.Build();
  bytes.insert(bytes.end(), end.begin(), end.end());
  std::string name = Serve("cut-header.zip", bytes);
  ASSERT_EQ(List(name).EntryCount(), 1u);
  for (long k = 1; k <= 6; ++k) {
    SCOPED_TRACE(k);
    standin::FailAllocation(k);
    Listing list = spitest::List(name);  // the fault is the file's listing's
    standin::FailAllocation(0);
    EXPECT_TRUE(list.result == SpiOk || (list.result == SpiNoMemory && list.slot == nullptr))
        << list.result;
  }
}

// A streamed entry whose end record claims a directory of 0x80000000 bytes
// leaves the file past 2 GiB after the lookup of its sizes; the way back to
// its name must still be found (tests/behaviour/hostile_far_positions_test.cpp
// has the case against the real DLL). Here the local header's name or extra
// field runs into the end record and past the end of the file: the bytes the
// file holds must be in the record, zeros after them.
TEST_F(Hostile, StreamedEntryAfterAFarLookupKeepsTheNameBytesTheFileHolds) {
  struct Case {
    const char* what;
    const char* hex;
    std::string filename;  // its first bytes
  };
  const Case cases[] = {
      {"a name into the end record, an extra field past the file's end",
       "504b0304148f8f8f8f74206100000000000000000080000202000c00027420504b0506"
       "2061000000000000000000800002000c0002",
       std::string(" PK\x05\x06 a\0\0\0\0\0\0", 13)},
      {"a name past the file's end",
       "504b03041400086d657adaef0100000000000000000000000000cc00006468504b0506"
       "01a506fd2600000000000080a506fd260000",
       std::string("\x01\xa5\x06\xfd\x26\0", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = Serve("far-lookup.zip", Hex(c.hex));
    fileInfo record{};
    ASSERT_EQ(GetFileInfo(name.c_str(), 0, nullptr, 0, &record), SpiOk);
    EXPECT_EQ(std::string(record.filename, c.filename.size()), c.filename);
  }
}

}  // namespace
