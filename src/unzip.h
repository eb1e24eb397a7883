// zlib's part in the plug-in: raw deflate decompression and the CRC-32. This
// is the only place zlib is used.
#ifndef TOLVA_UNZIP_H
#define TOLVA_UNZIP_H

#include <cstddef>
#include <cstdint>

// What became of a raw deflate stream decoded into a block of known size.
enum class InflateOutcome {
  Complete,   // the stream ended within the input (the block may have room left)
  Filled,     // the block filled before the stream ended
  Truncated,  // the input ran out before the stream ended, with room left in the block
  BadData,    // the data is not valid deflate
  NoMemory,   // the decoder could not get memory for its state
};

// Decompresses the raw deflate stream input[0..inputSize) (no zlib header, no
// trailer) into output[0..size) with a single inflate call, and stores in
// *produced how many output bytes the decoder wrote; the bytes after those
// are left as they were. Either pointer may be null when its size is 0.
InflateOutcome InflateRawToBuffer(const uint8_t* input, size_t inputSize, uint8_t* output,
                                  size_t size, size_t* produced);

// The CRC-32 of bytes[0..length), as ZIP records it.
uint32_t Crc32(const uint8_t* bytes, size_t length);

#endif
