#include "decode/deflate64.h"

#include <cstring>

#include "decode/local_heap.h"

// The decoder reads the whole input through a 64-bit bit buffer and decodes
// Huffman codes through two-level lookup tables. Every table entry, every
// distance and every copy is checked against the tables' and the block's
// bounds; the input is padded with zero bits past its end, and a code or
// field that reached into that padding is the input running out.
//
// Its answers follow zlib's inflate for plain deflate, case for case: what
// is a bad stream, and where a cut or a full block stops the decode.

namespace {

// A table entry: what a code stands for and how many bits it takes.
struct Entry {
  uint16_t value;  // literal byte, base length or distance, or subtable offset
  uint8_t bits;    // bits the code takes at this level
  uint8_t op;      // one of the kinds below
};

constexpr uint8_t kInvalid = 0x00;   // a code no valid stream holds
constexpr uint8_t kEndOfBlock = 0x01;
constexpr uint8_t kBase = 0x20;      // | extra bits: a length or distance base
constexpr uint8_t kSubtable = 0x40;  // | the subtable's index bits
constexpr uint8_t kLiteral = 0x80;   // a literal byte or a code length symbol

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kLiteralRootBits = 10;
constexpr unsigned kDistanceRootBits = 8;
constexpr unsigned kCodeLengthRootBits = 7;
// A complete code's subtable of depth d under one root needs at least d + 1
// codes, so the largest total is that of the deepest subtables, as many as
// the symbols allow: 288 / 6 of 32 entries, 32 / 8 of 128.
constexpr unsigned kLiteralCapacity = (1u << kLiteralRootBits) + 48 * 32;
constexpr unsigned kDistanceCapacity = (1u << kDistanceRootBits) + 4 * 128;
constexpr unsigned kLiteralSymbols = 288;
constexpr unsigned kDistanceSymbols = 32;
constexpr unsigned kCodeLengthSymbols = 19;

struct SymbolMeaning {
  uint16_t value;
  uint8_t op;
};

// Lengths 257..284 and distances 0..29 are deflate's; length code 285 and
// distance codes 30 and 31 are where the two formats differ.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                      15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[32] = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025,  1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistanceExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6, 6,
                                        7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr uint8_t kCodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

struct Meanings {
  SymbolMeaning literal[kLiteralSymbols];
  SymbolMeaning distance[kDistanceSymbols];
  SymbolMeaning codeLength[kCodeLengthSymbols];
};

void FillMeanings(Meanings* m, bool deflate64) {
  for (unsigned s = 0; s < 256; ++s) m->literal[s] = {static_cast<uint16_t>(s), kLiteral};
  m->literal[256] = {0, kEndOfBlock};
  for (unsigned s = 257; s < 286; ++s) {
    m->literal[s] = {kLengthBase[s - 257], static_cast<uint8_t>(kBase | kLengthExtra[s - 257])};
  }
  if (deflate64) m->literal[285] = {3, kBase | 16};
  m->literal[286] = m->literal[287] = {0, kInvalid};
  for (unsigned s = 0; s < kDistanceSymbols; ++s) {
    m->distance[s] = {kDistanceBase[s], static_cast<uint8_t>(kBase | kDistanceExtra[s])};
  }
  if (!deflate64) m->distance[30] = m->distance[31] = {0, kInvalid};
  for (unsigned s = 0; s < kCodeLengthSymbols; ++s) {
    m->codeLength[s] = {static_cast<uint16_t>(s), kLiteral};
  }
}

// The decoder's working memory, from the local heap.
struct State {
  Entry literal[kLiteralCapacity];
  Entry distance[kDistanceCapacity];
  Entry codeLength[1u << kCodeLengthRootBits];
  uint8_t lengths[kLiteralSymbols + kDistanceSymbols];
  uint8_t subtableBits[1u << kLiteralRootBits];
  uint16_t codes[kLiteralSymbols];
  Meanings meanings;
  bool deflate64;
};

enum class TableKind { CodeLengths, Literals, Distances };

unsigned Reverse(unsigned code, unsigned bits) {
  unsigned r = 0;
  for (unsigned i = 0; i < bits; ++i, code >>= 1) r = (r << 1) | (code & 1);
  return r;
}

// Checks the code lengths as zlib's inflate does (over-subscribed sets are
// bad; an incomplete one is accepted only as a single one-bit code, and an
// empty one as a table that fails when used) and gives each symbol its
// canonical code, bit-reversed for reading. Returns the longest length, or
// -1 for a bad set.
int AssignCodes(State* s, const uint8_t* lengths, unsigned n, TableKind kind) {
  unsigned count[kMaxCodeBits + 1] = {};
  for (unsigned i = 0; i < n; ++i) ++count[lengths[i]];
  count[0] = 0;
  unsigned longest = kMaxCodeBits;
  while (longest > 0 && count[longest] == 0) --longest;
  if (longest == 0) return 0;
  int left = 1;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    left = (left << 1) - static_cast<int>(count[len]);
    if (left < 0) return -1;
  }
  if (left > 0 && (kind == TableKind::CodeLengths || longest != 1)) return -1;
  unsigned next[kMaxCodeBits + 2] = {};
  for (unsigned len = 1, code = 0; len <= kMaxCodeBits; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  for (unsigned i = 0; i < n; ++i) {
    unsigned len = lengths[i];
    if (len != 0) s->codes[i] = static_cast<uint16_t>(Reverse(next[len]++, len));
  }
  return static_cast<int>(longest);
}

// Builds the lookup table of a set of code lengths: the root level indexed
// by rootBits bits, codes longer than that through a subtable per root.
bool BuildTable(State* s, const uint8_t* lengths, unsigned n, const SymbolMeaning* meaning,
                unsigned rootBits, Entry* table, unsigned capacity, TableKind kind) {
  int longest = AssignCodes(s, lengths, n, kind);
  if (longest < 0) return false;
  unsigned rootSize = 1u << rootBits;
  if (longest == 0) {
    // zlib reads each code length of an empty code-length code as a zero
    // of one bit; an empty distance code fails when a distance is read.
    Entry e = kind == TableKind::CodeLengths ? Entry{0, 1, kLiteral} : Entry{0, 1, kInvalid};
    for (unsigned i = 0; i < rootSize; ++i) table[i] = e;
    return true;
  }
  for (unsigned i = 0; i < rootSize; ++i) table[i] = Entry{0, 1, kInvalid};
  uint8_t* depth = s->subtableBits;
  std::memset(depth, 0, rootSize);
  for (unsigned i = 0; i < n; ++i) {
    if (lengths[i] <= rootBits) continue;
    unsigned root = s->codes[i] & (rootSize - 1);
    unsigned d = lengths[i] - rootBits;
    if (d > depth[root]) depth[root] = static_cast<uint8_t>(d);
  }
  unsigned used = rootSize;
  for (unsigned root = 0; root < rootSize; ++root) {
    if (depth[root] == 0) continue;
    if (used + (1u << depth[root]) > capacity) return false;
    table[root] = Entry{static_cast<uint16_t>(used), static_cast<uint8_t>(rootBits),
                        static_cast<uint8_t>(kSubtable | depth[root])};
    used += 1u << depth[root];
  }
  for (unsigned i = 0; i < n; ++i) {
    unsigned len = lengths[i];
    if (len == 0) continue;
    unsigned code = s->codes[i];
    if (len <= rootBits) {
      Entry e{meaning[i].value, static_cast<uint8_t>(len), meaning[i].op};
      for (unsigned k = code; k < rootSize; k += 1u << len) table[k] = e;
      continue;
    }
    Entry sub = table[code & (rootSize - 1)];
    unsigned subSize = 1u << (sub.op & 0x1f);
    Entry e{meaning[i].value, static_cast<uint8_t>(len - rootBits), meaning[i].op};
    for (unsigned k = code >> rootBits; k < subSize; k += 1u << (len - rootBits)) {
      table[sub.value + k] = e;
    }
  }
  return true;
}

// The bit buffer is a machine word: 64 bits where registers hold that many,
// 32 on x86, where 64-bit shifts cost a pair of registers each.
using BitWord = size_t;
constexpr unsigned kWordBits = sizeof(BitWord) * 8;
// What a refill leaves at least: enough for a code and its extra bits in a
// 64-bit word; a 32-bit one refills again before the extra bits.
constexpr unsigned kRefilled = kWordBits - 8;
constexpr bool kRefillForExtra = kRefilled < 15 + 16;

// Input bits, least significant first, with zero bits past the input's end.
struct BitReader {
  const uint8_t* start;
  const uint8_t* in;
  const uint8_t* end;
  BitWord buffer = 0;
  unsigned count = 0;  // bits in buffer
  size_t padding = 0;  // zero bytes taken past the end

