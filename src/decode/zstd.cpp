#include "decode/zstd.h"

#define ZSTD_STATIC_LINKING_ONLY  // the custom allocator
#include <zstd.h>
#include <zstd_errors.h>

#include "decode/local_heap.h"

// Each frame is decoded in one pass straight into the entry's block, which
// is its own window: the frame's window size is never allocated, whatever
// its header says, so only the decoder's fixed context comes from the heap.

namespace {

void* Allocate(void*, size_t size) { return LocalHeapAllocate(size); }
void Release(void*, void* address) { LocalHeapRelease(address); }

DecodeOutcome FrameFailure(size_t code, const DecodeJob& job) {
  switch (ZSTD_getErrorCode(code)) {
    case ZSTD_error_memory_allocation:
      return DecodeOutcome::NoMemory;
    case ZSTD_error_srcSize_wrong:
      return DecodeOutcome::Truncated;
    case ZSTD_error_dstSize_tooSmall:
      return job.sizeIsExact ? DecodeOutcome::BadData : DecodeOutcome::Filled;
    default:
      return DecodeOutcome::BadData;  // a frame larger than the entry among them
  }
}

}  // namespace

DecodeOutcome DecodeZstd(DecodeJob* job) {
  static uint8_t noBytes[1];
  job->produced = job->consumed = 0;
  const uint8_t* input = job->input != nullptr ? job->input : noBytes;
  uint8_t* output = job->output != nullptr ? job->output : noBytes;
  size_t size = job->output != nullptr ? job->outputSize : 0;
  size_t inputSize = job->input != nullptr ? job->inputSize : 0;
  if (inputSize == 0) return DecodeOutcome::Truncated;
  ZSTD_customMem memory = {Allocate, Release, nullptr};
  ZSTD_DCtx* context = ZSTD_createDCtx_advanced(memory);
  if (context == nullptr) return DecodeOutcome::NoMemory;
  DecodeOutcome outcome = DecodeOutcome::Complete;
  size_t at = 0;
  while (at < inputSize) {
    size_t frame = ZSTD_findFrameCompressedSize(input + at, inputSize - at);
    if (ZSTD_isError(frame)) {
      // Bytes after the last frame that are not a frame are not the entry's.
      if (at == 0 || ZSTD_isFrame(input + at, inputSize - at)) {
        outcome = FrameFailure(frame, *job);
      }
      break;
    }
    size_t written = ZSTD_decompressDCtx(context, output + job->produced, size - job->produced,
                                         input + at, frame);
    if (ZSTD_isError(written)) {
      outcome = FrameFailure(written, *job);
      break;
    }
    job->produced += written;
    at += frame;
    job->consumed = at;
  }
  ZSTD_freeDCtx(context);
  return outcome == DecodeOutcome::Complete ? EndedStream(*job) : outcome;
}
