#include "host/name_match.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "host/code_page.h"

namespace {

// A record's name is at most its path and filename fields' worth of units.
constexpr size_t kLongestName = kSpiPathSize + kSpiFilenameSize;

bool SameUnitIgnoringCase(WCHAR a, WCHAR b) {
  return a == b || CompareStringOrdinal(&a, 1, &b, 1, TRUE) == CSTR_EQUAL;
}

// What a name of the ANSI code page compares as without regard to case: a
// key per UTF-16 unit of each character that converts, and a key per byte
// of one that does not, kept apart from every unit.
using Key = uint32_t;
constexpr Key kRawByte = 0x10000;

bool SameKeyIgnoringCase(Key a, Key b) {
  if (a == b) return true;
  if (a >= kRawByte || b >= kRawByte) return false;
  return SameUnitIgnoringCase(static_cast<WCHAR>(a), static_cast<WCHAR>(b));
}

// Appends the keys of the character of `bytes` bytes at p. ASCII is the same
// in every ANSI code page and needs no conversion.
size_t AppendKeys(const char* p, int bytes, Key* keys) {
  if (static_cast<BYTE>(*p) < 0x80) {
    keys[0] = static_cast<BYTE>(*p);
    return 1;
  }
  WCHAR units[2];
  int got = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, p, bytes, units, 2);
  if (got <= 0) {
    for (int i = 0; i < bytes; ++i) keys[i] = kRawByte | static_cast<BYTE>(p[i]);
    return static_cast<size_t>(bytes);
  }
  for (int i = 0; i < got; ++i) keys[i] = units[i];
  return static_cast<size_t>(got);
}

// Whether the byte at p leads a double-byte character: a lead byte followed
// by a trail byte, as the listing splits names (a slash after a lone lead
// byte is a separator).
bool StartsPair(const char* p) {
  return IsDBCSLeadByte(static_cast<BYTE>(p[0])) != FALSE && p[1] != '\0' &&
         IsTrailByteOf(GetACP(), static_cast<uint8_t>(p[1]));
}

// The keys of a name, a slash taken for a backslash. False when it has more
// than `room` (two keys to spare for the last character).
bool KeysOf(const char* name, Key* keys, size_t room, size_t* count) {
  size_t n = 0;
  for (const char* p = name; *p != '\0';) {
    if (n + 2 > room) return false;
    int bytes = StartsPair(p) ? 2 : 1;
    if (bytes == 1 && *p == '/') {
      keys[n++] = '\\';
    } else {
      n += AppendKeys(p, bytes, keys + n);
    }
    p += bytes;
  }
  *count = n;
  return true;
}

// The record's path and filename as one name: the bytes the listing wrote,
// up to each field's zero byte.
void ListedName(const fileInfo& record, char* listed) {
  lstrcpynA(listed, record.path, static_cast<int>(kSpiPathSize));
  size_t pathLength = std::strlen(listed);
  lstrcpynA(listed + pathLength, record.filename, static_cast<int>(kSpiFilenameSize));
}

bool SameBytes(LPCSTR wanted, const char* listed) {
  for (size_t i = 0;; ++i) {
    bool lead = StartsPair(wanted + i);
    char c = wanted[i] == '/' ? '\\' : wanted[i];
    if (c != listed[i]) return false;
    if (c == '\0') return true;
    if (lead) {
      ++i;
      if (wanted[i] != listed[i]) return false;
    }
  }
}

bool SameKeys(LPCSTR wanted, const char* listed) {
  Key a[kLongestName + 2];
  Key b[kLongestName + 2];
  size_t aCount = 0;
  size_t bCount = 0;
  // A longer name than a record holds names none.
  if (!KeysOf(wanted, a, sizeof a / sizeof *a, &aCount)) return false;
  KeysOf(listed, b, sizeof b / sizeof *b, &bCount);
  if (aCount != bCount) return false;
  for (size_t i = 0; i < aCount; ++i) {
    if (!SameKeyIgnoringCase(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace

bool NamesRecord(LPCSTR wanted, const fileInfo& record, bool ignoreCase) {
  char listed[kLongestName];
  ListedName(record, listed);
  return ignoreCase ? SameKeys(wanted, listed) : SameBytes(wanted, listed);
}

bool NamesRecord(LPCWSTR wanted, const fileInfoW& record, bool ignoreCase) {
  WCHAR listed[kLongestName];
  size_t n = 0;
  for (const WCHAR* p = record.path; *p != 0 && n + 1 < kSpiPathSize; ++p) listed[n++] = *p;
  for (const WCHAR* p = record.filename; *p != 0 && n + 1 < kLongestName; ++p) listed[n++] = *p;
  listed[n] = 0;
  for (size_t i = 0;; ++i) {
    if (i >= kLongestName) return false;  // longer than any record's name
    WCHAR c = wanted[i] == u'/' ? u'\\' : wanted[i];
    bool same = ignoreCase ? SameUnitIgnoringCase(c, listed[i]) : c == listed[i];
    if (!same) return false;
    if (c == 0) return true;
  }
}
