// Zstandard entries (method 93) through libzstd: one or more frames.
#ifndef TOLVA_DECODE_ZSTD_H
#define TOLVA_DECODE_ZSTD_H

#include "decode/decoder.h"

DecodeOutcome DecodeZstd(DecodeJob* job);

#endif
