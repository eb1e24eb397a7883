// PPMd (method 98) entries from 7-Zip through the exports and the decoder:
// orders 2 to 16, models that fill and are restarted or cut off, a streamed
// entry, cut streams, bad headers, and the model's memory taken at the
// header's size, no more and never less, with every allocation made to fail.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/ppmd.h"
#include "leak_checks.h"
#include "spi_checks.h"
#include "standin_control.h"

#if TOLVA_HAVE_7ZIP

namespace {

using namespace spitest;
using namespace ziptest;

Bytes ReadFixture(const std::string& name) {
  std::ifstream f(std::string(TOLVA_FIXTURES_DIR) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

uint16_t Le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// One entry's compressed stream, by the sizes the listing gave.
Bytes StreamAt(const Bytes& zip, const fileInfo& r) {
  size_t start = static_cast<size_t>(r.position) + 30 + Le16(zip, r.position + 26) +
                 Le16(zip, r.position + 28);
  return Bytes(zip.begin() + start, zip.begin() + start + r.compsize);
}

struct Decoded {
  DecodeOutcome outcome;
  Bytes data;
  size_t consumed;
};

Decoded Decode(const Bytes& input, size_t outputSize) {
  Bytes out(outputSize);
  DecodeJob job;
  job.input = input.data();
  job.inputSize = input.size();
  job.output = out.data();
  job.outputSize = outputSize;
  DecodeOutcome outcome = DecodePpmd(&job);
  out.resize(job.produced);
  return {outcome, out, job.consumed};
}

const char* const kFixtures[] = {"sevenzip_ppmd.zip", "sevenzip_ppmd_stream.zip"};

TEST(PpmdEntry, SevenZipEntriesListAsPpmdAndExtractWithTheirCrc) {
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    std::string archive = PutArchive(name, ReadFixture(name));
    Listing l = List(archive);
    ASSERT_EQ(l.result, SpiOk);
    ASSERT_GE(l.EntryCount(), 1u);
    for (size_t i = 0; i < l.EntryCount(); ++i) {
      SCOPED_TRACE(Filename(l[i]));
      EXPECT_EQ(std::memcmp(l[i].method, "PPMd\0\0\0\0", 8), 0);
      for (bool wide : {false, true}) {
        PositionArg at = static_cast<PositionArg>(l[i].position);
        Extraction e = wide ? ExtractW(archive, at) : Extract(archive, at);
        ASSERT_EQ(e.result, SpiOk) << (wide ? "GetFileW" : "GetFile");
        EXPECT_EQ(e.data.size(), l[i].filesize);
        EXPECT_EQ(Crc32(e.data), l[i].crc);
      }
    }
  }
}

// Every entry's stream as the decoder sees it, with its listed record.
std::vector<std::pair<Bytes, fileInfo>> FixtureStreams() {
  std::vector<std::pair<Bytes, fileInfo>> streams;
  for (const char* name : kFixtures) {
    Bytes zip = ReadFixture(name);
    Listing l = List(PutArchive(name, zip));
    for (size_t i = 0; i < l.EntryCount(); ++i) streams.push_back({StreamAt(zip, l[i]), l[i]});
  }
  return streams;
}

TEST(PpmdDecoder, EndsAtTheEndMarkerAndTellsWhereTheStreamEnded) {
  for (const auto& [stream, record] : FixtureStreams()) {
    SCOPED_TRACE(Filename(record));
    Bytes followed = Concat(stream, ToBytes("next header"));
    Decoded d = Decode(followed, record.filesize);
    EXPECT_EQ(d.outcome, DecodeOutcome::Complete);
    EXPECT_EQ(Crc32(d.data), record.crc);
    EXPECT_EQ(d.consumed, stream.size());
    // With room to spare the end marker still ends it.
    d = Decode(stream, record.filesize + 1000);
    EXPECT_EQ(d.outcome, DecodeOutcome::Complete);
    EXPECT_EQ(d.data.size(), record.filesize);
    // A smaller block is filled with the first bytes.
    Decoded part = Decode(stream, record.filesize / 2);
    EXPECT_EQ(part.outcome, DecodeOutcome::Filled);
    EXPECT_TRUE(part.data == Bytes(d.data.begin(), d.data.begin() + record.filesize / 2));
  }
}

TEST(PpmdDecoder, ReportsACutStreamAsTruncated) {
  for (const auto& [stream, record] : FixtureStreams()) {
    SCOPED_TRACE(Filename(record));
    for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, size_t{5}, stream.size() / 2,
                       stream.size() - 8}) {
      SCOPED_TRACE(cut);
      Decoded d = Decode(Bytes(stream.begin(), stream.begin() + cut), record.filesize);
      EXPECT_EQ(d.outcome, DecodeOutcome::Truncated);
      EXPECT_LT(d.data.size(), record.filesize);
    }
  }
}

