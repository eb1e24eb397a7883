// XZ entries (method 95) through liblzma: one or more .xz streams.
#ifndef TOLVA_DECODE_XZ_H
#define TOLVA_DECODE_XZ_H

#include "decode/decoder.h"

DecodeOutcome DecodeXz(DecodeJob* job);

#endif
