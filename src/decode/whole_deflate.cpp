/*
 * Decodes a deflate stream with a single libdeflate call, and passes the same job on to Inflate
 * when that call does not succeed or no decompressor can be made. The job takes libdeflate's
 * counts only on success, so the second decoder starts with both at zero.
 */
#include "decode/whole_deflate.h"

#include <libdeflate.h>

#include "decode/inflate.h"
#include "decode/local_heap.h"

namespace {

void* Allocate(size_t size) { return LocalHeapAllocate(size); }

// The allocator is the library's own global; it is installed once, before
// the first decompressor is made (function-local statics start thread-safely).
bool InstallAllocator() {
  libdeflate_set_memory_allocator(Allocate, LocalHeapRelease);
  return true;
}

}  // namespace

DecodeOutcome InflateWhole(DecodeJob* job) {
  static const bool installed = InstallAllocator();
  (void)installed;
  // Stands in for a null input or output, always with a size of 0, so libdeflate has an address
  // but nothing to read or write there.
  static uint8_t noBytes[1];
  job->produced = job->consumed = 0;
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  if (decompressor != nullptr) {
    size_t consumed = 0, produced = 0;
    // Since the produced count is asked for, output shorter than the block still counts as
    // success.
    libdeflate_result result = libdeflate_deflate_decompress_ex(
        decompressor, job->input != nullptr ? job->input : noBytes,
        job->input != nullptr ? job->inputSize : 0, job->output != nullptr ? job->output : noBytes,
        job->output != nullptr ? job->outputSize : 0, &consumed, &produced);
    libdeflate_free_decompressor(decompressor);
    if (result == LIBDEFLATE_SUCCESS) {
      job->consumed = consumed;
      job->produced = produced;
      return DecodeOutcome::Complete;
    }
  }
  return Inflate(job);
}
