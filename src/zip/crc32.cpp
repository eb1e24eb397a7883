#include "zip/crc32.h"

#include <zlib.h>

namespace {

// zlib counts in 32-bit units; a larger area is taken in pieces.
constexpr size_t kLargestPiece = 0x40000000;

}  // namespace

uint32_t Crc32(const uint8_t* bytes, size_t length) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (length > 0) {
    uInt piece = static_cast<uInt>(length < kLargestPiece ? length : kLargestPiece);
    crc = crc32(crc, bytes, piece);
    bytes += piece;
    length -= piece;
  }
  return static_cast<uint32_t>(crc);
}
