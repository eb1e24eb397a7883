#include "decode/inflate.h"

#include <zlib.h>

#include <cstring>

#include "decode/local_heap.h"

namespace {

voidpf Allocate(voidpf, uInt items, uInt size) { return LocalHeapAllocate(items, size); }
void Release(voidpf, voidpf address) { LocalHeapRelease(address); }

// zlib counts in 32-bit units; a larger area is handed over in pieces.
constexpr size_t kLargestPiece = 0x40000000;

uInt Piece(size_t n) { return static_cast<uInt>(n < kLargestPiece ? n : kLargestPiece); }

DecodeOutcome OutcomeOf(int status, const z_stream& stream, size_t inputLeft, size_t roomLeft) {
  if (status == Z_STREAM_END) return DecodeOutcome::Complete;
  if (status == Z_MEM_ERROR) return DecodeOutcome::NoMemory;
  if (status != Z_OK) return DecodeOutcome::BadData;  // Z_BUF_ERROR: no progress was possible
  bool room = stream.avail_out > 0 || roomLeft > 0;
  bool inputUsedUp = stream.avail_in == 0 && inputLeft == 0;
  return room && inputUsedUp ? DecodeOutcome::Truncated : DecodeOutcome::Filled;
}

}  // namespace

DecodeOutcome Inflate(DecodeJob* job) {
  const uint8_t* input = job->input;
  size_t inputSize = job->inputSize;
  uint8_t* output = job->output;
  size_t size = job->outputSize;
  // zlib refuses a null next_out even when there is no room to write, so an
  // empty area is handed over as a valid address of no bytes.
  static uint8_t noBytes[1];
  job->produced = job->consumed = 0;
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  stream.zalloc = Allocate;
  stream.zfree = Release;
  stream.next_in = const_cast<Bytef*>(input != nullptr ? input : noBytes);
  stream.next_out = output != nullptr ? output : noBytes;
  if (output == nullptr) size = 0;
  size_t inputLeft = inputSize, roomLeft = size;
  stream.avail_in = Piece(inputLeft);
  stream.avail_out = Piece(roomLeft);
  inputLeft -= stream.avail_in;
  roomLeft -= stream.avail_out;

  int status = inflateInit2(&stream, -MAX_WBITS);  // raw deflate, 32 KiB window
  if (status != Z_OK)
    return status == Z_MEM_ERROR ? DecodeOutcome::NoMemory : DecodeOutcome::BadData;
  // The whole input and the whole output area are there at once, so one call
  // goes as far as the data allows (more only for areas past zlib's counts).
  for (;;) {
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK || (stream.avail_in > 0 && stream.avail_out > 0)) break;
    if (stream.avail_in == 0 && inputLeft > 0) {
      stream.avail_in = Piece(inputLeft);
      inputLeft -= stream.avail_in;
    } else if (stream.avail_out == 0 && roomLeft > 0) {
      stream.avail_out = Piece(roomLeft);
      roomLeft -= stream.avail_out;
    } else {
      break;
    }
  }
  // zlib's totals are a uLong, 32 bits on Windows even in the 64-bit
  // plug-in: the counts are taken from where the pointers stand.
  job->produced = output != nullptr ? static_cast<size_t>(stream.next_out - output) : 0;
  job->consumed = static_cast<size_t>(stream.next_in - (input != nullptr ? input : noBytes));
  DecodeOutcome outcome = OutcomeOf(status, stream, inputLeft, roomLeft);
  inflateEnd(&stream);
  return outcome;
}
