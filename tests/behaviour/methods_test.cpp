// The compression methods besides stored and deflate: archives from the real
// writers decoded byte for byte, the rules each method's header and end
// come with, and what a cut, damaged or memory-hungry stream gives.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "embedded_files.h"
#include "method_streams.h"
#include "spi_checks.h"

namespace {

using namespace spitest;
using namespace ziptest;

constexpr uint16_t kDeflate = 8, kBzip2 = 12, kLzma = 14, kZstd = 93, kXz = 95;

// The fixtures' contents by name, from reference.zip (deflated by zipfile).
const std::map<std::string, Bytes>& Reference() {
  static const std::map<std::string, Bytes> contents = [] {
    std::map<std::string, Bytes> m;
    std::string archive = PutArchive("methods-reference.zip", EmbeddedBytes("reference.zip"));
    Listing l = List(archive);
    for (size_t i = 0; i < l.EntryCount(); ++i) {
      Extraction x = Extract(archive, static_cast<PositionArg>(l[i].position));
      EXPECT_EQ(x.result, SpiOk);
      m[Filename(l[i])] = x.data;
    }
    return m;
  }();
  return contents;
}

std::string MethodField(const char* name) { return std::string(name, 8); }

// An archive of one entry; returns its extraction.
Extraction ExtractOnly(const std::string& name, const Entry& entry) {
  Archive a;
  a.entries.push_back(entry);
  return Extract(PutArchive(name, a.Build()), 0);
}

struct WriterCase {
  const char* archive;
  const char* writer;
};

class RealWriter : public ::testing::TestWithParam<WriterCase> {};

TEST_P(RealWriter, ListsTheMethodAndDecodesEveryEntryByteForByte) {
  const WriterCase& c = GetParam();
  std::string archive = PutArchive(c.archive, EmbeddedBytes(c.archive));
  Listing l = List(archive);
  ASSERT_EQ(l.result, SpiOk);
  ASSERT_GT(l.EntryCount(), 0u);
  for (size_t i = 0; i < l.EntryCount(); ++i) {
    SCOPED_TRACE(Filename(l[i]));
    auto expected = Reference().find(Filename(l[i]));
    ASSERT_NE(expected, Reference().end());
    EXPECT_TRUE(Method(l[i]) == MethodField("BZip2\0\0\0") ||
                Method(l[i]) == MethodField("LZMA\0\0\0\0") ||
                Method(l[i]) == MethodField("XZ\0\0\0\0\0\0") ||
                Method(l[i]) == MethodField("Stored\0\0"))
        << Method(l[i]);
    EXPECT_EQ(l[i].filesize, expected->second.size());
    EXPECT_EQ(l[i].crc, Crc32(expected->second));
    for (bool wide : {false, true}) {
      PositionArg at = static_cast<PositionArg>(l[i].position);
      Extraction x = wide ? ExtractW(archive, at) : Extract(archive, at);
      ASSERT_EQ(x.result, SpiOk) << (wide ? "GetFileW" : "GetFile");
      EXPECT_TRUE(x.data == expected->second);
    }
  }
}

// 7-Zip's streamed entries (-so) carry flag bit 3; its LZMA ones set the
// end-marker bit in the central header only. zipfile's streamed ones mix
// bzip2 and LZMA.
INSTANTIATE_TEST_SUITE_P(
    Methods, RealWriter,
    ::testing::Values(WriterCase{"7z_bzip2.zip", "7-Zip"}, WriterCase{"7z_lzma.zip", "7-Zip"},
                      WriterCase{"7z_xz.zip", "7-Zip"},
                      WriterCase{"7z_bzip2_streamed.zip", "7-Zip -so"},
                      WriterCase{"7z_lzma_streamed.zip", "7-Zip -so"},
                      WriterCase{"7z_xz_streamed.zip", "7-Zip -so"},
                      WriterCase{"py_bzip2.zip", "zipfile, 100k blocks"},
                      WriterCase{"py_lzma.zip", "zipfile"},
                      WriterCase{"py_streamed.zip", "zipfile, unseekable"}),
    [](const ::testing::TestParamInfo<WriterCase>& info) {
      std::string name = info.param.archive;
      for (char& ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(Zstandard, DecodesFramesOfTheToolPlainAndStreamed) {
  // One frame; two frames in one entry; a frame whose header asks for a
  // 1 GiB window and gives no content size (decoded in one pass into the
  // block, so the window is never allocated).
  struct Case {
    const char* frames;
    const char* contents;
  };
  const Case cases[] = {{"text.txt.zst", "text.txt"},
                        {"pixels.raw.zst", "pixels.raw"},
                        {"text.txt.wide.zst", "text.txt"}};
  for (const Case& c : cases) {
    for (bool streamed : {false, true}) {
      SCOPED_TRACE(std::string(c.frames) + (streamed ? ", streamed" : ""));
      const Bytes& contents = Reference().at(c.contents);
      Entry e = Compressed(c.contents, kZstd, EmbeddedBytes(c.frames), contents);
      Archive a;
      a.entries.push_back(streamed ? Streamed(e) : e);
      std::string archive = PutArchive("zstd-tool.zip", a.Build());
      Listing l = List(archive);
      ASSERT_EQ(l.EntryCount(), 1u);
      EXPECT_EQ(Method(l[0]), MethodField("Zstd\0\0\0\0"));
      for (bool wide : {false, true}) {
        Extraction x = wide ? ExtractW(archive, 0) : Extract(archive, 0);
        ASSERT_EQ(x.result, SpiOk) << (wide ? "GetFileW" : "GetFile");
        EXPECT_TRUE(x.data == contents);
      }
    }
  }
}

TEST(Lzma, DecodesTheEntrysSizeWhateverTheEndMarkerFlagSays) {
  // Writers set flag bit 1 (end marker present) unreliably: with the size
  // known, the stream is decoded to it and an end marker right after it is
  // taken, with or without the flag.
  Bytes contents = Concat(Text(20000), PseudoRandom(3000, 5));
  for (bool endMarker : {true, false}) {
    for (uint16_t flag : {0, 2}) {
      SCOPED_TRACE(std::string(endMarker ? "end marker" : "no end marker") + ", flag bit 1 " +
                   (flag ? "set" : "clear"));
      Entry e = Compressed("e.bin", kLzma, LzmaZipStream(contents, endMarker), contents);
      e.flags = flag;
      Extraction x = ExtractOnly("lzma-eos.zip", e);
      ASSERT_EQ(x.result, SpiOk);
      EXPECT_TRUE(x.data == contents);
    }
  }
}

// A stream of each method over `contents`.
Bytes StreamOf(uint16_t method, const Bytes& contents) {
  switch (method) {
    case kBzip2: return Bzip2Stream(contents);
    case kLzma: return LzmaZipStream(contents, true);
    case kZstd: return ZstdFrame(contents);
    default: return XzStream(contents);
  }
}

const uint16_t kMethods[] = {kBzip2, kLzma, kZstd, kXz};

TEST(EveryMethod, IgnoresBytesAfterTheStreamsEnd) {
  Bytes contents = Text(5000);
  for (uint16_t method : kMethods) {
    SCOPED_TRACE(method);
    Bytes stream = Concat(StreamOf(method, contents), PseudoRandom(100, 3));
    Extraction x = ExtractOnly("trailing.zip", Compressed("t", method, stream, contents));
    ASSERT_EQ(x.result, SpiOk);
    EXPECT_TRUE(x.data == contents);
  }
}

TEST(EveryMethod, EmptyContentsDecodeToAnEmptyBlock) {
  for (uint16_t method : kMethods) {
    SCOPED_TRACE(method);
    Extraction x = ExtractOnly("empty.zip", Compressed("e", method, StreamOf(method, {}), {}));
    EXPECT_EQ(x.result, SpiOk);
    EXPECT_TRUE(x.data.empty());
  }
}

TEST(EveryMethod, CutOrDamagedStreamsGiveCorruptAndANullSlot) {
  Bytes contents = Concat(Text(30000), PseudoRandom(20000, 9));
  for (uint16_t method : kMethods) {
    Bytes whole = StreamOf(method, contents);
    struct Variant {
      const char* what;
      Bytes stream;
    };
    Bytes damaged = whole;
    for (size_t i = whole.size() / 2; i < whole.size() / 2 + 16; ++i) damaged[i] ^= 0x5A;
    Bytes badHeader = whole;
    badHeader[method == kLzma ? 2 : 0] ^= 0xFF;  // LZMA: the properties' size
    std::vector<Variant> variants = {
        {"cut in half", Bytes(whole.begin(), whole.begin() + whole.size() / 2)},
        {"header only", Bytes(whole.begin(), whole.begin() + 5)},
        {"no data", {}},
        {"a bad header", badHeader}};
    // LZMA's raw data has no check of its own: damage in it may decode to
    // other bytes, which the host's CRC-32 check then catches.
    if (method != kLzma) variants.push_back({"damaged in the middle", damaged});
    for (const Variant& v : variants) {
      SCOPED_TRACE(std::to_string(method) + ": " + v.what);
      Extraction x = ExtractOnly("damaged.zip", Compressed("d", method, v.stream, contents));
      EXPECT_EQ(x.result, SpiCorrupt);
      EXPECT_EQ(x.slot, nullptr);
    }
  }
}

TEST(EveryMethod, DictionaryHeadersLargerThanTheEntryStillDecode) {
  // Working memory is taken at what the entry can use: a 4 GiB LZMA or XZ
  // dictionary on a small entry decodes as a small one does.
  Bytes contents = Text(40000);
  Bytes lzma = LzmaZipStream(contents, true);
  SetLzmaDictionary(&lzma, 0xFFFFFFFFu);
  Bytes xz = XzStream(contents);
  SetXzDictionaryByte(&xz, 40);
  for (const Entry& e : {Compressed("lzma", kLzma, lzma, contents),
                         Compressed("xz", kXz, xz, contents)}) {
    SCOPED_TRACE(e.name);
    Extraction x = ExtractOnly("hungry.zip", e);
    ASSERT_EQ(x.result, SpiOk);
    EXPECT_TRUE(x.data == contents);
  }
}

TEST(EveryMethod, AStreamOfAnotherSizeThanTheEntrysIsCorrupt) {
  // A stream of fewer bytes than the headers say is not this entry's. Nor is
  // one still going when the block is full: each of these streams ends with
  // a check or a marker (bzip2's combined CRC, XZ's index, a frame's size,
  // LZMA's end marker or the range coder's end).
  Bytes text = Text(10000);
  Bytes six(text.begin(), text.begin() + 6000);
  const struct {
    const char* what;
    Bytes streamed;  // what the stream holds
    Bytes declared;  // what the headers say the entry holds
  } cases[] = {
      {"ends before the entry's size", six, text},
      {"goes on past the entry's size", text, six},
  };
  for (const auto& c : cases) {
    for (uint16_t method : kMethods) {
      for (bool endMarker : {true, false}) {
        if (!endMarker && method != kLzma) continue;
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(method) +
                     (endMarker ? "" : ", no end marker"));
        Bytes stream = method == kLzma ? LzmaZipStream(c.streamed, endMarker)
                                       : StreamOf(method, c.streamed);
        Extraction x = ExtractOnly("sizes.zip", Compressed("e", method, stream, c.declared));
        EXPECT_EQ(x.result, SpiCorrupt);
        EXPECT_EQ(x.slot, nullptr);
      }
    }
  }
}

TEST(Deflate, CodesNoStreamMayHoldAreCorruptWhicheverDecoderReadsThem) {
  // A fixed block's code reaches length codes 286 and 287 and distance codes
  // 30 and 31, which mean nothing in deflate. The fast decoder would read 286
  // as a length of 258 and fill the block exactly; the entry is corrupt.
  const struct {
    const char* what;
    Bytes stream;
    Bytes declared;
  } cases[] = {
      {"'a', then length code 286", {0x4b, 0x1c, 0x03, 0x00, 0x00, 0x00}, Bytes(259, 'a')},
      {"'aaa', then distance code 30", {0x4b, 0x4c, 0x4c, 0x04, 0x3e, 0, 0, 0, 0, 0},
       Bytes(6, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Extraction x = ExtractOnly("codes.zip", Compressed("e", kDeflate, c.stream, c.declared));
    EXPECT_EQ(x.result, SpiCorrupt);
    EXPECT_EQ(x.slot, nullptr);
  }
}

}  // namespace
