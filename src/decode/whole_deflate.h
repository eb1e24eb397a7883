// Deflate entries (method 8) decoded whole through libdeflate, which is
// built for exactly this case: all of the input and all of the output at
// hand, the output's size known.
#ifndef TOLVA_DECODE_WHOLE_DEFLATE_H
#define TOLVA_DECODE_WHOLE_DEFLATE_H

#include "decode/decoder.h"

// Where libdeflate does not answer success (a stream longer than the block,
// a final block cut after its data, bad data, no memory), the stream is
// decoded again with zlib's inflate and its answer stands, so results are
// inflate's in every case.
DecodeOutcome InflateWhole(DecodeJob* job);

#endif
