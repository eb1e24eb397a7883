// Each compression method's own library decoding an entry's stream bare, in
// the benchmark process: the yardstick of GetFile for that method. Like the
// floors of bare_zip.h it shares no code with the plug-in, but for Deflate64,
// which has no library of the field's: there the yardstick is the plug-in's
// own decoder called alone, and zlib's inflate of the same content deflated.
#ifndef TOLVA_BENCH_BARE_METHODS_H
#define TOLVA_BENCH_BARE_METHODS_H

#include <windows.h>

#include <string>

#include "bare_zip.h"

namespace bare {

enum class Library {
  Zlib,
  Libdeflate,
  Bzip2,
  Lzma,
  Xz,
  Zstd,
  Ppmd,       // 7-Zip's C decoder of PPMd variant I
  Deflate64,  // the plug-in's own decoder
  // The Deflate64 decoder reading a plain deflate stream (its code paths
  // without the 64 KiB window's extras), beside zlib on the same stream.
  Deflate64Plain,
};

// The library that decodes `method` (deflate: zlib).
Library LibraryOf(uint16_t method);
std::string LibraryName(Library library);
// "deflate", "deflate64", "bzip2", "lzma", "zstd", "xz", "ppmd": the method
// as figures name it.
std::string MethodKey(uint16_t method);

// Opens nothing: reads the entry's compressed bytes from `h` into a buffer,
// a movable block of its size, and decodes them there with `library`, as
// one whole-buffer call. Fails the run when the library does not answer with
// exactly the entry's bytes.
HLOCAL DecodeWith(Library library, HANDLE h, const Entry& e);

// The decode alone: `in` to `out`, both already in memory. False when the
// library does not answer with exactly `outSize` bytes.
bool Decode(Library library, const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);

}  // namespace bare

#endif
