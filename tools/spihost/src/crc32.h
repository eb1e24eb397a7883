// CRC-32 as ZIP uses it (reflected, polynomial 0xEDB88320), to check what the
// plug-in extracted: the plug-in itself checks nothing.
#ifndef SPIHOST_CRC32_H
#define SPIHOST_CRC32_H

#include <cstddef>
#include <cstdint>

uint32_t Crc32(const unsigned char* data, size_t size);

#endif
