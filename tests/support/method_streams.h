// Compressed streams of each method tolva decodes besides deflate, made by
// the method's own library, for tests and fuzz seeds to build entries of,
// whole or cut, damaged or with a header that asks for much memory.
#ifndef TOLVA_TESTS_METHOD_STREAMS_H
#define TOLVA_TESTS_METHOD_STREAMS_H

#include <cstdint>
#include <vector>

#include "zip_builder.h"

namespace ziptest {

Bytes Bzip2Stream(const Bytes& data, int blockSize100k = 9);

// ZIP's LZMA form: version, properties size, properties, raw LZMA data;
// `endMarker` ends the data with the end marker, otherwise it stops at the
// last byte. `dictionary` is what the header names.
Bytes LzmaZipStream(const Bytes& data, bool endMarker, uint32_t dictionary = 1u << 20);
// Sets the dictionary size that an LZMA ZIP stream's header names.
void SetLzmaDictionary(Bytes* stream, uint32_t dictionary);

// An .xz stream with CRC-64 checks; one block.
Bytes XzStream(const Bytes& data);
// Sets the dictionary of an .xz stream's first block (its LZMA2 filter's
// encoded size byte, 0-40; 40 is 4 GiB - 1), and the header's CRC-32 to
// match, as if the encoder had named it.
void SetXzDictionaryByte(Bytes* stream, uint8_t encoded);

// One Zstandard frame with its content size and checksum.
Bytes ZstdFrame(const Bytes& data, int level = 3);

// An entry of `method` whose data is `stream`, and whose CRC-32 and
// uncompressed size are those of `contents`.
Entry Compressed(const std::string& name, uint16_t method, const Bytes& stream,
                 const Bytes& contents);

}  // namespace ziptest

#endif
