// liblzma's allocator hooks over the local heap, shared by the LZMA and XZ
// decoders.
#ifndef TOLVA_DECODE_LZMA_ALLOC_H
#define TOLVA_DECODE_LZMA_ALLOC_H

#include <lzma.h>

#include <cstddef>
#include <cstdint>

#include "decode/decoder.h"

const lzma_allocator* LocalHeapLzmaAllocator();

// liblzma counts in size_t, so one call takes the whole input and output.
// Runs `stream` (already initialised) over the job's remaining input and
// room from the positions given, adds what it took and gave to the job, and
// tells how it ended.
lzma_ret RunLzma(lzma_stream* stream, DecodeJob* job, size_t inputAt, size_t outputAt);

// The outcome of a liblzma answer other than LZMA_STREAM_END.
DecodeOutcome LzmaOutcome(lzma_ret status, const DecodeJob& job, size_t inputEnd);

// The largest dictionary a stream producing at most `size` more bytes can
// use: its distances never reach further back than the bytes written.
uint32_t DictionaryFor(uint32_t dictionary, size_t size);

#endif
