#include "host/composition.h"

#include <algorithm>
#include <iterator>

#include "common/work_buffer.h"
#include <cstdint>

namespace {

struct CombiningClass {
  char32_t first;
  char32_t last;
  uint8_t value;
};
struct Decomposition {
  char32_t character;
  uint16_t start;
  uint8_t length;
};
struct CompositionPair {
  char32_t first;
  char32_t second;
  char32_t composite;
};
struct CharacterRange {
  char32_t first;
  char32_t last;
};

#include "host/composition_table.inc"

// Hangul syllables decompose and compose by arithmetic.
constexpr char32_t kSyllableBase = 0xAC00, kLeadBase = 0x1100, kVowelBase = 0x1161,
                   kTrailBase = 0x11A7;
constexpr char32_t kLeadCount = 19, kVowelCount = 21, kTrailCount = 28;
constexpr char32_t kSyllableCount = kLeadCount * kVowelCount * kTrailCount;

// Combining classes and the characters that can make a string other than
// NFC start here; decompositions at the first Latin-1 letter with one.
constexpr char32_t kFirstTabled = 0x0300;
constexpr char32_t kFirstDecomposable = 0x00C0;

template <class Row, size_t N>
const Row* FindRange(const Row (&rows)[N], char32_t c) {
  const Row* end = rows + N;
  const Row* r = std::upper_bound(rows, end, c,
                                  [](char32_t v, const Row& row) { return v < row.first; });
  if (r == rows) return nullptr;
  --r;
  return c <= r->last ? r : nullptr;
}

bool HasBit(const uint32_t* bits, char32_t c) { return (bits[c >> 5] >> (c & 31) & 1) != 0; }

uint8_t CombiningClassOf(char32_t c) {
  // Every character with a class is among the unstable ones.
  if (c < kFirstTabled || (c < 0x10000 && !HasBit(kUnstableBits, c))) return 0;
  const CombiningClass* r = FindRange(kCombiningClasses, c);
  return r != nullptr ? r->value : 0;
}

// Appends the full canonical decomposition of c to out; returns the count.
size_t Decompose(char32_t c, char32_t* out) {
  if (c >= kSyllableBase && c < kSyllableBase + kSyllableCount) {
    char32_t s = c - kSyllableBase;
    out[0] = kLeadBase + s / (kVowelCount * kTrailCount);
    out[1] = kVowelBase + (s % (kVowelCount * kTrailCount)) / kTrailCount;
    char32_t trail = s % kTrailCount;
    if (trail == 0) return 2;
    out[2] = kTrailBase + trail;
    return 3;
  }
  if (c < kFirstDecomposable || (c < 0x10000 && !HasBit(kDecomposableBits, c))) {
    out[0] = c;
    return 1;
  }
  const Decomposition* end = std::end(kDecompositions);
  const Decomposition* d = std::lower_bound(
      std::begin(kDecompositions), end, c,
      [](const Decomposition& row, char32_t v) { return row.character < v; });
  if (d == end || d->character != c) {
    out[0] = c;
    return 1;
  }
  std::copy(kDecompositionPool + d->start, kDecompositionPool + d->start + d->length, out);
  return d->length;
}

// The primary composite of first and second, or 0 when they make none.
char32_t Compose(char32_t first, char32_t second) {
  if (first >= kLeadBase && first < kLeadBase + kLeadCount && second >= kVowelBase &&
      second < kVowelBase + kVowelCount) {
    return kSyllableBase + ((first - kLeadBase) * kVowelCount + (second - kVowelBase)) *
                               kTrailCount;
  }
  if (first >= kSyllableBase && first < kSyllableBase + kSyllableCount &&
      (first - kSyllableBase) % kTrailCount == 0 && second > kTrailBase &&
      second < kTrailBase + kTrailCount) {
    return first + (second - kTrailBase);
  }
  const CompositionPair* end = std::end(kCompositionPairs);
  const CompositionPair* p = std::lower_bound(
      std::begin(kCompositionPairs), end, CompositionPair{first, second, 0},
      [](const CompositionPair& a, const CompositionPair& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
      });
  return p != end && p->first == first && p->second == second ? p->composite : 0;
}

// Puts each run of non-starters in the order of their combining classes
// (classes[i] is text[i]'s), keeping the order of equal classes.
void OrderCanonically(char32_t* text, uint8_t* classes, size_t length) {
  for (size_t i = 1; i < length; ++i) {
    uint8_t cc = classes[i];
    if (cc == 0) continue;
    char32_t c = text[i];
    size_t j = i;
    // A starter (class 0) stops the move too.
    for (; j > 0 && classes[j - 1] > cc; --j) {
      text[j] = text[j - 1];
      classes[j] = classes[j - 1];
    }
    text[j] = c;
    classes[j] = cc;
  }
}

// The canonical composition of a decomposed, ordered string, in place.
size_t ComposeOrdered(char32_t* text, const uint8_t* classes, size_t length) {
  if (length == 0) return 0;
  size_t starter = 0;
  int lastClass = classes[0];
  if (lastClass != 0) lastClass = 256;  // no starter yet: nothing composes
  size_t out = 1;
  for (size_t i = 1; i < length; ++i) {
    char32_t c = text[i];
    int cc = classes[i];
    // Only a character that can compose with what stands before it is
    // looked up as a second.
    bool second = lastClass != 256 && !IsStableInComposition(c);
    char32_t composite = second ? Compose(text[starter], c) : 0;
    if (composite != 0 && (lastClass < cc || lastClass == 0)) {
      text[starter] = composite;
      continue;
    }
    if (cc == 0) starter = out;
    lastClass = cc;
    text[out++] = c;
  }
  return out;
}

}  // namespace

const char* CompositionUnicodeVersion() { return TOLVA_UNICODE_VERSION; }

bool IsStableBeyondLatin(char32_t c) {
  if (c < 0x10000) return !HasBit(kUnstableBits, c);
  return FindRange(kUnstableRanges, c) == nullptr;
}

size_t ComposeNfc(char32_t* text, size_t length) {
  // Decomposed from the end backwards, so that each character is read
  // before the longer decomposition overwrites its place.
  size_t room = ComposeRoom(length);
  size_t write = room;
  for (size_t i = length; i > 0; --i) {
    char32_t parts[4];
    size_t n = Decompose(text[i - 1], parts);
    write -= n;
    std::copy(parts, parts + n, text + write);
  }
  size_t decomposed = room - write;
  std::copy(text + write, text + room, text);
  // Each character's class looked up once; the runs names hold are short.
  uint8_t shortClasses[64];
  uint8_t* classes = shortClasses;
  WorkBuffer longClasses;
  if (decomposed > sizeof shortClasses) {
    if (!longClasses.Allocate(decomposed)) return SIZE_MAX;
    classes = longClasses.Data();
  }
  for (size_t i = 0; i < decomposed; ++i) classes[i] = CombiningClassOf(text[i]);
  OrderCanonically(text, classes, decomposed);
  return ComposeOrdered(text, classes, decomposed);
}
