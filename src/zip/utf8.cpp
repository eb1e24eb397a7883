/*
 * Decodes UTF-8 one character at a time, the lead byte fixing the length, and validates a string
 * by stepping that decoder from character to character.
 */
#include "zip/utf8.h"

namespace {

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

size_t DecodeUtf8Character(const uint8_t* bytes, size_t length, char32_t* c) {
  uint8_t b = bytes[0];
  if (b < 0x80) {
    *c = b;
    return 1;
  }
  size_t n = 0;
  char32_t value = 0;
  char32_t least = 0;  // the smallest character of this length: below it is overlong
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, value = b & 0x1F, least = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, value = b & 0x0F, least = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, value = b & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  // Checked before the loop, so a cut sequence is refused without reading past `length`.
  if (length < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if (!IsContinuation(bytes[i])) return 0;
    // E2 82 AC goes 0x2, 0x82, 0x20AC.
    value = value << 6 | (bytes[i] & 0x3F);
  }
  // The lead byte alone cannot rule these out: E0 80 80 gives 0, F4 90 80 80 gives 0x110000.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *c = value;
  return n;
}

bool IsValidUtf8(const uint8_t* bytes, size_t length) {
  if (length == 0) return false;
  for (size_t i = 0; i < length;) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    char32_t c = 0;
    // i < length here, so the decoder gets at least the one byte it needs.
    size_t n = DecodeUtf8Character(bytes + i, length - i, &c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool HasNonAscii(const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] >= 0x80) return true;
  }
  return false;
}
