// The compression methods tolva knows: one table from the method number to
// the name the record shows and the decoder. A new method is a decoder file
// and a row.
#ifndef TOLVA_DECODE_METHODS_H
#define TOLVA_DECODE_METHODS_H

#include <cstdint>

#include "decode/decoder.h"

struct CompressionMethod {
  uint16_t number;
  char name[8];     // the record's method field, zero-padded
  Decoder decode;   // null for stored data, which is copied, not decoded
};

// The row of method `number`, or null when tolva does not decode it.
const CompressionMethod* FindMethod(uint16_t number);

#endif
