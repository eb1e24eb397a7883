// The one interface every compression method's decoder has: the whole
// compressed stream in memory, decoded in one call straight into a block of
// the entry's uncompressed size. GetFile has both at hand (the sizes come
// from the headers), so no decoder streams or grows its output.
#ifndef TOLVA_DECODE_DECODER_H
#define TOLVA_DECODE_DECODER_H

#include <cstddef>
#include <cstdint>

// What became of a stream decoded into a block of known size.
enum class DecodeOutcome {
  Complete,   // the stream ended within the input (the block may have room left)
  Filled,     // the block filled before the stream ended (deflate: taken as the entry's bytes)
  Truncated,  // the input ran out before the stream ended, with room left in the block
  BadData,    // the data is not a valid stream of the method
  NoMemory,   // the decoder could not get memory for its state
};

struct DecodeJob {
  const uint8_t* input = nullptr;  // may be null when inputSize is 0
  size_t inputSize = 0;
  uint8_t* output = nullptr;       // may be null when outputSize is 0
  size_t outputSize = 0;
  uint16_t flags = 0;              // the entry's general purpose flags
  // True: outputSize is the entry's uncompressed size, which a stream that
  // ends with a check or a marker must meet exactly (an LZMA stream may stop
  // there without its end marker). False: the output is room a caller may
  // grow and decode again into, and a full one is Filled.
  bool sizeIsExact = true;
  // Set by the decoder: output bytes written (the bytes after them are left
  // as they were), and input bytes the stream took up to where it stopped.
  size_t produced = 0;
  size_t consumed = 0;
};

// How a stream that reached its end came out: Complete, unless the output is
// the entry's exact size and the stream gave fewer bytes, which is a stream
// of another entry (deflate keeps inflate's answers and does not ask).
inline DecodeOutcome EndedStream(const DecodeJob& job) {
  bool fewer = job.sizeIsExact && job.output != nullptr && job.produced < job.outputSize;
  return fewer ? DecodeOutcome::BadData : DecodeOutcome::Complete;
}

// A decoder takes its working memory from the local heap (LocalAlloc), so
// that running out of it is one condition however it shows and the native
// build's fault injection reaches it.
typedef DecodeOutcome (*Decoder)(DecodeJob* job);

#endif
