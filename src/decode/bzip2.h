// bzip2 streams (method 12) through libbz2.
#ifndef TOLVA_DECODE_BZIP2_H
#define TOLVA_DECODE_BZIP2_H

#include "decode/decoder.h"

DecodeOutcome DecodeBzip2(DecodeJob* job);

#endif
