#include "host/entry_name.h"

#include <windows.h>

namespace {

bool IsAscii(const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] >= 0x80) return false;
  }
  return true;
}

bool IsHighSurrogate(WCHAR c) { return c >= 0xD800 && c <= 0xDBFF; }

// One character, `units` UTF-16 units long, in the ANSI code page, written
// to out (room for 2 bytes); returns the byte count. A character the code
// page lacks, or maps only to a look-alike, becomes '_'; so does anything
// other than U+002F and U+005C that would come out as a separator byte (a
// best-fit of U+00A5 is 0x5C in code page 932).
size_t CharacterToAnsi(const WCHAR* c, int units, uint8_t* out) {
  char bytes[8];
  BOOL usedDefault = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, c, units, bytes, sizeof bytes,
                              nullptr, &usedDefault);
  bool separatorByte = n == 1 && (bytes[0] == '/' || bytes[0] == '\\');
  if (n <= 0 || n > 2 || usedDefault || separatorByte) {
    out[0] = '_';
    return 1;
  }
  for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(bytes[i]);
  return static_cast<size_t>(n);
}

}  // namespace

bool NameConverter::Reserve(size_t length, bool withBytes) {
  // A UTF-8 byte gives at most one UTF-16 unit, and no character is longer
  // in the code page than in UTF-8; a name is never longer than this.
  constexpr size_t kLongestName = 0xFFFF;
  if (length > kLongestName) return false;
  if (wide_.Data() == nullptr && !wide_.Allocate(kLongestName * sizeof(WCHAR))) return false;
  return !withBytes || bytes_.Data() != nullptr || bytes_.Allocate(kLongestName);
}

bool NameConverter::ToAnsi(const EntryName& name, EntryName* ansi) {
  *ansi = name;
  ansi->encoding = NameEncoding::CodePage;
  if (!IsUtf8(name.encoding) || IsAscii(name.bytes, name.length)) return true;
  if (!Reserve(name.length, true)) return false;
  WCHAR* wide = reinterpret_cast<WCHAR*>(wide_.Data());
  int units =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(name.bytes),
                          static_cast<int>(name.length), wide, static_cast<int>(name.length));
  if (units <= 0) return true;  // not UTF-8 after all: the bytes stand
  uint8_t* out = bytes_.Data();
  size_t length = 0;
  for (int i = 0; i < units;) {
    WCHAR c = wide[i];
    if (c < 0x80) {  // ASCII is the same in every ANSI code page
      out[length++] = static_cast<uint8_t>(c);
      ++i;
      continue;
    }
    int width = IsHighSurrogate(c) && i + 1 < units ? 2 : 1;
    length += CharacterToAnsi(wide + i, width, out + length);
    i += width;
  }
  ansi->bytes = out;
  ansi->length = length;
  return true;
}

bool NameConverter::ToWide(const EntryName& name, const WCHAR** wide, size_t* length) {
  *length = 0;
  if (!Reserve(name.length, false)) return false;
  WCHAR* out = reinterpret_cast<WCHAR*>(wide_.Data());
  *wide = out;
  if (name.length == 0) return true;
  const char* bytes = reinterpret_cast<const char*>(name.bytes);
  int size = static_cast<int>(name.length);
  int units = 0;
  if (IsUtf8(name.encoding)) {
    units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, size, out, size);
  }
  if (units <= 0) units = MultiByteToWideChar(CP_OEMCP, 0, bytes, size, out, size);
  *length = units > 0 ? static_cast<size_t>(units) : 0;
  return true;
}