  // Leaves at least kRefilled bits in the buffer.
  inline void Refill() {
    if (static_cast<size_t>(end - in) >= sizeof(BitWord)) {
      BitWord word;
      std::memcpy(&word, in, sizeof word);
      buffer |= word << count;
      in += (kWordBits - 1 - count) >> 3;
      count |= kRefilled;
      return;
    }
    while (count < kRefilled) {
      BitWord byte = 0;
      if (in < end) byte = *in++; else ++padding;
      buffer |= byte << count;
      count += 8;
    }
  }
  // Whether bits taken so far reach past the input's end.
  bool Overrun() const { return padding != 0 && padding * 8 > count; }
  inline void Drop(unsigned bits) {
    buffer >>= bits;
    count -= bits;
  }
  inline unsigned Take(unsigned bits) {
    unsigned v = static_cast<unsigned>(buffer & ((BitWord{1} << bits) - 1));
    Drop(bits);
    return v;
  }
  // The stream's position in whole bytes, counting a partly read byte.
  size_t Consumed() const {
    size_t taken = static_cast<size_t>(in - start) + padding;
    return taken - count / 8;
  }
  // Skips to the next byte boundary and hands the bytes still buffered back
  // to the input, for a stored block's bytes to be read directly.
  void AlignAndRelease() {
    Drop(count & 7);
    in = start + Consumed();
    buffer = 0;
    count = 0;
    padding = 0;
  }
};

inline Entry Decode(BitReader& bits, const Entry* table, unsigned rootBits) {
  Entry e = table[bits.buffer & ((1u << rootBits) - 1)];
  if (e.op & kSubtable) {
    bits.Drop(e.bits);
    e = table[e.value + (bits.buffer & ((1u << (e.op & 0x1f)) - 1))];
  }
  bits.Drop(e.bits);
  return e;
}

// Where a decode stopped, before the job's outcome is settled.
enum class Stop { BlockEnd, OutOfInput, OutOfRoom, Bad };

struct Output {
  uint8_t* start;
  uint8_t* out;
  uint8_t* end;
};

// Copies a match of `length` bytes from `distance` back, as far as the
// block has room.
inline bool CopyMatch(Output& o, unsigned distance, unsigned length) {
  size_t room = static_cast<size_t>(o.end - o.out);
  const uint8_t* from = o.out - distance;
  if (distance >= 8 && room >= size_t{length} + 8) {
    uint8_t* to = o.out;
    uint8_t* stop = o.out + length;
    do {
      std::memcpy(to, from, 8);
      to += 8;
      from += 8;
    } while (to < stop);
    o.out = stop;
    return true;
  }
  bool whole = length <= room;
  size_t n = whole ? length : room;
  if (distance == 1) {
    std::memset(o.out, *from, n);
    o.out += n;
  } else {
    for (size_t i = 0; i < n; ++i) *o.out++ = *from++;
  }
  return whole;
}

// Decodes one block's codes up to its end-of-block code.
Stop DecodeCodes(const State* s, BitReader& bits, Output& o) {
  for (;;) {
    bits.Refill();
    Entry e = Decode(bits, s->literal, kLiteralRootBits);
    if (bits.Overrun()) return Stop::OutOfInput;
    if (e.op == kLiteral) {
      if (o.out == o.end) return Stop::OutOfRoom;
      *o.out++ = static_cast<uint8_t>(e.value);
      continue;
    }
    if (e.op == kEndOfBlock) return Stop::BlockEnd;
    if (!(e.op & kBase)) return Stop::Bad;
    if (kRefillForExtra) bits.Refill();
    unsigned length = e.value + bits.Take(e.op & 0x1f);
    if (bits.Overrun()) return Stop::OutOfInput;
    bits.Refill();
    e = Decode(bits, s->distance, kDistanceRootBits);
    if (bits.Overrun()) return Stop::OutOfInput;
    if (!(e.op & kBase)) return Stop::Bad;
    if (kRefillForExtra) bits.Refill();
    unsigned distance = e.value + bits.Take(e.op & 0x1f);
    if (bits.Overrun()) return Stop::OutOfInput;
    // A full block stops the decode before the distance is judged.
    if (o.out == o.end) return Stop::OutOfRoom;
    if (distance > static_cast<size_t>(o.out - o.start)) return Stop::Bad;
    if (!CopyMatch(o, distance, length)) return Stop::OutOfRoom;
  }
}

Stop StoredBlock(BitReader& bits, Output& o) {
  bits.AlignAndRelease();
  if (bits.end - bits.in < 4) {
    bits.in = bits.end;
    return Stop::OutOfInput;
  }
  unsigned length = bits.in[0] | bits.in[1] << 8;
  unsigned complement = bits.in[2] | bits.in[3] << 8;
  bits.in += 4;
  if (length != (~complement & 0xffff)) return Stop::Bad;
  size_t have = static_cast<size_t>(bits.end - bits.in);
  size_t room = static_cast<size_t>(o.end - o.out);
  size_t n = length < have ? length : have;
  if (n > room) n = room;
  if (n > 0) std::memcpy(o.out, bits.in, n);
  o.out += n;
  bits.in += n;
  if (n == length) return Stop::BlockEnd;
  return n == room ? Stop::OutOfRoom : Stop::OutOfInput;
}

bool FixedTables(State* s) {
  uint8_t* l = s->lengths;
  for (unsigned i = 0; i < 144; ++i) l[i] = 8;
  for (unsigned i = 144; i < 256; ++i) l[i] = 9;
  for (unsigned i = 256; i < 280; ++i) l[i] = 7;
  for (unsigned i = 280; i < kLiteralSymbols; ++i) l[i] = 8;
  if (!BuildTable(s, l, kLiteralSymbols, s->meanings.literal, kLiteralRootBits, s->literal,
                  kLiteralCapacity, TableKind::Literals)) {
    return false;
  }
  std::memset(l, 5, kDistanceSymbols);
  return BuildTable(s, l, kDistanceSymbols, s->meanings.distance, kDistanceRootBits, s->distance,
                    kDistanceCapacity, TableKind::Distances);
}

// Reads the code lengths of both codes, run-length coded through the code
// length code.
Stop ReadCodeLengths(State* s, BitReader& bits, unsigned total) {
  unsigned have = 0;
  while (have < total) {
    bits.Refill();
    Entry e = Decode(bits, s->codeLength, kCodeLengthRootBits);
    if (bits.Overrun()) return Stop::OutOfInput;
    unsigned symbol = e.value;
    if (symbol < 16) {
      s->lengths[have++] = static_cast<uint8_t>(symbol);
      continue;
    }
    unsigned repeat;
    uint8_t value = 0;
    if (symbol == 16) {
      repeat = 3 + bits.Take(2);
    } else if (symbol == 17) {
      repeat = 3 + bits.Take(3);
    } else {
      repeat = 11 + bits.Take(7);
    }
    // A repeat's extra bits are read before it is judged, so a stream cut
    // within them is cut, whatever they would have repeated.
    if (bits.Overrun()) return Stop::OutOfInput;
    if (symbol == 16) {
      if (have == 0) return Stop::Bad;
      value = s->lengths[have - 1];
    }
    if (repeat > total - have) return Stop::Bad;
    std::memset(s->lengths + have, value, repeat);
    have += repeat;
  }
  return Stop::BlockEnd;
}

Stop DynamicTables(State* s, BitReader& bits) {
  bits.Refill();
  unsigned literals = 257 + bits.Take(5);
  unsigned distances = 1 + bits.Take(5);
  unsigned codeLengths = 4 + bits.Take(4);
  if (bits.Overrun()) return Stop::OutOfInput;
  if (literals > 286 || (!s->deflate64 && distances > 30)) return Stop::Bad;
  uint8_t lengths[kCodeLengthSymbols] = {};
  for (unsigned i = 0; i < codeLengths; ++i) {
    bits.Refill();
    lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(bits.Take(3));
  }
  if (bits.Overrun()) return Stop::OutOfInput;
  if (!BuildTable(s, lengths, kCodeLengthSymbols, s->meanings.codeLength, kCodeLengthRootBits,
                  s->codeLength, 1u << kCodeLengthRootBits, TableKind::CodeLengths)) {
    return Stop::Bad;
  }
  Stop read = ReadCodeLengths(s, bits, literals + distances);
  if (read != Stop::BlockEnd) return read;
  if (s->lengths[256] == 0) return Stop::Bad;
  if (!BuildTable(s, s->lengths, literals, s->meanings.literal, kLiteralRootBits, s->literal,
                  kLiteralCapacity, TableKind::Literals)) {
    return Stop::Bad;
  }
  if (!BuildTable(s, s->lengths + literals, distances, s->meanings.distance, kDistanceRootBits,
                  s->distance, kDistanceCapacity, TableKind::Distances)) {
    return Stop::Bad;
  }
  return Stop::BlockEnd;
}

// Decodes blocks until the final one ends or the decode stops.
Stop DecodeBlocks(State* s, BitReader& bits, Output& o) {
  for (;;) {
    bits.Refill();
    unsigned last = bits.Take(1);
    unsigned type = bits.Take(2);
    if (bits.Overrun()) return Stop::OutOfInput;
    Stop stop;
    if (type == 0) {
      stop = StoredBlock(bits, o);
    } else if (type == 3) {
      return Stop::Bad;
    } else {
      stop = type == 1 ? (FixedTables(s) ? Stop::BlockEnd : Stop::Bad) : DynamicTables(s, bits);
      if (stop == Stop::BlockEnd) stop = DecodeCodes(s, bits, o);
    }
    if (stop != Stop::BlockEnd) return stop;
    if (last) return Stop::BlockEnd;
  }
}

DecodeOutcome Run(DecodeJob* job, bool deflate64) {
  job->produced = job->consumed = 0;
  State* s = static_cast<State*>(LocalHeapAllocate(sizeof(State)));
  if (s == nullptr) return DecodeOutcome::NoMemory;
  s->deflate64 = deflate64;
  FillMeanings(&s->meanings, deflate64);
  static const uint8_t kNoBytes[1] = {0};
  const uint8_t* input = job->input != nullptr ? job->input : kNoBytes;
  size_t inputSize = job->input != nullptr ? job->inputSize : 0;
  BitReader bits{input, input, input + inputSize};
  uint8_t* output = job->output;
  size_t size = output != nullptr ? job->outputSize : 0;
  Output o{output, output, output + size};
  Stop stop = DecodeBlocks(s, bits, o);
  LocalHeapRelease(s);
  job->produced = static_cast<size_t>(o.out - o.start);
  size_t consumed = bits.Consumed();
  job->consumed = consumed < inputSize ? consumed : inputSize;
  switch (stop) {
    case Stop::BlockEnd:
      return DecodeOutcome::Complete;
    case Stop::OutOfRoom:
      return DecodeOutcome::Filled;
    case Stop::OutOfInput:
      // An empty input is no stream at all, whatever room there is.
      if (inputSize == 0) return DecodeOutcome::Truncated;
      return o.out == o.end ? DecodeOutcome::Filled : DecodeOutcome::Truncated;
    case Stop::Bad:
      break;
  }
  return DecodeOutcome::BadData;
}

}  // namespace

DecodeOutcome InflateDeflate64(DecodeJob* job) { return Run(job, true); }

DecodeOutcome InflatePlainWithDeflate64Code(DecodeJob* job) { return Run(job, false); }
