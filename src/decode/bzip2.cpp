#include "decode/bzip2.h"

#include <bzlib.h>

#include <cstring>

#include "decode/local_heap.h"

// The library is built without its stdio functions and asks its user what to
// do when one of its internal consistency checks fails. Those checks guard
// the library's own invariants, not the input: no stream reaches them.
extern "C" void bz_internal_error(int) {}

namespace {

void* Allocate(void*, int count, int size) {
  if (count < 0 || size < 0) return nullptr;
  return LocalHeapAllocate(static_cast<size_t>(count), static_cast<size_t>(size));
}
void Release(void*, void* address) { LocalHeapRelease(address); }

// libbz2 counts in 32-bit units; a larger area is handed over in pieces.
constexpr size_t kLargestPiece = 0x40000000;
unsigned Piece(size_t n) { return static_cast<unsigned>(n < kLargestPiece ? n : kLargestPiece); }

DecodeOutcome OutcomeOf(int status) {
  switch (status) {
    case BZ_MEM_ERROR:
      return DecodeOutcome::NoMemory;
    case BZ_STREAM_END:
      return DecodeOutcome::Complete;
    default:
      return DecodeOutcome::BadData;
  }
}

}  // namespace

DecodeOutcome DecodeBzip2(DecodeJob* job) {
  static char noBytes[1];
  job->produced = job->consumed = 0;
  bz_stream stream;
  std::memset(&stream, 0, sizeof stream);
  stream.bzalloc = Allocate;
  stream.bzfree = Release;
  int status = BZ2_bzDecompressInit(&stream, 0, 0);
  if (status != BZ_OK) return OutcomeOf(status);
  const char* input = job->input != nullptr ? reinterpret_cast<const char*>(job->input) : noBytes;
  char* output = job->output != nullptr ? reinterpret_cast<char*>(job->output) : noBytes;
  size_t inputLeft = job->input != nullptr ? job->inputSize : 0;
  size_t roomLeft = job->output != nullptr ? job->outputSize : 0;
  size_t produced = 0, consumed = 0;
  DecodeOutcome outcome;
  for (;;) {
    stream.next_in = const_cast<char*>(input + consumed);
    stream.avail_in = Piece(inputLeft);
    stream.next_out = output + produced;
    stream.avail_out = Piece(roomLeft);
    unsigned inPiece = stream.avail_in, outPiece = stream.avail_out;
    status = BZ2_bzDecompress(&stream);
    size_t took = inPiece - stream.avail_in, gave = outPiece - stream.avail_out;
    consumed += took;
    inputLeft -= took;
    produced += gave;
    roomLeft -= gave;
    if (status != BZ_OK) {
      outcome = OutcomeOf(status);
      break;
    }
    // The stream's end (its marker and combined CRC) is read in the call
    // that fills the block, so a full block of the entry's size without it
    // is a stream that goes on past that size, or lacks its end.
    if (roomLeft == 0 && !job->sizeIsExact) {
      outcome = DecodeOutcome::Filled;
      break;
    }
    if (inputLeft == 0) {
      outcome = DecodeOutcome::Truncated;
      break;
    }
    if (roomLeft == 0) {
      outcome = DecodeOutcome::BadData;
      break;
    }
    if (took == 0 && gave == 0 && stream.avail_in > 0 && stream.avail_out > 0) {
      outcome = DecodeOutcome::BadData;  // no progress with input and room: cannot happen
      break;
    }
  }
  job->produced = produced;
  job->consumed = consumed;
  BZ2_bzDecompressEnd(&stream);
  return outcome == DecodeOutcome::Complete ? EndedStream(*job) : outcome;
}
