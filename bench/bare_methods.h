// Each compression method's own library decoding an entry's stream bare, in
// the benchmark process: the yardstick of GetFile for that method. Like the
// floors of bare_zip.h it shares no code with the plug-in.
#ifndef TOLVA_BENCH_BARE_METHODS_H
#define TOLVA_BENCH_BARE_METHODS_H

#include <windows.h>

#include <string>

#include "bare_zip.h"

namespace bare {

enum class Library { Zlib, Libdeflate, Bzip2, Lzma, Xz, Zstd };

// The library that decodes `method` (deflate: zlib).
Library LibraryOf(uint16_t method);
std::string LibraryName(Library library);
// "deflate", "bzip2", "lzma", "zstd", "xz": the method as figures name it.
std::string MethodKey(uint16_t method);

// Opens nothing: reads the entry's compressed bytes from `h` into a buffer,
// a movable block of its size, and decodes them there with `library`, as
// one whole-buffer call. Fails the run when the library does not answer with
// exactly the entry's bytes.
HLOCAL DecodeWith(Library library, HANDLE h, const Entry& e);

}  // namespace bare

#endif
