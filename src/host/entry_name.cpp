#include "host/entry_name.h"

#include <windows.h>

#include <algorithm>

#include "host/composition.h"
#include "zip/utf8.h"

namespace {

// No name is longer than the format's 16-bit length field, and a UTF-8
// name's UTF-16 is never longer than its bytes unless composition makes it
// so; buffers start at this and grow only for such a name.
constexpr size_t kLongestName = 0xFFFF;

bool IsHighSurrogate(WCHAR c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(WCHAR c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsSeparatorByte(uint8_t b) { return b == '/' || b == '\\'; }

// Makes `buffer` hold at least `bytes`; what it held is not kept.
bool Ensure(WorkBuffer& buffer, size_t bytes) {
  return (buffer.Data() != nullptr && buffer.Size() >= bytes) || buffer.Allocate(bytes);
}

size_t PutUtf16(char32_t c, WCHAR* out) {
  if (c < 0x10000) {
    out[0] = static_cast<WCHAR>(c);
    return 1;
  }
  c -= 0x10000;
  out[0] = static_cast<WCHAR>(0xD800 + (c >> 10));
  out[1] = static_cast<WCHAR>(0xDC00 + (c & 0x3FF));
  return 2;
}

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
  bool separatorByte = n == 1 && IsSeparatorByte(static_cast<uint8_t>(bytes[0]));
  if (n <= 0 || n > 2 || usedDefault || separatorByte) {
    out[0] = '_';
    return 1;
  }
  for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(bytes[i]);
  return static_cast<size_t>(n);
}

}  // namespace

bool NameConverter::Utf8ToWide(const uint8_t* bytes, size_t length, size_t* units) {
  *units = 0;
  if (!Ensure(wide_, kLongestName * sizeof(WCHAR))) return false;
  WCHAR* out = reinterpret_cast<WCHAR*>(wide_.Data());
  size_t n = 0;
  size_t previousByte = 0, previousUnits = 0;  // where the character before starts
  for (size_t i = 0; i < length;) {
    char32_t c = bytes[i];
    size_t width = 1;
    if (c >= 0x80) {
      width = DecodeUtf8Character(bytes + i, length - i, &c);
      if (width == 0) return true;  // not UTF-8 after all
      if (!IsStableInComposition(c)) {
        // Only from the stable character before this one on can anything
        // change: a stable character is a boundary of composition.
        size_t from = i > 0 ? previousByte : 0;
        return ComposeRest(bytes + from, length - from, i > 0 ? previousUnits : 0, units);
      }
    }
    previousByte = i;
    previousUnits = n;
    n += PutUtf16(c, out + n);
    i += width;
  }
  *units = n;
  return true;
}

bool NameConverter::ComposeRest(const uint8_t* bytes, size_t length, size_t kept,
                                size_t* units) {
  // The run up to the last character that can change is composed; every
  // character after it is stable and is written as it is, so only the run is
  // held as code points (with the room its composition needs beside it).
  size_t count = 0, runBytes = 0, runCount = 0;
  for (size_t i = 0; i < length; ++count) {
    char32_t c;
    size_t width = DecodeUtf8Character(bytes + i, length - i, &c);
    if (width == 0) return true;  // not UTF-8 after all: *units stays 0
    i += width;
    if (!IsStableInComposition(c)) {
      runBytes = i;
      runCount = count + 1;
    }
  }
  if (!Ensure(points_, ComposeRoom(runCount) * sizeof(char32_t))) return false;
  auto* run = reinterpret_cast<char32_t*>(points_.Data());
  for (size_t i = 0, k = 0; i < runBytes; ++k) {
    i += DecodeUtf8Character(bytes + i, runBytes - i, run + k);
  }
  size_t composed = ComposeNfc(run, runCount);
  if (composed == SIZE_MAX) return false;
  size_t need = kept + (composed + (count - runCount)) * 2;
  if (need > wide_.Size() / sizeof(WCHAR)) {
    WorkBuffer larger;
    if (!larger.Allocate(need * sizeof(WCHAR))) return false;
    const WCHAR* old = reinterpret_cast<const WCHAR*>(wide_.Data());
    std::copy(old, old + kept, reinterpret_cast<WCHAR*>(larger.Data()));
    wide_.Swap(larger);
  }
  WCHAR* out = reinterpret_cast<WCHAR*>(wide_.Data());
  size_t n = kept;
  for (size_t i = 0; i < composed; ++i) n += PutUtf16(run[i], out + n);
  for (size_t i = runBytes; i < length;) {
    char32_t c;
    i += DecodeUtf8Character(bytes + i, length - i, &c);
    n += PutUtf16(c, out + n);
  }
  *units = n;
  return true;
}

size_t NameConverter::CharacterToAnsiOnce(const WCHAR* c, int units, uint8_t* out) {
  char32_t key = units == 2 ? 0x10000 + ((c[0] - 0xD800) << 10) + (c[1] - 0xDC00) : c[0];
  AnsiCharacter& slot = ansiCache_[(key * 2654435761u) >> 24 & 0xFF];
  if (slot.character != key) {
    slot.character = key;
    slot.length = static_cast<uint8_t>(CharacterToAnsi(c, units, slot.bytes));
  }
  out[0] = slot.bytes[0];
  if (slot.length == 2) out[1] = slot.bytes[1];
  return slot.length;
}

bool NameConverter::WideToAnsi(const WCHAR* wide, size_t units, EntryName* ansi) {
  // No character is longer in the code page than in UTF-16 bytes.
  if (!Ensure(bytes_, units * 2 > kLongestName ? units * 2 : kLongestName)) return false;
  uint8_t* out = bytes_.Data();
  size_t length = 0;
  for (size_t i = 0; i < units;) {
    if (wide[i] < 0x80) {  // ASCII is the same in every ANSI code page
      out[length++] = static_cast<uint8_t>(wide[i++]);
      continue;
    }
    int width = IsHighSurrogate(wide[i]) && i + 1 < units && IsLowSurrogate(wide[i + 1]) ? 2 : 1;
    length += CharacterToAnsiOnce(wide + i, width, out + length);
    i += width;
  }
  ansi->bytes = out;
  ansi->length = length;
  return true;
}

bool NameConverter::ToAnsi(const EntryName& name, EntryName* ansi) {
  *ansi = name;
  ansi->encoding = NameEncoding::CodePage;
  if (!HasNonAscii(name.bytes, name.length)) return true;
  if (name.encoding == NameEncoding::ChosenCodePage) return ChosenToAnsi(name, ansi);
  if (!IsUtf8(name.encoding)) return true;
  size_t units = 0;
  if (!Utf8ToWide(name.bytes, name.length, &units)) return false;
  if (units == 0) return true;  // not UTF-8 after all: the bytes stand
  return WideToAnsi(reinterpret_cast<const WCHAR*>(wide_.Data()), units, ansi);
}

const CodePageBytes& NameConverter::PageOf(const EntryName& name, UINT* codePage) {
  switch (name.encoding) {
    case NameEncoding::Ansi:
      *codePage = CP_ACP;
      return ansi_;
    case NameEncoding::ChosenCodePage:
      *codePage = name.codePage;
      if (name.codePage == CP_OEMCP) return oem_;
      if (chosen_.CodePage() != name.codePage) chosen_ = CodePageBytes(name.codePage);
      return chosen_;
    default:
      // The names the format leaves to the reader's code page, as Windows'
      // own ZIP folders read them; UTF-8 that is not UTF-8 too.
      *codePage = CP_OEMCP;
      return oem_;
  }
}

bool NameConverter::PageToWide(const EntryName& name, size_t* units) {
  UINT codePage = CP_OEMCP;
  const CodePageBytes& page = PageOf(name, &codePage);
  const uint8_t* bytes = name.bytes;
  size_t length = name.length;
  WCHAR* out = reinterpret_cast<WCHAR*>(wide_.Data());
  const char* text = reinterpret_cast<const char*>(bytes);
  int size = static_cast<int>(length);
  bool stray = false;
  for (size_t i = 0; page.DoubleByte() && i < length && !stray; i += page.Width(bytes, i, length)) {
    stray = page.IsStrayLead(bytes, i, length);
  }
  // Without stray lead bytes the whole name converts as its characters do,
  // unless some pair is unassigned, which only the slow reading shows.
  DWORD flags = page.DoubleByte() ? MB_ERR_INVALID_CHARS : 0;
  int whole = stray ? 0 : MultiByteToWideChar(codePage, flags, text, size, out, size);
  if (whole > 0) {
    *units = static_cast<size_t>(whole);
    return true;
  }
  size_t n = 0;
  for (size_t i = 0; i < length;) {
    size_t width = page.Width(bytes, i, length);
    const char* c = text + i;
    int got = 0;
    if (width == 2) {
      got = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, c, 2, out + n, 1);
    } else if (!page.IsLead(bytes[i])) {
      got = MultiByteToWideChar(codePage, 0, c, 1, out + n, 1);
    }
    if (got != 1) out[n] = u'_';
    ++n;
    i += width;
  }
  *units = n;
  return true;
}

