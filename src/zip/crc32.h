// The CRC-32 that ZIP records, computed by zlib.
#ifndef TOLVA_ZIP_CRC32_H
#define TOLVA_ZIP_CRC32_H

#include <cstddef>
#include <cstdint>

// The CRC-32 of bytes[0..length), as ZIP records it.
uint32_t Crc32(const uint8_t* bytes, size_t length);

#endif
