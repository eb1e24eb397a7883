// GetFile into memory: the bytes handed over, the progress calls, the flag
// rules, and what the block holds when the archive lies or runs short.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "spi_checks.h"

namespace {

using namespace spitest;
using namespace ziptest;

// The progress callback records its calls; it asks to stop on call number
// stopOnCall (1-based; 0 never).
using ProgressCall = std::array<int64_t, 3>;  // nNum, nDenom, lData
struct ProgressLog {
  std::vector<ProgressCall> calls;
  size_t stopOnCall = 0;
};
ProgressLog g_progress;

int SPI_API RecordProgress(int num, int denom, CallbackData lData) {
  g_progress.calls.push_back({num, denom, lData});
  return g_progress.calls.size() == g_progress.stopOnCall ? 1 : 0;
}

class GetFileTest : public ::testing::Test {
 protected:
  void SetUp() override { g_progress = ProgressLog{}; }
};

TEST_F(GetFileTest, ExtractsStoredAndDeflatedByteForByte) {
  Bytes random = PseudoRandom(300 * 1024, 1);
  Bytes text = Text(400 * 1024);
  Bytes mixed = Concat(PseudoRandom(100 * 1024, 2), Text(150 * 1024));
  Archive a;
  a.entries = {Stored("random.bin", random),        Deflated("random.bin.z", random),
               Stored("text.txt", text),            Deflated("text.txt.z", text, 9),
               Deflated("mixed.z", mixed, 1),       Stored("small", ToBytes("x")),
               Deflated("small.z", ToBytes("x"))};
  std::vector<uint32_t> pos;
  std::string archive = PutArchive("get-bytes.zip", a.Build(&pos));
  const Bytes* contents[] = {&random, &random, &text, &text, &mixed, nullptr, nullptr};
  for (size_t i = 0; i < a.entries.size(); ++i) {
    SCOPED_TRACE(a.entries[i].name);
    Extraction e = Extract(archive, static_cast<PositionArg>(pos[i]));
    ASSERT_EQ(e.result, SpiOk);
    Bytes expected = contents[i] ? *contents[i] : ToBytes("x");
    ASSERT_EQ(e.data.size(), expected.size());
    EXPECT_TRUE(e.data == expected);
  }
}

Archive OneDeflated() {
  Archive a;
  a.entries.push_back(Deflated("one.txt", Text(10000)));
  return a;
}

TEST_F(GetFileTest, SkipsLocalNameAndExtraFieldOfItsOwnLength) {
  // The data follows the local header's own name and extra field, whatever
  // lengths the central header gives for them.
  Bytes text = Text(2000);
  Archive a;
  Entry stored = Stored("central.txt", text);
  stored.localName = "a-longer-local-name.txt";
  stored.localExtra = Bytes(37, 0xEE);
  Entry deflated = Deflated("d", text);
  deflated.localExtra = Bytes(300, 0x55);
  deflated.centralExtra = Bytes(4, 0x66);
  a.entries = {stored, deflated};
  std::vector<uint32_t> pos;
  std::string archive = PutArchive("get-extra.zip", a.Build(&pos));
  for (size_t i = 0; i < pos.size(); ++i) {
    SCOPED_TRACE(i);
    Extraction e = Extract(archive, static_cast<PositionArg>(pos[i]));
    ASSERT_EQ(e.result, SpiOk);
    EXPECT_EQ(e.data, text);
  }
}

TEST_F(GetFileTest, CallsProgressAtStartAndEndPassingLData) {
  std::string archive = PutArchive("get-progress.zip", OneDeflated().Build());
  // The last value needs all 64 bits where lData is pointer-sized.
  const auto wide = static_cast<CallbackData>(INT64_C(-0x123456789ABCDEF));
  for (CallbackData lData : {CallbackData(0), CallbackData(0x12345678), CallbackData(-5), wide}) {
    SCOPED_TRACE(lData);
    g_progress = ProgressLog{};
    Extraction e = Extract(archive, 0, kFileToMemory, RecordProgress, lData);
    ASSERT_EQ(e.result, SpiOk);
    EXPECT_EQ(e.data, Text(10000));
    std::vector<ProgressCall> expected = {{0, 100, lData}, {100, 100, lData}};
    EXPECT_EQ(g_progress.calls, expected);
  }
}

TEST_F(GetFileTest, StopsBeforeAnyWorkWhenFirstProgressCallAsks) {
  // Neither the flag nor the file is looked at first: a missing file and a
  // refused flag still give "aborted", with the slot as it was.
  std::string archive = PutArchive("get-stop-first.zip", OneDeflated().Build());
  struct Case {
    const char* what;
    std::string archive;
    unsigned flag;
  } cases[] = {
      {"good call", archive, kFileToMemory},
      {"missing file", archive + ".absent", kFileToMemory},
      {"refused flag", archive, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    g_progress = ProgressLog{};
    g_progress.stopOnCall = 1;
    Extraction e = Extract(k.archive, 0, k.flag, RecordProgress, 77);
    EXPECT_EQ(e.result, SpiAborted);
    // Into memory the slot is null after every failure; a directory output's
    // `dest` is a path, never written.
    EXPECT_EQ(e.slot, k.flag == kFileToMemory ? nullptr : Sentinel());
    std::vector<ProgressCall> expected = {{0, 100, 77}};
    EXPECT_EQ(g_progress.calls, expected);
  }
}

TEST_F(GetFileTest, HandsOverCompleteBlockWhenFinalProgressCallStops) {
  std::string archive = PutArchive("get-stop-final.zip", OneDeflated().Build());
  g_progress.stopOnCall = 2;
  Extraction e = Extract(archive, 0, kFileToMemory, RecordProgress, 1);
  EXPECT_EQ(e.result, SpiAborted);
  ASSERT_NE(e.slot, nullptr);
  ASSERT_NE(e.slot, Sentinel());
  EXPECT_EQ(e.data, Text(10000));
  EXPECT_EQ(g_progress.calls.size(), 2u);
}

TEST_F(GetFileTest, ReadsInputAndOutputKindsFromTheFlag) {
  std::string archive = PutArchive("get-flags.zip", OneDeflated().Build());
  struct Case {
    unsigned flag;
    int result;
  } cases[] = {
      // (Output kind 0, a folder, is folder_output_test's.)
      // From memory `len` is the image's size: no bytes, no local header.
      {0x101, SpiCorrupt},        {0x107, SpiCorrupt},        {0x704, SpiCorrupt},
      {0x100, SpiOk},             {0x200, SpiOk},             {0x400, SpiOk},
      {0x700, SpiOk},             {0x1F8, SpiOk},             {0xFFFFF900, SpiOk},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.flag);
    g_progress = ProgressLog{};
    Extraction e = Extract(archive, 0, k.flag, RecordProgress, 9);
    EXPECT_EQ(e.result, k.result);
    if (k.result == SpiOk) {
      EXPECT_EQ(e.data, Text(10000));
      EXPECT_EQ(g_progress.calls.size(), 2u);
    } else {
      EXPECT_EQ(e.slot, (k.flag & 0x700) != 0 ? nullptr : Sentinel());
      std::vector<ProgressCall> expected = {{0, 100, 9}};  // checked after the first call
      EXPECT_EQ(g_progress.calls, expected);
    }
  }
}

TEST_F(GetFileTest, ReportsCorruptWithoutLocalHeaderAndNullsDest) {
  Archive a = OneDeflated();
  Bytes bytes = a.Build();
  std::string archive = PutArchive("get-offsets.zip", bytes);
  const PositionArg size = static_cast<PositionArg>(bytes.size());
  for (PositionArg position : {PositionArg(1), PositionArg(30 + 7 + 10), size - 22, size, size + 1,
                               PositionArg(0x7FFFFFFF)}) {
    SCOPED_TRACE(position);
    g_progress = ProgressLog{};
    Extraction e = Extract(archive, position, kFileToMemory, RecordProgress, 0);
    EXPECT_EQ(e.result, SpiCorrupt);
    EXPECT_EQ(e.slot, nullptr);
    EXPECT_EQ(g_progress.calls.size(), 1u);
  }
}

TEST_F(GetFileTest, TakesNegativeOffsetAsPositionPastTwoGibibytes) {
  // Never the first entry's bytes for a position the host passed through a LONG.
  std::string archive = PutArchive("get-negative.zip", OneDeflated().Build());
  for (PositionArg position : {PositionArg(-1), static_cast<PositionArg>(0x80000000u)}) {
    SCOPED_TRACE(position);
    Extraction e = Extract(archive, position);
    EXPECT_EQ(e.result, SpiCorrupt);
    EXPECT_EQ(e.slot, nullptr);
  }
}

TEST_F(GetFileTest, ReportsMissingFileAndNullsDest) {
  std::string missing = PutArchive("get-present.zip", OneDeflated().Build()) + ".absent";
  Extraction e = Extract(missing, 0);
  EXPECT_EQ(e.result, SpiReadError);
  EXPECT_EQ(e.slot, nullptr);
}

TEST_F(GetFileTest, HandsOverZeroLengthBlockForEmptyEntries) {
  Archive a;
  a.entries.push_back(Stored("empty.txt", {}));
  Entry deflated = Stored("empty.z", {0x03, 0x00});  // the empty final fixed block
  deflated.method = 8;
  deflated.uncompressedSize = 0;
  deflated.crc = 0;
  a.entries.push_back(deflated);
  a.entries.push_back(Deflated("empty-by-zlib.z", {}));
  std::vector<uint32_t> pos;
  std::string archive = PutArchive("get-empty.zip", a.Build(&pos));
  for (size_t i = 0; i < pos.size(); ++i) {
    SCOPED_TRACE(a.entries[i].name);
    Extraction e = Extract(archive, static_cast<PositionArg>(pos[i]));
    ASSERT_EQ(e.result, SpiOk);
    EXPECT_NE(e.slot, nullptr);
    EXPECT_NE(e.slot, Sentinel());
    EXPECT_TRUE(e.data.empty());
  }
}

TEST_F(GetFileTest, FreesBlockAndNullsDestWhenDeflateDataCorrupt) {
  struct Case {
    const char* what;
    Bytes stream;
  } cases[] = {
      {"reserved block type", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"stored block with bad length check",
       {0x01, 0x05, 0x00, 0x05, 0x00, 'a', 'b', 'c', 'd', 'e'}},
      {"no compressed bytes at all", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Archive a;
    Entry e = Stored("bad.z", k.stream);
    e.method = 8;
    e.uncompressedSize = 1000;
    a.entries.push_back(e);
    Extraction x = Extract(PutArchive("get-corrupt.zip", a.Build()), 0);
    EXPECT_EQ(x.result, SpiCorrupt);
    EXPECT_EQ(x.slot, nullptr);
  }
}

TEST_F(GetFileTest, ReportsStreamCutByCompressedSizeAsCorrupt) {
  // The compressed size ends the stream early: the decoder uses up its input
  // with room left in the block. That is a cut entry, not a success with a
  // zero tail.
  Bytes text = Text(3000);
  Entry e = Deflated("cut.z", text);
  e.compressedSize /= 2;
  e.data.resize(e.compressedSize);
  Archive a;
  a.entries.push_back(e);
  Extraction x = Extract(PutArchive("get-short-stream.zip", a.Build()), 0);
  EXPECT_EQ(x.result, SpiCorrupt);
  EXPECT_EQ(x.slot, nullptr);
}

TEST_F(GetFileTest, ZeroFillsBytesTheStreamDoesNotReach) {
  // A whole stream that decodes to less than the uncompressed size claims:
  // what was decoded is there, the rest of the block is zero, and the call
  // succeeds.
  Bytes text = Text(3000);
  Entry e = Deflated("short.z", text);
  e.uncompressedSize = 5000;
  Archive a;
  a.entries.push_back(e);
  Extraction x = Extract(PutArchive("get-long-claim.zip", a.Build()), 0);
  ASSERT_EQ(x.result, SpiOk);
  EXPECT_EQ(x.data, Concat(text, Bytes(2000, 0)));
}

TEST_F(GetFileTest, ZeroFillsBytesTheStoredDataDoesNotReach) {
  // Never more than the compressed size is read, however large the
  // uncompressed size claims to be.
  Bytes data = ToBytes("0123456789");
  struct Case {
    uint32_t compressed, uncompressed;
    std::string expected;
  } cases[] = {
      {10, 25, "0123456789" + std::string(15, '\0')},
      {4, 10, "0123" + std::string(6, '\0')},
      {0, 3, std::string(3, '\0')},
      {10, 6, "012345"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.expected.size());
    Entry e = Stored("short.bin", data);
    e.compressedSize = k.compressed;
    e.uncompressedSize = k.uncompressed;
    Archive a;
    a.entries.push_back(e);
    Extraction x = Extract(PutArchive("get-short-stored.zip", a.Build()), 0);
    ASSERT_EQ(x.result, SpiOk);
    EXPECT_EQ(std::string(x.data.begin(), x.data.end()), k.expected);
  }
}

TEST_F(GetFileTest, ReportsEntryCutByEndOfFileAsCorrupt) {
  // A file that ends inside an entry's data: never a block of zeros (or a
  // half-decoded one) handed over as success. Cut exactly at the data's end,
  // the entry is whole. (A stream cut within its final bits may still have
  // filled the block: only a block with room left is a cut stream.)
  Bytes text = Text(3000);
  for (bool deflated : {false, true}) {
    SCOPED_TRACE(deflated ? "deflated" : "stored");
    Archive a;
    a.entries.push_back(deflated ? Deflated("t", text) : Stored("t", text));
    Bytes bytes = a.Build();
    size_t dataEnd = 30 + 1 + a.entries[0].data.size();
    for (size_t cut : {size_t(30 + 1), 30 + 1 + a.entries[0].data.size() / 2,
                       deflated ? size_t(30 + 2) : dataEnd - 1}) {
      SCOPED_TRACE(cut);
      Extraction x =
          Extract(PutArchive("get-truncated.zip", Bytes(bytes.begin(), bytes.begin() + cut)), 0);
      EXPECT_EQ(x.result, SpiCorrupt);
      EXPECT_EQ(x.slot, nullptr);
    }
    Extraction whole =
        Extract(PutArchive("get-truncated.zip", Bytes(bytes.begin(), bytes.begin() + dataEnd)), 0);
    ASSERT_EQ(whole.result, SpiOk);
    EXPECT_EQ(whole.data, text);
  }
}

TEST_F(GetFileTest, TakesSizesFromCentralHeaderForDataDescriptorEntries) {
  Bytes random = PseudoRandom(70000, 3);
  Bytes text = Text(90000);
  for (bool stub : {false, true}) {
    SCOPED_TRACE(stub ? "behind a stub the offsets ignore" : "no stub");
    Archive a;
    if (stub) {
      a.prefix = Bytes(1000, 'S');
      a.offsetsCountPrefix = false;
    }
    a.entries = {Streamed(Stored("s.bin", random)), Streamed(Deflated("d.txt", text)),
                 Stored("plain", ToBytes("p"))};
    std::vector<uint32_t> pos;
    std::string archive = PutArchive("get-streamed.zip", a.Build(&pos));
    Extraction s = Extract(archive, static_cast<PositionArg>(pos[0]));
    ASSERT_EQ(s.result, SpiOk);
    EXPECT_TRUE(s.data == random);
    Extraction d = Extract(archive, static_cast<PositionArg>(pos[1]));
    ASSERT_EQ(d.result, SpiOk);
    EXPECT_TRUE(d.data == text);
  }
}

TEST_F(GetFileTest, RefusesMethodsItDoesNotDecodeWithoutDecodingThemAsDeflate) {
  // Each holds a valid deflate stream under another method's number: result
  // 3 and a null slot, never the stream decoded as something else.
  Bytes text = Text(3000);
  Archive a;
  for (uint16_t method : {1, 6, 10, 19, 97, 1000}) {
    a.entries.push_back(WithMethod(Deflated("m" + std::to_string(method), text), method));
  }
  std::vector<uint32_t> pos;
  std::string archive = PutArchive("get-methods.zip", a.Build(&pos));
  Listing l = List(archive);
  ASSERT_EQ(l.EntryCount(), pos.size());
  for (size_t i = 0; i < pos.size(); ++i) {
    SCOPED_TRACE(a.entries[i].name);
    EXPECT_EQ(Method(l[i]), std::string(8, '\0'));
    Extraction x = Extract(archive, static_cast<PositionArg>(pos[i]));
    EXPECT_EQ(x.result, SpiCorrupt);
    EXPECT_EQ(x.slot, nullptr);
  }
}

TEST_F(GetFileTest, RefusesEncryptedEntriesButListsThem) {
  // ZipCrypto (flag bit 0) over stored and deflated data, and AES (method
  // 99, flag bit 0 as writers set it, and without it): listed as any entry,
  // never handed over as their raw bytes.
  Bytes raw = PseudoRandom(12 + 40, 4);  // encryption header and data, as stored
  Archive a;
  a.entries = {Stored("zipcrypto-stored", raw), Deflated("zipcrypto-deflated", Text(500)),
               WithMethod(Stored("aes", raw), 99), WithMethod(Stored("aes-unflagged", raw), 99)};
  for (size_t i = 0; i < 3; ++i) a.entries[i].flags |= 0x0001;
  std::vector<uint32_t> pos;
  std::string archive = PutArchive("get-encrypted.zip", a.Build(&pos));
  Listing l = List(archive);
  ASSERT_EQ(l.EntryCount(), pos.size());
  EXPECT_EQ(Method(l[0]), std::string("Stored\0\0", 8));
  EXPECT_EQ(Method(l[1]), std::string("Deflate\0", 8));
  for (size_t i = 0; i < pos.size(); ++i) {
    SCOPED_TRACE(a.entries[i].name);
    EXPECT_EQ(l[i].position, pos[i]);
    EXPECT_EQ(l[i].filesize, a.entries[i].uncompressedSize);
    Extraction x = Extract(archive, static_cast<PositionArg>(pos[i]));
    EXPECT_EQ(x.result, SpiCorrupt);
    EXPECT_EQ(x.slot, nullptr);
  }
}

TEST_F(GetFileTest, SurvivesHugeUncompressedSize) {
  for (uint16_t method : {0, 8}) {
    SCOPED_TRACE(method);
    Entry e = method == 0 ? Stored("huge", ToBytes("abc")) : Deflated("huge", ToBytes("abc"));
    e.uncompressedSize = 0x7FFFFFFF;
    Archive a;
    a.entries.push_back(e);
    std::string archive = PutArchive("get-huge.zip", a.Build());
    HLOCAL slot = Sentinel();
    int result = Spi().GetFile(archive.c_str(), 0, &slot, kFileToMemory, nullptr, 0);
    if (result == SpiOk) {
      EXPECT_EQ(LocalSize(slot), 0x7FFFFFFFu);
      LocalFree(slot);
    } else {
      EXPECT_EQ(result, SpiNoMemory);
      EXPECT_EQ(slot, nullptr);
    }
  }
}

TEST_F(GetFileTest, SurvivesCompressedSizePastEndOfFile) {
  Bytes text = Text(5000);
  for (uint16_t method : {0, 8}) {
    SCOPED_TRACE(method);
    Entry e = method == 0 ? Stored("long", text) : Deflated("long", text);
    e.compressedSize = 0xFFFFFFF0;
    Archive a;
    a.entries.push_back(e);
    Extraction x = Extract(PutArchive("get-long.zip", a.Build()), 0);
    EXPECT_TRUE(x.result == SpiOk || x.result == SpiCorrupt) << x.result;
    if (x.result == SpiOk) {
      EXPECT_EQ(x.data, text);
    } else {
      EXPECT_EQ(x.slot, nullptr);
    }
  }
}

}  // namespace
