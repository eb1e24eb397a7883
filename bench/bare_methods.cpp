/*
 * Decodes one entry's stream with a chosen library, input and output both whole in memory.
 * DecodeWith reads the compressed bytes, locks a movable block of the entry's size and hands both
 * to Decode, which switches to one adapter per library. The adapters share one signature and
 * reduce their library's own status codes to a bool that is true only when outSize bytes came out.
 * None of them keeps state between calls, so building and freeing tables or a model is part of the
 * decode.
 */
#include "bare_methods.h"

#include <bzlib.h>
#include <libdeflate.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <memory>

#include "7zip/Ppmd8.h"
#include "decode/deflate64.h"

namespace bare {

namespace {

bool Zlib(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  z_stream s;
  // Zeroing leaves zalloc and zfree null, which makes zlib use its own default allocator.
  std::memset(&s, 0, sizeof s);
  s.next_in = const_cast<uint8_t*>(in);
  s.avail_in = static_cast<uInt>(inSize);
  s.next_out = out;
  s.avail_out = static_cast<uInt>(outSize);
  // Negative window bits select raw deflate, the form ZIP stores: no zlib header and no checksum
  // at the end.
  inflateInit2(&s, -MAX_WBITS);
  bool done = inflate(&s, Z_NO_FLUSH) == Z_STREAM_END && s.total_out == outSize;
  inflateEnd(&s);
  return done;
}

bool Libdeflate(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  // With a null pointer for the actual size, libdeflate reports success only when the output is
  // filled exactly, so no length needs comparing afterwards.
  libdeflate_result r = libdeflate_deflate_decompress(d, in, inSize, out, outSize, nullptr);
  libdeflate_free_decompressor(d);
  return r == LIBDEFLATE_SUCCESS;
}

bool Bzip2(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  // Goes in as the room in out and comes back as the bytes written.
  unsigned size = static_cast<unsigned>(outSize);
  int r = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out), &size,
                                     const_cast<char*>(reinterpret_cast<const char*>(in)),
                                     static_cast<unsigned>(inSize), 0, 0);
  return r == BZ_OK && size == outSize;
}

// ZIP's LZMA form: 4 bytes of version and properties size, then the 5
// properties, then the raw stream, decoded to the entry's size.
bool Lzma(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  if (inSize < 9) return false;
  // LZMA1EXT lets the raw decoder be told the uncompressed size through the options; the
  // properties themselves do not hold it.
  lzma_filter filter = {LZMA_FILTER_LZMA1EXT, nullptr};
  if (lzma_properties_decode(&filter, nullptr, in + 4, 5) != LZMA_OK) return false;
  auto* options = static_cast<lzma_options_lzma*>(filter.options);
  // The size is known, yet the stream may still carry an end marker; without this flag such a
  // stream would be rejected.
  options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  lzma_set_ext_size(*options, outSize);
  // The copy shares the options pointer with filter, so it is freed once, after the decode. The
  // second element ends the filter chain.
  lzma_filter filters[2] = {filter, {LZMA_VLI_UNKNOWN, nullptr}};
  size_t inPos = 9, outPos = 0;
  lzma_ret r = lzma_raw_buffer_decode(filters, nullptr, in, &inPos, inSize, out, &outPos, outSize);
  free(filter.options);
  return (r == LZMA_OK || r == LZMA_STREAM_END) && outPos == outSize;
}

bool Xz(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  // The largest value switches the memory limit off.
  uint64_t memlimit = UINT64_MAX;
  size_t inPos = 0, outPos = 0;
  lzma_ret r = lzma_stream_buffer_decode(&memlimit, 0, nullptr, in, &inPos, inSize, out, &outPos,
                                         outSize);
  return r == LZMA_OK && outPos == outSize;
}

bool Zstd(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  // Zstd's error codes are size_t values near the top of the range, so this one comparison rejects
  // failures and wrong lengths alike.
  return ZSTD_decompress(out, outSize, in, inSize) == outSize;
}

void* PpmdAlloc(ISzAllocPtr, size_t size) { return LocalAlloc(LMEM_FIXED, size); }
void PpmdFree(ISzAllocPtr, void* p) {
  if (p != nullptr) LocalFree(p);
}
const ISzAlloc kPpmdHeap = {PpmdAlloc, PpmdFree};

// vt has to stay the first member: the model holds only a pointer to it, and PpmdRead casts that
// pointer back to the whole struct.
struct PpmdInput {
  IByteIn vt;
  const uint8_t* in;
  const uint8_t* end;
};
// Gives zeros once the input is used up, so the range decoder can ask for more bytes without a
// read past end.
Byte PpmdRead(IByteInPtr p) {
  PpmdInput* r = reinterpret_cast<PpmdInput*>(const_cast<IByteIn*>(p));
  return r->in < r->end ? *r->in++ : 0;
}

