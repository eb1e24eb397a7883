// Deflate64 entries (method 9) through the exports: named in the listing,
// extracted whole, streamed or not, and refused when cut or corrupt.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "deflate64_writer.h"
#include "spi_checks.h"

namespace {

using namespace spitest;
using namespace ziptest;

// An entry whose data is `stream`, listed with the sizes and CRC-32 of
// `contents`.
Entry Deflate64Entry(const std::string& name, const Bytes& stream, const Bytes& contents) {
  // The empty token list only gets an entry of the right method; its data, CRC and sizes are then
  // replaced. Since CRC and uncompressed size come from `contents`, a damaged stream still claims
  // the intact result.
  Entry e = Deflate64(name, {});
  e.data = stream;
  e.crc = Crc32(contents);
  e.compressedSize = static_cast<uint32_t>(stream.size());
  e.uncompressedSize = static_cast<uint32_t>(contents.size());
  return e;
}

// 70,000 bytes, then a match of 65,538 from 65,536 back (length code 285
// with all 16 extra bits set) and matches through distance codes 30 and 31.
std::vector<Token> FarTokens() {
  // The 70,000 literals put every distance below within the output already written. The first
  // match is two bytes longer than its distance, so its last two bytes repeat the first two it
  // wrote. The whole expands to 70,000 + 65,538 + 258 + 4,000 = 139,796 bytes.
  std::vector<Token> t = Literals(Concat(Text(30000), PseudoRandom(40000, 8)));
  t.push_back(Match(65538, 65536));
  t.push_back(Match(258, 40000));
  t.push_back(Match(4000, 60000));
  return t;
}

TEST(Deflate64Entry, ListsAsDefl64AndExtractsByteForByte) {
  std::vector<Token> tokens = FarTokens();
  Bytes contents = Expand(tokens);
  Bytes small = ToBytes("a short one");
  Archive a;
  a.entries = {Deflate64("far.bin", tokens), Streamed(Deflate64("streamed/far.bin", tokens)),
               Deflate64("small.txt", Literals(small))};
  std::vector<uint32_t> pos;
  std::string archive = PutArchive("deflate64.zip", a.Build(&pos));
  Listing l = List(archive);
  ASSERT_EQ(l.result, SpiOk);
  ASSERT_EQ(l.EntryCount(), 3u);
  const Bytes* expected[] = {&contents, &contents, &small};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(a.entries[i].name);
    // All eight bytes are compared, so the two NULs after the name count too.
    EXPECT_EQ(std::memcmp(l[i].method, "Defl64\0\0", 8), 0);
    for (bool wide : {false, true}) {
      PositionArg at = static_cast<PositionArg>(pos[i]);
      Extraction e = wide ? ExtractW(archive, at) : Extract(archive, at);
      ASSERT_EQ(e.result, SpiOk) << (wide ? "GetFileW" : "GetFile");
      // A plain truth check keeps a mismatch from printing both buffers.
      EXPECT_TRUE(e.data == *expected[i]);
    }
  }
}

TEST(Deflate64Entry, RefusesCutAndCorruptStreamsWithTheSlotNull) {
  std::vector<Token> tokens = FarTokens();
  Bytes contents = Expand(tokens);
  Bytes stream = FixedDeflate64(tokens);
  Bytes cut(stream.begin(), stream.begin() + stream.size() / 2);
  // One byte is out when the match reaches two back, one before the start. The listed contents are
  // 1 + 10 = 11 bytes, so the size agrees and the distance is what's wrong.
  Bytes farBack = FixedDeflate64({Literal('a'), Match(10, 2)});
  Bytes badType = stream;
  // Bit 0 is the final-block flag and bits 1 and 2 the type, so setting both gives the reserved
  // type 3 and leaves the flag alone.
  badType[0] |= 0x06;  // block type 3
  struct Case {
    const char* what;
    Entry entry;
  } cases[] = {
      {"cut in half", Deflate64Entry("cut", cut, contents)},
      {"cut, streamed", Streamed(Deflate64Entry("cut-streamed", cut, contents))},
      {"compressed size short of the stream", [&] {
         Entry e = Deflate64Entry("short", stream, contents);
         // The data stays whole and only the listed size shrinks to a third.
         e.compressedSize = static_cast<uint32_t>(stream.size() / 3);
         return e;
       }()},
      {"distance before the start", Deflate64Entry("far-back", farBack, ToBytes("aaaaaaaaaaa"))},
      {"block type 3", Deflate64Entry("bad-type", badType, contents)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Archive a;
    a.entries = {c.entry};
    std::string archive = PutArchive("deflate64-bad.zip", a.Build());
    // The archive's only entry is at position 0, so Build isn't asked for positions.
    Extraction e = Extract(archive, 0);
    EXPECT_EQ(e.result, SpiCorrupt);
    EXPECT_EQ(e.slot, nullptr);
  }
}

}  // namespace
