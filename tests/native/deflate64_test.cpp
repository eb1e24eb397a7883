// The Deflate64 decoder on its own: 7-Zip's streams, streams written token by
// token where 7-Zip writes none (length code 285 with 16 extra bits, the
// farthest distances), corrupt and cut streams, blocks too small, and the
// same machinery read as plain deflate against zlib's inflate.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/deflate64.h"
#include "decode/inflate.h"
#include "deflate64_writer.h"
#include "spi_checks.h"
#include "standin_control.h"

namespace {

using namespace ziptest;
using spitest::Concat;
using spitest::PseudoRandom;
using spitest::Text;

struct Decoded {
  DecodeOutcome outcome;
  Bytes data;  // the bytes produced
  size_t consumed;
};

Decoded DecodeWith(Decoder decode, const Bytes& input, size_t outputSize) {
  Bytes out(outputSize + 1, 0xA5);  // one guard byte past the block
  DecodeJob job;
  job.input = input.data();
  job.inputSize = input.size();
  job.output = outputSize > 0 ? out.data() : nullptr;
  job.outputSize = outputSize;
  DecodeOutcome outcome = decode(&job);
  EXPECT_LE(job.produced, outputSize);
  EXPECT_EQ(out[outputSize], 0xA5) << "a byte past the block was written";
  return {outcome, Bytes(out.begin(), out.begin() + job.produced), job.consumed};
}

Bytes ReadFixture(const std::string& name) {
  std::ifstream f(std::string(TOLVA_FIXTURES_DIR) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The first entry's data, from just after its local header to the file's end.
Bytes FirstEntryData(const Bytes& zip) {
  size_t start = 30 + (zip[26] | zip[27] << 8) + (zip[28] | zip[29] << 8);
  return Bytes(zip.begin() + start, zip.end());
}

// far.bin as tests/fixtures/make_fixtures.sh writes it.
Bytes Letters(uint32_t seed, size_t n, const char* alphabet) {
  Bytes out;
  for (size_t i = 0; i < n; ++i) {
    seed = (seed * 1103515245u + 12345u) & 0x7FFFFFFF;
    out.push_back(static_cast<uint8_t>(alphabet[(seed >> 16) % 4]));
  }
  return out;
}
Bytes FarBin() {
  Bytes first = Letters(1, 33000, "acgt");
  return Concat(Concat(first, Letters(2, 30000, "ACGT")), first);
}

// Matches 7-Zip's encoder never writes: the longest length there is (65,538:
// code 285 with all 16 extra bits set), one that overlaps its own output,
// both of the far distance codes, the farthest distance, and 258 as code 285
// plus 255 (in plain deflate code 285 means 258 by itself).
std::vector<Token> LongAndFarTokens() {
  std::vector<Token> t = Literals(PseudoRandom(66000, 3));
  t.push_back(Match(65538, 65536));
  t.push_back(Match(300, 40000));   // distance code 30
  t.push_back(Match(258, 50000));   // distance code 31, length code 285
  t.push_back(Match(1000, 1));
  t.push_back(Match(3, 32769));
  t.push_back(Literal('z'));
  return t;
}

TEST(Deflate64Decoder, DecodesSevenZipStreamsThatReachPast32KiB) {
  struct Case {
    const char* fixture;
    size_t compressedSize;  // as the central directory gives it
  } cases[] = {{"sevenzip_deflate64.zip", 18208}, {"sevenzip_deflate64_stream.zip", 19412}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    Bytes stream = FirstEntryData(ReadFixture(c.fixture));
    ASSERT_GT(stream.size(), c.compressedSize);
    Decoded d = DecodeWith(InflateDeflate64, stream, 96000);
    EXPECT_EQ(d.outcome, DecodeOutcome::Complete);
    EXPECT_TRUE(d.data == FarBin());
    // The stream ends by itself: what follows it (the next header) is not read.
    EXPECT_EQ(d.consumed, c.compressedSize);
    // Read as plain deflate, its far distance codes are invalid.
    Bytes exact(stream.begin(), stream.begin() + c.compressedSize);
    EXPECT_EQ(DecodeWith(InflatePlainWithDeflate64Code, exact, 96000).outcome,
              DecodeOutcome::BadData);
  }
}

TEST(Deflate64Decoder, DecodesLengthCode285WithSixteenExtraBitsAndFarthestDistances) {
  std::vector<Token> tokens = LongAndFarTokens();
  Bytes expected = Expand(tokens);
  ASSERT_EQ(expected.size(), 66000u + 65538 + 300 + 258 + 1000 + 3 + 1);
  Bytes stream = Concat(FixedDeflate64(tokens), ToBytes("after the stream"));
  Decoded d = DecodeWith(InflateDeflate64, stream, expected.size());
  EXPECT_EQ(d.outcome, DecodeOutcome::Complete);
  EXPECT_TRUE(d.data == expected);
  EXPECT_EQ(d.consumed, stream.size() - 16);
  // A block with room to spare is filled as far as the stream goes.
  d = DecodeWith(InflateDeflate64, stream, expected.size() + 100);
  EXPECT_EQ(d.outcome, DecodeOutcome::Complete);
  EXPECT_TRUE(d.data == expected);
  // Plain deflate reads code 285 as 258 and the far codes as invalid.
  EXPECT_EQ(DecodeWith(InflatePlainWithDeflate64Code, stream, expected.size()).outcome,
            DecodeOutcome::BadData);
}

TEST(Deflate64Decoder, FillsASmallerBlockWithTheStreamsFirstBytes) {
  std::vector<Token> tokens = LongAndFarTokens();
  Bytes expected = Expand(tokens);
  Bytes stream = FixedDeflate64(tokens);
  for (size_t size : {size_t{0}, size_t{1}, size_t{65999}, size_t{66000}, size_t{66001},
                      size_t{131537}, expected.size() - 1}) {
    SCOPED_TRACE(size);
    Decoded d = DecodeWith(InflateDeflate64, stream, size);
    EXPECT_EQ(d.outcome, DecodeOutcome::Filled);
    EXPECT_TRUE(d.data == Bytes(expected.begin(), expected.begin() + size));
  }
}

TEST(Deflate64Decoder, StopsAtAFullBlockBeforeJudgingTheNextMatch) {
  // zlib's inflate has it so: a full block ends the decode with the block,
  // whatever the match that would have followed.
  Bytes stream = FixedDeflate64({Literal('a'), Match(3, 5)});
  for (Decoder decode : {InflateDeflate64, InflatePlainWithDeflate64Code, Inflate}) {
    EXPECT_EQ(DecodeWith(decode, stream, 1).outcome, DecodeOutcome::Filled);
    EXPECT_EQ(DecodeWith(decode, stream, 2).outcome, DecodeOutcome::BadData);
  }
}

TEST(Deflate64Decoder, ReportsACutStreamAsTruncatedWithWhatCameBefore) {
  Bytes sevenZip = FirstEntryData(ReadFixture("sevenzip_deflate64.zip"));
  sevenZip.resize(18208);
  Bytes far = FarBin();
  Bytes handBuilt = FixedDeflate64(LongAndFarTokens());
  Bytes handExpected = Expand(LongAndFarTokens());
  struct Case {
    const char* what;
    const Bytes* stream;
    const Bytes* expected;
  } cases[] = {{"7-Zip's", &sevenZip, &far}, {"hand-built", &handBuilt, &handExpected}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t n = c.stream->size();
    for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, n / 3, n / 2, n - 2, n - 1}) {
      SCOPED_TRACE(cut);
      Bytes input(c.stream->begin(), c.stream->begin() + cut);
      Decoded d = DecodeWith(InflateDeflate64, input, c.expected->size());
      // A cut that leaves every byte of output but the end code fills the
      // block, as zlib's inflate has it.
      bool whole = d.data.size() == c.expected->size();
      EXPECT_EQ(d.outcome, whole ? DecodeOutcome::Filled : DecodeOutcome::Truncated);
      EXPECT_TRUE(d.data == Bytes(c.expected->begin(), c.expected->begin() + d.data.size()));
      if (cut < n - 2) EXPECT_FALSE(whole);
    }
  }
}

// Streams that are bad in both readings, and those bad in one only.
TEST(Deflate64Decoder, RejectsCorruptStreams) {
  auto bits = [](std::initializer_list<std::pair<uint32_t, unsigned>> fields) {
    BitWriter w;
    for (auto f : fields) w.Bits(f.first, f.second);
    return w.Finish();
  };
  // A dynamic block's header: final, type 2, HLIT, HDIST, HCLEN.
  auto dynamic = [&](unsigned hlit, unsigned hdist, std::vector<unsigned> codeLengths) {
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(2, 2);
    w.Bits(hlit, 5);
    w.Bits(hdist, 5);
    w.Bits(static_cast<uint32_t>(codeLengths.size() - 4), 4);
    for (unsigned l : codeLengths) w.Bits(l, 3);
    Bytes b = w.Finish();
    return Concat(b, Bytes(64, 0));
  };
  std::vector<Token> farMatch = Literals(PseudoRandom(33000));
  farMatch.push_back(Match(5, 33000));
  BitWriter fixed286;
  fixed286.Bits(1, 1);
  fixed286.Bits(1, 2);
  fixed286.Code(0xC0 + 6, 8);
  // Code length codes, given in the order 16 17 18 0 8 7 ...: four of one
  // bit are too many.
  std::vector<unsigned> overFull = {1, 1, 1, 1};
  // Symbols 1 and 2 of one bit each make a complete code, but the zero bits
  // that follow read as length 1 for every symbol: too many codes again.
  std::vector<unsigned> onesAndTwos(19, 0);
  onesAndTwos[17] = 1;  // symbol 1
  onesAndTwos[15] = 1;  // symbol 2
  struct Case {
    const char* what;
    Bytes stream;
    DecodeOutcome asDeflate64, asDeflate;
  } cases[] = {
      {"block type 3", bits({{1, 1}, {3, 2}, {0, 32}}), DecodeOutcome::BadData,
       DecodeOutcome::BadData},
      {"stored length not matched by its complement",
       bits({{1, 1}, {0, 2}, {0, 5}, {5, 16}, {0, 16}, {0, 32}}), DecodeOutcome::BadData,
       DecodeOutcome::BadData},
      {"distance before the start", FixedDeflate64({Literal('a'), Match(3, 2)}),
       DecodeOutcome::BadData, DecodeOutcome::BadData},
      {"match first of all", FixedDeflate64({Match(3, 1)}), DecodeOutcome::BadData,
       DecodeOutcome::BadData},
      {"fixed literal/length code 286", fixed286.Finish(), DecodeOutcome::BadData,
       DecodeOutcome::BadData},
      {"287 literal/length codes", dynamic(30, 0, overFull), DecodeOutcome::BadData,
       DecodeOutcome::BadData},
      {"over-full code length code", dynamic(0, 0, overFull), DecodeOutcome::BadData,
       DecodeOutcome::BadData},
      {"over-full literal/length code", dynamic(0, 0, onesAndTwos), DecodeOutcome::BadData,
       DecodeOutcome::BadData},
      {"distance code 30", FixedDeflate64(farMatch), DecodeOutcome::Complete,
       DecodeOutcome::BadData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodeWith(InflateDeflate64, c.stream, 100000).outcome, c.asDeflate64);
    EXPECT_EQ(DecodeWith(InflatePlainWithDeflate64Code, c.stream, 100000).outcome, c.asDeflate);
    EXPECT_EQ(DecodeWith(Inflate, c.stream, 100000).outcome, c.asDeflate) << "zlib";
  }
}

// The outcome as a host sees it: a block, or a failure.
enum class Kind { Complete, Filled, Failed, NoMemory };
Kind KindOf(DecodeOutcome o) {
  switch (o) {
    case DecodeOutcome::Complete: return Kind::Complete;
    case DecodeOutcome::Filled: return Kind::Filled;
    case DecodeOutcome::NoMemory: return Kind::NoMemory;
    default: return Kind::Failed;
  }
}

// Streams without Deflate64's differences decode as zlib decodes them, whole,
// cut, with too little room and with flipped bits.
TEST(Deflate64Decoder, ReadsPlainDeflateAsZlibDoes) {
  Bytes mixed = Concat(Concat(Text(50000), PseudoRandom(30000, 5)), Text(70000));
  for (int level : {0, 1, 6, 9}) {
    SCOPED_TRACE(level);
    Bytes stream = DeflateRaw(mixed, level);
    std::vector<std::pair<Bytes, size_t>> inputs;  // input, block size
    inputs.push_back({stream, mixed.size()});
    inputs.push_back({Concat(stream, ToBytes("trailing")), mixed.size() + 10});
    for (size_t cut : {size_t{1}, stream.size() / 2, stream.size() - 1}) {
      inputs.push_back({Bytes(stream.begin(), stream.begin() + cut), mixed.size()});
    }
    for (size_t room : {size_t{0}, size_t{1}, size_t{40000}, mixed.size() - 1}) {
      inputs.push_back({stream, room});
    }
    for (size_t at = 0; at < stream.size(); at += 997) {
      Bytes flipped = stream;
      flipped[at] ^= static_cast<uint8_t>(1u << (at % 8));
      inputs.push_back({flipped, mixed.size()});
    }
    for (const auto& [input, room] : inputs) {
      SCOPED_TRACE(std::to_string(input.size()) + " bytes in, room " + std::to_string(room));
      Decoded own = DecodeWith(InflatePlainWithDeflate64Code, input, room);
      Decoded zlib = DecodeWith(Inflate, input, room);
      ASSERT_EQ(KindOf(own.outcome), KindOf(zlib.outcome));
      ASSERT_TRUE(own.data == zlib.data);
      if (own.outcome == DecodeOutcome::Complete) ASSERT_EQ(own.consumed, zlib.consumed);
    }
  }
}

TEST(Deflate64Decoder, JudgesACodeLengthRepeatOnlyOnceItsExtraBitsCame) {
  // A dynamic block whose first code length is a repeat of the one before
  // (there is none), cut right after the repeat's code and then given the
  // byte that holds its extra bits: cut first, bad then, as zlib has it.
  const Bytes cut = {0x04, 0x07, 0x04, 0x25};
  Bytes whole = cut;
  whole.push_back(0x00);
  for (Decoder decode : {InflateDeflate64, InflatePlainWithDeflate64Code, Inflate}) {
    for (size_t room : {size_t{0}, size_t{100}}) {
      SCOPED_TRACE(room);
      EXPECT_EQ(KindOf(DecodeWith(decode, cut, room).outcome),
                KindOf(DecodeWith(Inflate, cut, room).outcome));
    }
    EXPECT_EQ(DecodeWith(decode, cut, 100).outcome, DecodeOutcome::Truncated);
    EXPECT_EQ(DecodeWith(decode, whole, 100).outcome, DecodeOutcome::BadData);
  }
}

TEST(Deflate64Decoder, ReportsNoMemoryWhenItsTablesCannotBeHad) {
  standin::Reset();
  long live = standin::LiveBlocks();
  Bytes stream = FixedDeflate64(Literals(ToBytes("abc")));
  standin::FailAllocation(1);
  Decoded d = DecodeWith(InflateDeflate64, stream, 3);
  EXPECT_EQ(d.outcome, DecodeOutcome::NoMemory);
  EXPECT_TRUE(d.data.empty());
  EXPECT_EQ(standin::LiveBlocks(), live);
  d = DecodeWith(InflateDeflate64, stream, 3);
  EXPECT_EQ(d.outcome, DecodeOutcome::Complete);
  EXPECT_EQ(standin::LiveBlocks(), live);
  standin::Reset();
}

}  // namespace