// The 2-byte header (order, model size in MiB, restore method), then the
// model of that size and one symbol a byte.
bool Ppmd(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  if (inSize < 2) return false;
  unsigned header = in[0] | in[1] << 8;
  CPpmd8 model;
  Ppmd8_Construct(&model);
  // Header 0x0317, for example: the low nibble 7 gives order 8, the middle byte 0x31 (49) gives a
  // 50 MiB model, and the top nibble gives restore method 0.
  if (!Ppmd8_Alloc(&model, (((header >> 4) & 0xFF) + 1) << 20, &kPpmdHeap)) return false;
  PpmdInput input = {{PpmdRead}, in + 2, in + inSize};
  model.Stream.In = &input.vt;
  // Already pulls the first bytes of the stream, so Stream.In must be set before it.
  bool ok = Ppmd8_Init_RangeDec(&model) != 0;
  Ppmd8_Init(&model, (header & 0xF) + 1, header >> 12);
  for (size_t i = 0; ok && i < outSize; ++i) {
    int symbol = Ppmd8_DecodeSymbol(&model);
    // A negative symbol is an end mark or a data error; either one before outSize bytes ends the
    // loop with a failure.
    ok = symbol >= 0;
    out[i] = static_cast<uint8_t>(symbol);
  }
  Ppmd8_Free(&model, &kPpmdHeap);
  return ok;
}

bool OwnDecoder(Decoder decode, const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  DecodeJob job;
  job.input = in;
  job.inputSize = inSize;
  job.output = out;
  job.outputSize = outSize;
  // Complete alone is not enough: a stream can end properly and still be shorter than the entry.
  return decode(&job) == DecodeOutcome::Complete && job.produced == outSize;
}

bool Deflate64(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  return OwnDecoder(InflateDeflate64, in, inSize, out, outSize);
}

bool Deflate64Plain(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  return OwnDecoder(InflatePlainWithDeflate64Code, in, inSize, out, outSize);
}

}  // namespace

// Numbers without a case, 8 and 0 among them, give Zlib. Libdeflate and Deflate64Plain are never
// returned; a caller has to name them itself.
Library LibraryOf(uint16_t method) {
  switch (method) {
    case 9: return Library::Deflate64;
    case 12: return Library::Bzip2;
    case 14: return Library::Lzma;
    case 93: return Library::Zstd;
    case 95: return Library::Xz;
    case 98: return Library::Ppmd;
    default: return Library::Zlib;
  }
}

// Lzma and Xz share a name, so the result does not identify the enumerator.
std::string LibraryName(Library library) {
  switch (library) {
    case Library::Zlib: return "zlib";
    case Library::Libdeflate: return "libdeflate";
    case Library::Bzip2: return "libbz2";
    case Library::Lzma: return "liblzma";
    case Library::Xz: return "liblzma";
    case Library::Zstd: return "libzstd";
    case Library::Ppmd: return "ppmd8";
    case Library::Deflate64: return "own";
    case Library::Deflate64Plain: return "own_plain";
  }
  return "";
}

std::string MethodKey(uint16_t method) {
  switch (method) {
    case 0: return "stored";
    case 8: return "deflate";
    case 9: return "deflate64";
    case 12: return "bzip2";
    case 14: return "lzma";
    case 93: return "zstd";
    case 95: return "xz";
    case 98: return "ppmd";
    default: return "m" + std::to_string(method);
  }
}

bool Decode(Library library, const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  switch (library) {
    case Library::Zlib: return Zlib(in, inSize, out, outSize);
    case Library::Libdeflate: return Libdeflate(in, inSize, out, outSize);
    case Library::Bzip2: return Bzip2(in, inSize, out, outSize);
    case Library::Lzma: return Lzma(in, inSize, out, outSize);
    case Library::Xz: return Xz(in, inSize, out, outSize);
    case Library::Zstd: return Zstd(in, inSize, out, outSize);
    case Library::Ppmd: return Ppmd(in, inSize, out, outSize);
    case Library::Deflate64: return Deflate64(in, inSize, out, outSize);
    case Library::Deflate64Plain: return Deflate64Plain(in, inSize, out, outSize);
  }
  return false;
}

// The caller owns the returned block and releases it with LocalFree.
HLOCAL DecodeWith(Library library, HANDLE h, const Entry& e) {
  std::unique_ptr<uint8_t[]> compressed(new uint8_t[e.compressedSize]);
  DWORD got = ReadAt(h, e.DataOffset(), compressed.get(), e.compressedSize);
  HLOCAL block = LocalAlloc(LMEM_MOVEABLE, e.uncompressedSize);
  auto* data = static_cast<uint8_t*>(LocalLock(block));
  if (data == nullptr) Fail("no memory for an entry's data");
  // Passing got and not compressedSize keeps the decoder within the bytes really read; a short
  // read then shows as a failed decode.
  if (!Decode(library, compressed.get(), got, data, e.uncompressedSize)) {
    Fail("the bare decode did not give the entry's bytes:", LibraryName(library));
  }
  LocalUnlock(block);
  return block;
}

}  // namespace bare