TEST(PpmdDecoder, RejectsHeadersItCannotDecode) {
  Bytes stream = FixtureStreams().front().first;
  struct Case {
    const char* what;
    uint16_t header;
  } cases[] = {
      {"order 1", 0x0000},
      {"restore method 2 (freeze)", 0x2007},
      {"restore method 3", 0x3007},
      {"restore method 15", 0xF007},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = stream;
    bad[0] = static_cast<uint8_t>(c.header);
    bad[1] = static_cast<uint8_t>(c.header >> 8);
    EXPECT_EQ(Decode(bad, 1000).outcome, DecodeOutcome::BadData);
  }
  // A range coder that starts at its largest code is no stream.
  Bytes allOnes = {stream[0], stream[1], 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  EXPECT_EQ(Decode(allOnes, 1000).outcome, DecodeOutcome::BadData);
}

// The words.txt stream (order 2) with its model asked for in `mebibytes`:
// its model never fills, so any size decodes it the same.
std::pair<Bytes, fileInfo> WordsWithModelOf(unsigned mebibytes) {
  for (auto [stream, record] : FixtureStreams()) {
    if (Filename(record) != "words.txt" || (stream[0] & 0xF) != 1) continue;
    uint16_t header = Le16(stream, 0);
    header = static_cast<uint16_t>((header & 0xF00F) | (mebibytes - 1) << 4);
    stream[0] = static_cast<uint8_t>(header);
    stream[1] = static_cast<uint8_t>(header >> 8);
    return {stream, record};
  }
  ADD_FAILURE() << "no order-2 words.txt in the fixtures";
  return {};
}

TEST(PpmdEntry, TakesTheHeadersModelSizeOrGivesNoMemory) {
  auto [stream, record] = WordsWithModelOf(256);
  ASSERT_FALSE(stream.empty());
  Entry e;
  e.name = "hungry.txt";
  e.data = stream;
  e.method = 98;
  e.crc = record.crc;
  e.compressedSize = static_cast<uint32_t>(stream.size());
  e.uncompressedSize = record.filesize;
  Archive a;
  a.entries = {e, Streamed(e)};
  std::vector<uint32_t> pos;
  std::string archive = PutArchive("ppmd-hungry.zip", a.Build(&pos));
  constexpr uint64_t kModel = uint64_t{256} << 20;
  for (uint32_t position : pos) {
    long live = standin::LiveBlocks();
    // All of the 256 MiB the header asks for, in one block.
    standin::SetAllocationLimit(kModel);
    Extraction ok = Extract(archive, position);
    EXPECT_EQ(ok.result, SpiOk);
    EXPECT_EQ(Crc32(ok.data), record.crc);
    // A byte less cannot be had: no memory, the host's block freed.
    standin::SetAllocationLimit(kModel - 1);
    Extraction refused = Extract(archive, position);
    standin::SetAllocationLimit(0);
    EXPECT_EQ(refused.result, SpiNoMemory);
    EXPECT_EQ(refused.slot, nullptr);
    ExpectNothingLeftBehind(live);
  }
}

TEST(PpmdEntry, EveryAllocationFailingGivesNoMemoryAndTheSlotNull) {
  std::string archive = PutArchive("ppmd-faults.zip", ReadFixture("sevenzip_ppmd_stream.zip"));
  Listing l = List(archive);
  ASSERT_EQ(l.result, SpiOk);
  const PositionArg position = static_cast<PositionArg>(l[0].position);
  ASSERT_EQ(Extract(archive, position).result, SpiOk);  // the streamed entry's lookup table
  long before = standin::AllocationCalls();
  ASSERT_EQ(Extract(archive, position).result, SpiOk);
  long allocations = standin::AllocationCalls() - before;
  ASSERT_GE(allocations, 4) << "block, input, model state, model memory";
  for (long k = 1; k <= allocations; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    long live = standin::LiveBlocks();
    standin::FailAllocation(k);
    Extraction e = Extract(archive, position);
    standin::FailAllocation(0);
    EXPECT_EQ(e.result, SpiNoMemory);
    EXPECT_EQ(e.slot, nullptr);
    ExpectNothingLeftBehind(live);
  }
}

}  // namespace

#endif
