/*
 * Builds a code page's lead and trail byte tables once, so that later questions about a byte are
 * plain array lookups. Lead bytes come from the system and trail bytes from the fixed ranges here,
 * which IsTrailByteOf searches directly without a table.
 */
#include "host/code_page.h"

namespace {

struct ByteRange {
  uint8_t first;
  uint8_t last;
};

// The trail ranges of the double-byte code pages. Any other double-byte
// page is taken to have the widest of them.
template <class Visit>
void ForEachTrailRange(UINT number, Visit&& visit) {
  static constexpr ByteRange k932[] = {{0x40, 0x7E}, {0x80, 0xFC}};
  static constexpr ByteRange k936[] = {{0x40, 0x7E}, {0x80, 0xFE}};
  static constexpr ByteRange k949[] = {{0x41, 0x5A}, {0x61, 0x7A}, {0x81, 0xFE}};
  static constexpr ByteRange k950[] = {{0x40, 0x7E}, {0xA1, 0xFE}};
  const ByteRange* ranges = k936;
  size_t count = 2;
  switch (number) {
    case 932:
      ranges = k932;
      break;
    case 949:
      ranges = k949;
      count = 3;
      break;
    case 950:
      ranges = k950;
      break;
    default:
      break;
  }
  for (size_t r = 0; r < count; ++r) visit(ranges[r]);
}

}  // namespace

CodePageBytes::CodePageBytes(UINT codePage) : codePage_(codePage) {
  CPINFO info;
  // An unknown or single-byte page leaves both tables all false, so every byte stands alone.
  if (!GetCPInfo(codePage, &info) || info.MaxCharSize < 2) return;
  // LeadByte holds first and last pairs ended by zeros: for 932, 0x81-0x9F and 0xE0-0xFC mark 31 +
  // 29 = 60 bytes.
  for (size_t i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
    for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) {
      lead_[b] = true;
      doubleByte_ = true;
    }
  }
  if (!doubleByte_) return;
  // CP_ACP and CP_OEMCP match no case of the switch, so they are resolved first; otherwise a
  // system on 932 would get the default ranges.
  UINT number = codePage == CP_OEMCP ? GetOEMCP() : codePage == CP_ACP ? GetACP() : codePage;
  ForEachTrailRange(number, [&](const ByteRange& r) {
    // The counter is wider than a byte so that it can step past the last value and end the loop.
    for (unsigned b = r.first; b <= r.last; ++b) trail_[b] = true;
  });
}

bool IsTrailByteOf(UINT number, uint8_t b) {
  bool trail = false;
  ForEachTrailRange(number, [&](const ByteRange& r) {
    trail = trail || (b >= r.first && b <= r.last);
  });
  return trail;
}
