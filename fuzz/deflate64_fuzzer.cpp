// The Deflate64 decoder on its own. Each input is two bytes giving the
// output block's size (in units of 8 bytes, so up to 512 KiB) and then a
// stream. Input and block are heap blocks of their exact sizes, so the
// sanitizer sees any access past either. Checked on every input:
// - Deflate64: nothing written or taken past the block or the input; a
//   stream that completes in a block completes the same in a block of just
//   the bytes it produced;
// - the same machinery reading plain deflate: zlib's inflate gives the same
//   answer (a block, filled or complete, or a failure), the same bytes, and
//   for a complete stream the same end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "decode/deflate64.h"
#include "decode/inflate.h"

namespace {

#define CHECK(cond, ...)                                                  \
  do {                                                                    \
    if (!(cond)) {                                                        \
      std::fprintf(stderr, "deflate64 fuzzer: invariant violated: " __VA_ARGS__); \
      std::fprintf(stderr, "\n");                                         \
      std::abort();                                                       \
    }                                                                     \
  } while (0)

struct Result {
  DecodeOutcome outcome;
  size_t produced;
  size_t consumed;
  std::unique_ptr<uint8_t[]> block;
};

Result Decode(Decoder decode, const uint8_t* input, size_t inputSize, size_t room) {
  Result r{DecodeOutcome::BadData, 0, 0, std::unique_ptr<uint8_t[]>(new uint8_t[room])};
  DecodeJob job;
  job.input = input;
  job.inputSize = inputSize;
  job.output = r.block.get();
  job.outputSize = room;
  r.outcome = decode(&job);
  CHECK(job.produced <= room, "produced %zu in a block of %zu", job.produced, room);
  CHECK(job.consumed <= inputSize, "took %zu of %zu bytes", job.consumed, inputSize);
  r.produced = job.produced;
  r.consumed = job.consumed;
  return r;
}

// A block handed over, or a failure: what a host can tell apart.
int Kind(DecodeOutcome o) {
  switch (o) {
    case DecodeOutcome::Complete: return 0;
    case DecodeOutcome::Filled: return 1;
    case DecodeOutcome::NoMemory: return 3;
    default: return 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t room = static_cast<size_t>(data[0] | data[1] << 8) * 8;
  size_t n = size - 2;
  std::unique_ptr<uint8_t[]> input(new uint8_t[n]);
  if (n > 0) std::memcpy(input.get(), data + 2, n);

  Result own = Decode(InflateDeflate64, input.get(), n, room);
  if (own.outcome == DecodeOutcome::Complete) {
    Result exact = Decode(InflateDeflate64, input.get(), n, own.produced);
    CHECK(exact.outcome == DecodeOutcome::Complete && exact.produced == own.produced &&
              exact.consumed == own.consumed,
          "a stream complete in %zu bytes is not in a block of the %zu it produced", room,
          own.produced);
    CHECK(std::memcmp(exact.block.get(), own.block.get(), own.produced) == 0,
          "the same stream decoded to other bytes in a smaller block");
  }

  Result plain = Decode(InflatePlainWithDeflate64Code, input.get(), n, room);
  Result zlib = Decode(Inflate, input.get(), n, room);
  CHECK(Kind(plain.outcome) == Kind(zlib.outcome), "plain deflate: outcome %d, zlib's %d",
        static_cast<int>(plain.outcome), static_cast<int>(zlib.outcome));
  CHECK(plain.produced == zlib.produced, "plain deflate: %zu bytes, zlib's %zu", plain.produced,
        zlib.produced);
  CHECK(std::memcmp(plain.block.get(), zlib.block.get(), plain.produced) == 0,
        "plain deflate: bytes differ from zlib's");
  if (plain.outcome == DecodeOutcome::Complete) {
    CHECK(plain.consumed == zlib.consumed, "plain deflate ended after %zu bytes, zlib after %zu",
          plain.consumed, zlib.consumed);
  }
  return 0;
}
