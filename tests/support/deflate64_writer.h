// Deflate64 streams written token by token, for what 7-Zip's encoder never
// writes: lengths past 257 (length code 285 with its 16 extra bits) and
// matches reaching up to 64 KiB back, placed exactly where a test wants them.
#ifndef TOLVA_TESTS_DEFLATE64_WRITER_H
#define TOLVA_TESTS_DEFLATE64_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "zip_builder.h"

namespace ziptest {

// Bits least significant first, as deflate packs its fields; Huffman codes
// most significant bit first.
class BitWriter {
 public:
  void Bits(uint32_t value, unsigned count);
  void Code(uint32_t code, unsigned length);
  const Bytes& Finish() const { return bytes_; }

 private:
  void Bit(unsigned b);
  Bytes bytes_;
  unsigned used_ = 0;
};

// A literal byte, or a match of `length` bytes (3 to 65,538) from `distance`
// bytes back (1 to 65,536).
struct Token {
  unsigned length = 0;  // 0 for a literal
  unsigned distance = 0;
  uint8_t literal = 0;
};
inline Token Literal(uint8_t byte) { return Token{0, 0, byte}; }
inline Token Match(unsigned length, unsigned distance) { return Token{length, distance, 0}; }
// Every byte of `bytes` as a literal.
std::vector<Token> Literals(const Bytes& bytes);

// One final block with the fixed codes. Lengths past 257 take length code
// 285 (base 3 and 16 extra bits); others take deflate's own length codes.
Bytes FixedDeflate64(const std::vector<Token>& tokens);

// What the tokens decode to, worked out by copying (a match that reaches
// before the start yields an empty result).
Bytes Expand(const std::vector<Token>& tokens);

// A method 9 entry holding FixedDeflate64(tokens), with the sizes and CRC-32
// of what they decode to.
Entry Deflate64(const std::string& name, const std::vector<Token>& tokens);

}  // namespace ziptest

#endif
