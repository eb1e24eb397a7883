#include "decode/ppmd.h"

#include "7zip/Ppmd8.h"
#include "decode/local_heap.h"

namespace {

// The header's fields: order - 1 in bits 0-3, memory in MiB - 1 in bits
// 4-11, the restore method in bits 12-15.
constexpr size_t kHeaderSize = 2;

void* Allocate(ISzAllocPtr, size_t size) { return LocalHeapAllocate(size); }
void Release(ISzAllocPtr, void* address) { LocalHeapRelease(address); }
const ISzAlloc kLocalHeap = {Allocate, Release};

// The input, a byte at a time; past its end the model reads zeros, and the
// reader counts them, so that a symbol decoded from them is known as cut.
struct ByteReader {
  IByteIn vt;
  const uint8_t* in;
  const uint8_t* end;
  size_t pastEnd;
};

Byte ReadByte(IByteInPtr p) {
  ByteReader* r = reinterpret_cast<ByteReader*>(const_cast<IByteIn*>(p));
  if (r->in < r->end) return *r->in++;
  ++r->pastEnd;
  return 0;
}

// Decodes symbols into the block; then, with the block full, one more for
// the end marker that tells the stream ended where the block does.
DecodeOutcome DecodeSymbols(CPpmd8* model, const ByteReader& reader, DecodeJob* job) {
  uint8_t* out = job->output;
  uint8_t* end = out != nullptr ? out + job->outputSize : out;
  int symbol = 0;
  while (out != end) {
    symbol = Ppmd8_DecodeSymbol(model);
    if (reader.pastEnd != 0 || symbol < 0) break;
    *out++ = static_cast<uint8_t>(symbol);
  }
  job->produced = static_cast<size_t>(out - job->output);
  if (out == end && reader.pastEnd == 0) {
    symbol = Ppmd8_DecodeSymbol(model);
    return symbol == PPMD8_SYM_END && reader.pastEnd == 0 ? DecodeOutcome::Complete
                                                         : DecodeOutcome::Filled;
  }
  if (reader.pastEnd != 0) return out == end ? DecodeOutcome::Filled : DecodeOutcome::Truncated;
  return symbol == PPMD8_SYM_END ? DecodeOutcome::Complete : DecodeOutcome::BadData;
}

}  // namespace

DecodeOutcome DecodePpmd(DecodeJob* job) {
  job->produced = job->consumed = 0;
  if (job->input == nullptr || job->inputSize < kHeaderSize) return DecodeOutcome::Truncated;
  unsigned header = job->input[0] | job->input[1] << 8;
  unsigned order = (header & 0xF) + 1;
  UInt32 memory = ((header >> 4) & 0xFF) + 1;
  unsigned restore = header >> 12;
  // Restore method 2 ("freeze") is left out of the model: revision 1 and the
  // later revision differ there, so no decoder can be sure of it.
  if (order < PPMD8_MIN_ORDER || restore >= PPMD8_RESTORE_METHOD_UNSUPPPORTED) {
    return DecodeOutcome::BadData;
  }
  CPpmd8* model = static_cast<CPpmd8*>(LocalHeapAllocate(sizeof(CPpmd8)));
  if (model == nullptr) return DecodeOutcome::NoMemory;
  Ppmd8_Construct(model);
  DecodeOutcome outcome = DecodeOutcome::NoMemory;
  if (Ppmd8_Alloc(model, memory << 20, &kLocalHeap)) {
    ByteReader reader = {{ReadByte}, job->input + kHeaderSize, job->input + job->inputSize, 0};
    model->Stream.In = &reader.vt;
    if (!Ppmd8_Init_RangeDec(model)) {
      outcome = reader.pastEnd != 0 ? DecodeOutcome::Truncated : DecodeOutcome::BadData;
    } else {
      Ppmd8_Init(model, order, restore);
      outcome = DecodeSymbols(model, reader, job);
    }
    job->consumed = static_cast<size_t>(reader.in - job->input);
    Ppmd8_Free(model, &kLocalHeap);
  }
  LocalHeapRelease(model);
  return outcome;
}
