// Raw deflate decompression through zlib's inflate.
#ifndef TOLVA_DECODE_INFLATE_H
#define TOLVA_DECODE_INFLATE_H

#include "decode/decoder.h"

// Decodes the raw deflate stream job->input (no zlib header, no trailer)
// into job->output with a single inflate call.
DecodeOutcome Inflate(DecodeJob* job);

#endif
