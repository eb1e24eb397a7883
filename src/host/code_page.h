// The bytes of a code page as names are read in it: which bytes lead a
// double-byte character, and which may follow one as its trail. A lead byte
// takes the next byte as its trail only when that byte is in the trail
// range (assigned or not); otherwise the lead byte stands alone, and a '.',
// '/' or '\' after it is read on its own.
#ifndef TOLVA_HOST_CODE_PAGE_H
#define TOLVA_HOST_CODE_PAGE_H

#include <windows.h>

#include <cstddef>
#include <cstdint>

// Whether b may follow a lead byte as its trail in the double-byte code
// page `number` (932: 0x40-0x7E and 0x80-0xFC).
bool IsTrailByteOf(UINT number, uint8_t b);

class CodePageBytes {
 public:
  // No code page yet: every byte stands alone.
  CodePageBytes() = default;
  // CP_ACP or CP_OEMCP, as the system has them, or a code page's number.
  explicit CodePageBytes(UINT codePage);

  UINT CodePage() const { return codePage_; }  // as given
  bool DoubleByte() const { return doubleByte_; }
  bool IsLead(uint8_t b) const { return lead_[b]; }
  bool IsTrail(uint8_t b) const { return trail_[b]; }
  // The byte count of the character at s[i] (i < n): 2 for a lead byte
  // followed by a trail byte, else 1.
  size_t Width(const uint8_t* s, size_t i, size_t n) const {
    return lead_[s[i]] && i + 1 < n && trail_[s[i + 1]] ? 2 : 1;
  }
  // The same where the lead byte stands without a trail byte after it.
  bool IsStrayLead(const uint8_t* s, size_t i, size_t n) const {
    return lead_[s[i]] && (i + 1 >= n || !trail_[s[i + 1]]);
  }

 private:
  UINT codePage_ = 0;
  bool doubleByte_ = false;
  bool lead_[256] = {};
  bool trail_[256] = {};
};

#endif