bool NameConverter::ChosenToAnsi(const EntryName& name, EntryName* ansi) {
  // A name read in the ANSI code page itself keeps its bytes.
  UINT number = name.codePage == CP_OEMCP ? GetOEMCP() : name.codePage;
  if (number == GetACP()) return true;
  if (!Ensure(wide_, kLongestName * sizeof(WCHAR))) return false;
  size_t units = 0;
  if (!PageToWide(name, &units)) return false;
  return WideToAnsi(reinterpret_cast<const WCHAR*>(wide_.Data()), units, ansi);
}

bool NameConverter::ToWide(const EntryName& name, const WCHAR** wide, size_t* length) {
  *length = 0;
  if (!Ensure(wide_, kLongestName * sizeof(WCHAR))) return false;
  *wide = reinterpret_cast<const WCHAR*>(wide_.Data());
  if (name.length == 0) return true;
  size_t units = 0;
  if (IsUtf8(name.encoding)) {
    if (!Utf8ToWide(name.bytes, name.length, &units)) return false;
    *wide = reinterpret_cast<const WCHAR*>(wide_.Data());
  }
  if (units == 0 && !PageToWide(name, &units)) return false;
  *length = units;
  return true;
}

bool NameConverter::ComposeWide(const WCHAR* name, const WCHAR** composed) {
  *composed = name;
  size_t units = 0;
  bool stable = true;
  for (; name[units] != 0; ++units) {
    if (name[units] >= 0x300 && !IsLowSurrogate(name[units])) {
      char32_t c = name[units];
      if (IsHighSurrogate(name[units]) && IsLowSurrogate(name[units + 1])) {
        c = 0x10000 + ((c - 0xD800) << 10) + (name[units + 1] - 0xDC00);
      }
      stable = stable && IsStableInComposition(c);
    }
  }
  if (stable) return true;
  if (!Ensure(points_, ComposeRoom(units) * sizeof(char32_t))) return false;
  auto* points = reinterpret_cast<char32_t*>(points_.Data());
  size_t count = 0;
  for (size_t i = 0; i < units; ++count) {
    char32_t c = name[i++];
    if (IsHighSurrogate(static_cast<WCHAR>(c)) && i < units && IsLowSurrogate(name[i])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (name[i++] - 0xDC00);
    }
    points[count] = c;  // a lone surrogate stays as it is
  }
  count = ComposeNfc(points, count);
  if (count == SIZE_MAX || !Ensure(wide_, (count * 2 + 1) * sizeof(WCHAR))) return false;
  WCHAR* out = reinterpret_cast<WCHAR*>(wide_.Data());
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) n += PutUtf16(points[i], out + n);
  out[n] = 0;
  *composed = out;
  return true;
}
