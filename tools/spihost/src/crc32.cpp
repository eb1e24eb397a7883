/*
 * Computes CRC-32 a byte at a time through a table built on first use.
 */
#include "crc32.h"

namespace {

struct CrcTable {
  uint32_t entry[256];
  CrcTable() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entry[n] = c;
    }
  }
};

}  // namespace

uint32_t Crc32(const unsigned char* data, size_t size) {
  static const CrcTable table;
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = table.entry[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  // With no bytes the two inversions cancel, so empty input gives 0.
  return c ^ 0xFFFFFFFFu;
}
