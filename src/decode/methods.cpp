#include "decode/methods.h"

#include "decode/deflate64.h"
#include "decode/inflate.h"
#if TOLVA_HAVE_BZIP2
#include "decode/bzip2.h"
#endif
#if TOLVA_HAVE_XZ_UTILS
#include "decode/lzma.h"
#include "decode/xz.h"
#endif
#if TOLVA_HAVE_LIBZSTD
#include "decode/zstd.h"
#endif
#if TOLVA_HAVE_LIBDEFLATE
#include "decode/whole_deflate.h"
#endif
#if TOLVA_HAVE_7ZIP
#include "decode/ppmd.h"
#endif

namespace {

// A row per method, in method order. A method whose library the build could
// not have has no row: its entries are listed without a name and not decoded.
const CompressionMethod kMethods[] = {
    {0, "Stored", nullptr},
#if TOLVA_HAVE_LIBDEFLATE
    {8, "Deflate", InflateWhole},
#else
    {8, "Deflate", Inflate},
#endif
    {9, "Defl64", InflateDeflate64},
#if TOLVA_HAVE_BZIP2
    {12, "BZip2", DecodeBzip2},
#endif
#if TOLVA_HAVE_XZ_UTILS
    {14, "LZMA", DecodeLzma},
#endif
#if TOLVA_HAVE_LIBZSTD
    {93, "Zstd", DecodeZstd},
#endif
#if TOLVA_HAVE_XZ_UTILS
    {95, "XZ", DecodeXz},
#endif
#if TOLVA_HAVE_7ZIP
    {98, "PPMd", DecodePpmd},
#endif
};

}  // namespace

const CompressionMethod* FindMethod(uint16_t number) {
  for (const CompressionMethod& method : kMethods) {
    if (method.number == number) return &method;
  }
  return nullptr;
}
