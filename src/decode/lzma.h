// LZMA entries (method 14) through liblzma: ZIP's form of the stream, a
// 2-byte encoder version, a 2-byte properties size (5), the 5 properties
// (lc/lp/pb and the dictionary size), then the raw LZMA data.
#ifndef TOLVA_DECODE_LZMA_H
#define TOLVA_DECODE_LZMA_H

#include "decode/decoder.h"

DecodeOutcome DecodeLzma(DecodeJob* job);

#endif
