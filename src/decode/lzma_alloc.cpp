/*
 * Joins liblzma to the local heap and to a DecodeJob. A stream gets the allocator and a capped
 * dictionary before it is initialised; RunLzma then makes one finishing call and stores the counts
 * that LzmaOutcome needs to interpret a stop.
 */
#include "decode/lzma_alloc.h"

#include "decode/local_heap.h"

namespace {

void* Allocate(void*, size_t count, size_t size) { return LocalHeapAllocate(count, size); }
void Release(void*, void* address) { LocalHeapRelease(address); }

const lzma_allocator kAllocator = {Allocate, Release, nullptr};

}  // namespace

const lzma_allocator* LocalHeapLzmaAllocator() { return &kAllocator; }

lzma_ret RunLzma(lzma_stream* stream, DecodeJob* job, size_t inputAt, size_t outputAt) {
  static uint8_t noBytes[1];
  stream->next_in = job->input != nullptr ? job->input + inputAt : noBytes;
  // inputAt must not exceed inputSize, or this subtraction wraps.
  stream->avail_in = job->input != nullptr ? job->inputSize - inputAt : 0;
  stream->next_out = job->output != nullptr ? job->output + outputAt : noBytes;
  stream->avail_out = job->output != nullptr ? job->outputSize - outputAt : 0;
  size_t inputBefore = stream->avail_in, roomBefore = stream->avail_out;
  lzma_ret status = lzma_code(stream, LZMA_FINISH);
  // With 100 input bytes, inputAt 9 and 1 left unread, consumed is 9 + (91 - 1) = 99.
  job->consumed = inputAt + (inputBefore - stream->avail_in);
  job->produced = outputAt + (roomBefore - stream->avail_out);
  return status;
}

DecodeOutcome LzmaOutcome(lzma_ret status, const DecodeJob& job, size_t inputEnd) {
  switch (status) {
    case LZMA_MEM_ERROR:
    case LZMA_MEMLIMIT_ERROR:
      return DecodeOutcome::NoMemory;
    case LZMA_OK:
    case LZMA_BUF_ERROR:
      // Stopped without an end: the room is used up, the input ran out, or
      // the block is full and the stream goes on past the entry's size.
      if (!job.sizeIsExact && (job.output == nullptr || job.produced == job.outputSize)) {
        return DecodeOutcome::Filled;
      }
      // Input left over here means the stream did not end where it had to.
      return job.consumed >= inputEnd ? DecodeOutcome::Truncated : DecodeOutcome::BadData;
    default:
      return DecodeOutcome::BadData;
  }
}

uint32_t DictionaryFor(uint32_t dictionary, size_t size) {
  // Room for 100 bytes still allows 4096, but a declared dictionary of 1000 stays 1000.
  if (size < LZMA_DICT_SIZE_MIN) size = LZMA_DICT_SIZE_MIN;
  return size < dictionary ? static_cast<uint32_t>(size) : dictionary;
}
