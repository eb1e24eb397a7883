// PPMd variant I, revision 1, as ZIP's method 98 holds it: a 2-byte header
// (model order, model memory in MiB, how the model is restored when its
// memory fills), then the range-coded symbols, ended by an end marker.
#ifndef TOLVA_DECODE_PPMD_H
#define TOLVA_DECODE_PPMD_H

#include "decode/decoder.h"

// Decodes job->input into job->output with a model of the header's size,
// taken from the local heap whole: the size is part of what the stream
// means, so it is never cut down.
DecodeOutcome DecodePpmd(DecodeJob* job);

#endif
