/*
 * Turns plain bytes into bzip2, ZIP LZMA, .xz and Zstandard streams with one-shot library calls,
 * each into a buffer of generous size that is then cut to the length the library reports. A failed
 * encoding aborts the program, so callers need no error check. The two setters patch the header of
 * a finished stream in place, and Compressed wraps a stream, altered or not, as an entry for the
 * archive builder.
 */
#include "method_streams.h"

#include "embedded_files.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ziptest {

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "method_streams: %s failed\n", what);
  std::abort();
}

}  // namespace

Bytes Bzip2Stream(const Bytes& data, int blockSize100k) {
  // Room for a hundredth more plus 600 bytes, so 1000 bytes get 1610. The call reads `size` as the
  // capacity and leaves the stream's length in it.
  unsigned size = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
  Bytes out(size);
  static char none[1];
  // An empty vector may have a null data(), which bzip2 refuses even for length 0.
  char* source =
      data.empty() ? none : const_cast<char*>(reinterpret_cast<const char*>(data.data()));
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size, source,
                               static_cast<unsigned>(data.size()), blockSize100k, 0, 0) != BZ_OK) {
    Fail("bzip2");
  }
  out.resize(size);
  return out;
}

Bytes LzmaZipStream(const Bytes& data, bool endMarker, uint32_t dictionary) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, 6)) Fail("LZMA preset");
  options.dict_size = 1u << 20;
  options.ext_flags = endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  lzma_set_ext_size(options, endMarker ? UINT64_MAX : data.size());
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  Bytes out(data.size() + data.size() / 2 + 1024);
  // Encoding starts past the 9 header bytes, which are filled in afterwards.
  size_t at = 9;
  if (lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), out.data(), &at,
                             out.size()) != LZMA_OK) {
    Fail("LZMA");
  }
  out.resize(at);
  // With preset 6's pb 2, lp 0 and lc 3 the property byte is (2 * 5 + 0) * 9 + 3 = 93. The
  // dictionary bytes come from SetLzmaDictionary, so the header may name another size than the 1
  // MiB used for encoding.
  const uint8_t header[9] = {9, 20, 5, 0, static_cast<uint8_t>((options.pb * 5 + options.lp) * 9 +
                                                              options.lc)};
  std::memcpy(out.data(), header, 5);
  SetLzmaDictionary(&out, dictionary);
  return out;
}

void SetLzmaDictionary(Bytes* stream, uint32_t dictionary) {
  for (int b = 0; b < 4; ++b) (*stream)[5 + b] = static_cast<uint8_t>(dictionary >> (8 * b));
}

Bytes XzStream(const Bytes& data) {
  Bytes out(lzma_stream_buffer_bound(data.size()));
  size_t at = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, data.data(), data.size(), out.data(),
                              &at, out.size()) != LZMA_OK) {
    Fail("XZ");
  }
  out.resize(at);
  return out;
}

void SetXzDictionaryByte(Bytes* stream, uint8_t encoded) {
  Bytes& s = *stream;
  const size_t header = 12;  // the stream header; the first block header follows
  // The size byte counts 4-byte units less one, and the CRC-32 fills the last four bytes: a size
  // byte of 2 means a 12-byte header with 8 bytes summed.
  size_t size = (s[header] + 1u) * 4;
  uint8_t flags = s[header + 1];
  size_t at = header + 2;
  // Numbers hold seven bits a byte, with the top bit set on all but the last, so they can only be
  // passed byte by byte.
  auto skipNumber = [&] {
    while (s[at++] & 0x80) {
    }
  };
  if (flags & 0x40) skipNumber();  // compressed size
  if (flags & 0x80) skipNumber();  // uncompressed size
  if (s[at] != 0x21 || s[at + 1] != 1) Fail("finding the LZMA2 filter");
  s[at + 2] = encoded;
  uint32_t crc = lzma_crc32(s.data() + header, size - 4, 0);
  for (int b = 0; b < 4; ++b) s[header + size - 4 + b] = static_cast<uint8_t>(crc >> (8 * b));
}

Bytes ZstdFrame(const Bytes& data, int level) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
  Bytes out(ZSTD_compressBound(data.size()));
  size_t size = ZSTD_compress2(context, out.data(), out.size(), data.data(), data.size());
  ZSTD_freeCCtx(context);
  if (ZSTD_isError(size)) Fail("Zstandard");
  out.resize(size);
  return out;
}

Entry Compressed(const std::string& name, uint16_t method, const Bytes& stream,
                 const Bytes& contents) {
  Entry e;
  e.name = name;
  e.method = method;
  e.data = stream;
  e.crc = Crc32(contents);
  e.compressedSize = static_cast<uint32_t>(stream.size());
  e.uncompressedSize = static_cast<uint32_t>(contents.size());
  return e;
}

std::vector<uint8_t> EmbeddedBytes(const std::string& name) {
  for (const EmbeddedFile* f = kEmbeddedFiles; f->name != nullptr; ++f) {
    if (name == f->name) return std::vector<uint8_t>(f->bytes, f->bytes + f->size);
  }
  // A missing name is reported but does not abort; the caller gets no bytes.
  std::fprintf(stderr, "no embedded file %s\n", name.c_str());
  return {};
}

}  // namespace ziptest
