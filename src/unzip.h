// Raw deflate decompression, the plug-in's only use of zlib.
#ifndef TOLVA_UNZIP_H
#define TOLVA_UNZIP_H

#include <cstdint>

// Decompresses the raw deflate stream input[0..inputSize) (no zlib header, no
// trailer) into output[0..size) with a single inflate call, and stores in
// *produced how many output bytes the decoder wrote; the bytes after those
// are left as they were. Either pointer may be null when its size is 0.
//
// Returns the status of inflateInit2 when that is negative, otherwise the
// status of the one inflate call:
//   Z_STREAM_END (1)  the stream ended within the input and fit the output;
//   Z_OK (0)          the input ran out, or the output filled, before the end
//                     (also a complete stream whose last code sits in the
//                     final bits of the input, as older decoders report it);
//   Z_DATA_ERROR (-3) the data is not valid deflate;
//   Z_BUF_ERROR (-5)  no progress was possible, as with empty input;
//   Z_MEM_ERROR (-4)  the decoder could not get memory for its state.
// A status of 0 or more is success to the caller.
int InflateRawToBuffer(const uint8_t* input, uint32_t inputSize, uint8_t* output, uint32_t size,
                       uint32_t* produced);

#endif
