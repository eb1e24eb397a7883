#include "unzip.h"

#include <zlib.h>

#include <cstring>

int InflateRawToBuffer(const uint8_t* input, uint32_t inputSize, uint8_t* output, uint32_t size,
                       uint32_t* produced) {
  // zlib refuses a null next_out even when there is no room to write, so an
  // empty area is handed over as a valid address of no bytes.
  static uint8_t noBytes[1];
  *produced = 0;
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);  // null zalloc/zfree: zlib's own allocator
  stream.next_in = const_cast<Bytef*>(input != nullptr ? input : noBytes);
  stream.avail_in = inputSize;
  stream.next_out = output != nullptr ? output : noBytes;
  stream.avail_out = output != nullptr ? size : 0;

  int status = inflateInit2(&stream, -MAX_WBITS);  // raw deflate, 32 KiB window
  if (status < 0) return status;
  // The whole input and the whole output area are there at once, so one call
  // goes as far as the data allows.
  status = inflate(&stream, Z_NO_FLUSH);
  *produced = static_cast<uint32_t>(stream.total_out);
  inflateEnd(&stream);
  return status;
}
