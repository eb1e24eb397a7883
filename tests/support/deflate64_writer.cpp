/*
 * Encodes a token list into a raw stream through a bit writer, and expands the same list by plain
 * copying. FixedDeflate64 writes the block header, each token as a literal or a length and
 * distance pair, then end symbol 256. Deflate64 uses both results, so the entry's CRC-32 and sizes
 * come from the tokens and not from decoding the stream.
 */
#include "deflate64_writer.h"

namespace ziptest {

void BitWriter::Bits(uint32_t value, unsigned count) {
  for (unsigned i = 0; i < count; ++i) Bit((value >> i) & 1);
}

void BitWriter::Code(uint32_t code, unsigned length) {
  for (unsigned i = length; i-- > 0;) Bit((code >> i) & 1);
}

// used_ counts the bits taken in the last byte; 0 means the next bit opens a new byte. Unused high
// bits stay zero, so Finish needs no flush.
void BitWriter::Bit(unsigned b) {
  if (used_ == 0) bytes_.push_back(0);
  bytes_.back() |= static_cast<uint8_t>(b << used_);
  used_ = (used_ + 1) & 7;
}

namespace {

// The fixed literal/length code of a symbol.
void FixedSymbol(BitWriter& w, unsigned symbol) {
  if (symbol < 144) w.Code(0x30 + symbol, 8);
  else if (symbol < 256) w.Code(0x190 + symbol - 144, 9);
  else if (symbol < 280) w.Code(symbol - 256, 7);
  else w.Code(0xC0 + symbol - 280, 8);
}

const unsigned kLengthBase[28] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23,
                                  27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
const unsigned kLengthExtra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                   2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

// Needs a length of at least 3, the smallest base, for the table search to stop. Length 257 gives
// symbol 284 with 30 in 5 extra bits; 258 gives 285 with 255 in 16.
void PutLength(BitWriter& w, unsigned length) {
  if (length > 257) {
    FixedSymbol(w, 285);
    w.Bits(length - 3, 16);
    return;
  }
  unsigned i = 27;
  while (kLengthBase[i] > length) --i;
  FixedSymbol(w, 257 + i);
  w.Bits(length - kLengthBase[i], kLengthExtra[i]);
}

// Distance codes 30 and 31 (14 extra bits each) reach 32,769 to 65,536 back.
const unsigned kDistanceBase[32] = {
    1,    2,    3,    4,    5,    7,    9,     13,    17,    25,    33,
    49,   65,   97,   129,  193,  257,  385,   513,   769,   1025,  1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};

// Distance 40,000 takes code 30 and writes 7,231 in 14 extra bits. Codes 0 and 1 would wrap in the
// unsigned code - 2.
void PutDistance(BitWriter& w, unsigned distance) {
  unsigned code = 31;
  while (kDistanceBase[code] > distance) --code;
  w.Code(code, 5);
  w.Bits(distance - kDistanceBase[code], code < 4 ? 0 : (code - 2) / 2);
}

}  // namespace

std::vector<Token> Literals(const Bytes& bytes) {
  std::vector<Token> tokens;
  for (uint8_t b : bytes) tokens.push_back(Literal(b));
  return tokens;
}

Bytes FixedDeflate64(const std::vector<Token>& tokens) {
  BitWriter w;
  w.Bits(1, 1);  // final
  w.Bits(1, 2);  // fixed codes
  for (const Token& t : tokens) {
    if (t.length == 0) {
      FixedSymbol(w, t.literal);
    } else {
      PutLength(w, t.length);
      PutDistance(w, t.distance);
    }
  }
  FixedSymbol(w, 256);
  return w.Finish();
}

Bytes Expand(const std::vector<Token>& tokens) {
  Bytes out;
  for (const Token& t : tokens) {
    if (t.length == 0) {
      out.push_back(t.literal);
      continue;
    }
    if (t.distance == 0 || t.distance > out.size()) return {};
    // out grows with each byte, so a match longer than its distance repeats its own output.
    for (unsigned i = 0; i < t.length; ++i) out.push_back(out[out.size() - t.distance]);
  }
  return out;
}

Entry Deflate64(const std::string& name, const std::vector<Token>& tokens) {
  Bytes contents = Expand(tokens);
  Entry e;
  e.name = name;
  e.data = FixedDeflate64(tokens);
  e.method = 9;
  e.crc = Crc32(contents);
  e.compressedSize = static_cast<uint32_t>(e.data.size());
  e.uncompressedSize = static_cast<uint32_t>(contents.size());
  return e;
}

}  // namespace ziptest
