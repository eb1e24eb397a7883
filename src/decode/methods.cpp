#include "decode/methods.h"

#include "decode/deflate64.h"
#include "decode/inflate.h"
#if TOLVA_HAVE_7ZIP
#include "decode/ppmd.h"
#endif

namespace {

const CompressionMethod kMethods[] = {
    {0, "Stored", nullptr},
    {8, "Deflate", Inflate},
    {9, "Defl64", InflateDeflate64},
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
