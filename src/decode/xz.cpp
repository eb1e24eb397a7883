#include "decode/xz.h"

#include <cstring>

#include "decode/lzma_alloc.h"

// The stream is walked block by block, not handed to liblzma's stream
// decoder whole, so that each block's dictionary can be taken at what the
// block can use (its room in the entry) instead of what its header names:
// a 1.5 GiB dictionary on a small entry decodes in a small working set. The
// index and the footer are checked against the blocks, as the stream
// decoder checks them.

namespace {

struct Walk {
  DecodeJob* job;
  size_t at = 0;  // input position
};

// A stream's or a block's failure, or kept going.
enum class Step { Next, Done, Fail };

struct Failure {
  DecodeOutcome outcome = DecodeOutcome::BadData;
};

bool Left(const Walk& walk, size_t count) { return walk.job->inputSize - walk.at >= count; }

// One block at walk.at: its header, its data into the room left, its check.
Step DecodeBlock(Walk* walk, lzma_check check, lzma_index_hash* hash, Failure* failure) {
  DecodeJob* job = walk->job;
  const lzma_allocator* allocator = LocalHeapLzmaAllocator();
  lzma_filter filters[LZMA_FILTERS_MAX + 1];
  lzma_block block;
  std::memset(&block, 0, sizeof block);
  block.version = 1;
  block.check = check;
  block.filters = filters;
  block.header_size = lzma_block_header_size_decode(job->input[walk->at]);
  if (!Left(*walk, block.header_size)) {
    failure->outcome = DecodeOutcome::Truncated;
    return Step::Fail;
  }
  lzma_ret status = lzma_block_header_decode(&block, allocator, job->input + walk->at);
  if (status != LZMA_OK) {
    if (status == LZMA_MEM_ERROR) failure->outcome = DecodeOutcome::NoMemory;
    return Step::Fail;
  }
  size_t room = job->output != nullptr ? job->outputSize - job->produced : 0;
  for (size_t i = 0; filters[i].id != LZMA_VLI_UNKNOWN; ++i) {
    if (filters[i].id != LZMA_FILTER_LZMA2) continue;
    auto* options = static_cast<lzma_options_lzma*>(filters[i].options);
    options->dict_size = DictionaryFor(options->dict_size, room);
  }
  lzma_stream stream = LZMA_STREAM_INIT;
  stream.allocator = allocator;
  status = lzma_block_decoder(&stream, &block);
  lzma_filters_free(filters, allocator);
  if (status == LZMA_OK) {
    status = RunLzma(&stream, job, walk->at + block.header_size, job->produced);
  }
  lzma_end(&stream);
  if (status != LZMA_STREAM_END) {
    failure->outcome = LzmaOutcome(status, *job, job->inputSize);
    return Step::Fail;
  }
  walk->at = job->consumed;
  status = lzma_index_hash_append(hash, lzma_block_unpadded_size(&block), block.uncompressed_size);
  return status == LZMA_OK ? Step::Next : Step::Fail;
}

// The index after the blocks, and the footer that must agree with the
// header and the index.
Step CheckIndexAndFooter(Walk* walk, const lzma_stream_flags& header, lzma_index_hash* hash,
                         Failure* failure) {
  DecodeJob* job = walk->job;
  lzma_ret status = lzma_index_hash_decode(hash, job->input, &walk->at, job->inputSize);
  if (status == LZMA_BUF_ERROR || status == LZMA_OK) failure->outcome = DecodeOutcome::Truncated;
  if (status != LZMA_STREAM_END) return Step::Fail;
  lzma_stream_flags footer;
  if (!Left(*walk, LZMA_STREAM_HEADER_SIZE)) {
    failure->outcome = DecodeOutcome::Truncated;
    return Step::Fail;
  }
  if (lzma_stream_footer_decode(&footer, job->input + walk->at) != LZMA_OK ||
      lzma_stream_flags_compare(&header, &footer) != LZMA_OK ||
      footer.backward_size != lzma_index_hash_size(hash)) {
    return Step::Fail;
  }
  walk->at += LZMA_STREAM_HEADER_SIZE;
  job->consumed = walk->at;
  return Step::Done;
}

// One stream at walk.at: its header, its blocks, its index and footer.
Step DecodeStream(Walk* walk, Failure* failure) {
  DecodeJob* job = walk->job;
  lzma_stream_flags header;
  if (!Left(*walk, LZMA_STREAM_HEADER_SIZE)) {
    failure->outcome = DecodeOutcome::Truncated;
    return Step::Fail;
  }
  if (lzma_stream_header_decode(&header, job->input + walk->at) != LZMA_OK) return Step::Fail;
  walk->at += LZMA_STREAM_HEADER_SIZE;
  lzma_index_hash* hash = lzma_index_hash_init(nullptr, LocalHeapLzmaAllocator());
  if (hash == nullptr) {
    failure->outcome = DecodeOutcome::NoMemory;
    return Step::Fail;
  }
  Step step = Step::Next;
  while (step == Step::Next) {
    if (!Left(*walk, 1)) {
      failure->outcome = DecodeOutcome::Truncated;
      step = Step::Fail;
    } else if (job->input[walk->at] == 0) {  // the index's indicator: no more blocks
      step = CheckIndexAndFooter(walk, header, hash, failure);
    } else {
      step = DecodeBlock(walk, header.check, hash, failure);
    }
  }
  lzma_index_hash_end(hash, LocalHeapLzmaAllocator());
  return step;
}

// Whether another stream follows at walk.at, after the zero padding that
// may separate streams; bytes that are not a stream end the entry's data.
bool NextStream(Walk* walk) {
  static const uint8_t kMagic[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
  size_t at = walk->at;
  const DecodeJob& job = *walk->job;
  while (job.inputSize - at >= 4 && std::memcmp(job.input + at, "\0\0\0\0", 4) == 0) at += 4;
  if (job.inputSize - at < sizeof kMagic) return false;
  if (std::memcmp(job.input + at, kMagic, sizeof kMagic) != 0) return false;
  walk->at = at;
  return true;
}

}  // namespace

DecodeOutcome DecodeXz(DecodeJob* job) {
  job->produced = job->consumed = 0;
  Walk walk{job};
  Failure failure;
  do {
    if (DecodeStream(&walk, &failure) == Step::Fail) return failure.outcome;
  } while (NextStream(&walk));
  return EndedStream(*job);
}
