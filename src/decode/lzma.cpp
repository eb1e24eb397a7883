#include "decode/lzma.h"

#include <cstring>

#include "decode/lzma_alloc.h"

namespace {

constexpr size_t kHeaderSize = 9;  // version (2), properties size (2), properties (5)
constexpr unsigned kPropertiesSize = 5;

// lc, lp and pb from the first property byte, the way the encoder packs them.
bool DecodeProperties(const uint8_t* p, lzma_options_lzma* options) {
  unsigned packed = p[0];
  if (packed >= 9 * 5 * 5) return false;
  options->lc = packed % 9;
  packed /= 9;
  options->lp = packed % 5;
  options->pb = packed / 5;
  options->dict_size = static_cast<uint32_t>(p[1]) | static_cast<uint32_t>(p[2]) << 8 |
                       static_cast<uint32_t>(p[3]) << 16 | static_cast<uint32_t>(p[4]) << 24;
  return true;
}

}  // namespace

// Writers set the end-marker flag (bit 1) unreliably, so it is not asked:
// with the entry's size known, the decoder stops after that many bytes and
// takes an end marker there if one follows, and nowhere else. The dictionary
// is taken at no more than the room: no distance reaches further back.
DecodeOutcome DecodeLzma(DecodeJob* job) {
  job->produced = job->consumed = 0;
  if (job->inputSize < kHeaderSize) return DecodeOutcome::Truncated;
  const uint8_t* header = job->input;
  if ((header[2] | header[3] << 8) != kPropertiesSize) return DecodeOutcome::BadData;
  lzma_options_lzma options;
  std::memset(&options, 0, sizeof options);
  if (!DecodeProperties(header + 4, &options)) return DecodeOutcome::BadData;
  size_t size = job->output != nullptr ? job->outputSize : 0;
  options.dict_size = DictionaryFor(options.dict_size, size);
  // Without the entry's size the end marker is what ends the stream.
  options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  lzma_set_ext_size(options, job->sizeIsExact ? static_cast<uint64_t>(size) : UINT64_MAX);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  stream.allocator = LocalHeapLzmaAllocator();
  lzma_ret status = lzma_raw_decoder(&stream, filters);
  if (status != LZMA_OK) {
    return status == LZMA_MEM_ERROR ? DecodeOutcome::NoMemory : DecodeOutcome::BadData;
  }
  status = RunLzma(&stream, job, kHeaderSize, 0);
  lzma_end(&stream);
  if (status == LZMA_STREAM_END) return DecodeOutcome::Complete;
  // Past the entry's size only an end marker may follow: a stream that goes
  // on is not one of this entry.
  return LzmaOutcome(status, *job, job->inputSize);
}
