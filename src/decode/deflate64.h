// Deflate64 ("enhanced deflate"): deflate with a 64 KiB window, length code
// 285 read as base 3 plus 16 extra bits, and distance codes 30 and 31. The
// output block is the window, so the decoder needs only its code tables.
#ifndef TOLVA_DECODE_DEFLATE64_H
#define TOLVA_DECODE_DEFLATE64_H

#include "decode/decoder.h"

// Decodes the Deflate64 stream job->input into job->output.
DecodeOutcome InflateDeflate64(DecodeJob* job);

// The same decoder reading plain deflate (32 KiB window, length code 285 is
// 258, distance codes 30 and 31 invalid): its answers match zlib's inflate,
// which is how the shared machinery is checked against zlib.
DecodeOutcome InflatePlainWithDeflate64Code(DecodeJob* job);

#endif
