#include "archive_model.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "decode/methods.h"

namespace model {

namespace {

constexpr uint8_t kLocalSignature[4] = {0x50, 0x4B, 0x03, 0x04};
constexpr uint8_t kCentralSignature[4] = {0x50, 0x4B, 0x01, 0x02};
constexpr uint8_t kEndSignature[4] = {0x50, 0x4B, 0x05, 0x06};
constexpr uint8_t kZip64EndSignature[4] = {0x50, 0x4B, 0x06, 0x06};
constexpr uint8_t kZip64LocatorSignature[4] = {0x50, 0x4B, 0x06, 0x07};
constexpr uint32_t kMarker = 0xFFFFFFFFu;  // a 32-bit field whose value is in the Zip64 extra
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint16_t kUnicodePathExtra = 0x7075;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kFlagDescriptor = 0x0008;
constexpr uint8_t kHostUnix = 3, kHostOsX = 19;
constexpr size_t kRoom = 199;  // each name field keeps one byte for its zero

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

Fields ParseFields(const uint8_t* p) {  // method, time, date, CRC-32, sizes
  Fields f;
  f.method = Le16(p);
  f.dosTime = Le16(p + 2);
  f.dosDate = Le16(p + 4);
  f.crc = Le32(p + 6);
  f.compressedSize = Le32(p + 10);
  f.uncompressedSize = Le32(p + 14);
  return f;
}

// The data of the first extra field `id` in an extra area; none when it is
// not there or an earlier field runs past the area.
std::optional<std::vector<uint8_t>> ExtraField(const std::vector<uint8_t>& extra, uint16_t id) {
  size_t at = 0;
  while (extra.size() - at >= 4) {
    uint16_t fieldId = Le16(&extra[at]);
    size_t size = Le16(&extra[at + 2]);
    at += 4;
    if (size > extra.size() - at) return std::nullopt;
    if (fieldId == id) return std::vector<uint8_t>(extra.begin() + at, extra.begin() + at + size);
    at += size;
  }
  return std::nullopt;
}

// Takes the next 8-byte value of a Zip64 extra field, when there is one.
void Take64(const std::vector<uint8_t>& field, size_t* at, uint64_t* value) {
  if (field.size() - *at < 8) return;
  *value = Le64(&field[*at]);
  *at += 8;
}

// A central header's Zip64 field holds only the values marked, in the order
// uncompressed size, compressed size, local header offset.
// True when the offset came from the field.
bool ApplyCentralZip64(const std::vector<uint8_t>& extra, Fields* f, uint64_t* offset) {
  bool size = f->uncompressedSize == kMarker, compressed = f->compressedSize == kMarker;
  bool local = *offset == kMarker;
  if (!size && !compressed && !local) return false;
  std::optional<std::vector<uint8_t>> field = ExtraField(extra, kZip64Extra);
  if (!field) return false;
  size_t at = 0;
  if (size) Take64(*field, &at, &f->uncompressedSize);
  if (compressed) Take64(*field, &at, &f->compressedSize);
  if (!local) return false;
  size_t before = at;
  Take64(*field, &at, offset);
  return at != before;
}

// A local header's Zip64 field holds both sizes when either is marked; only
// the marked ones are taken.
void ApplyLocalZip64(const std::vector<uint8_t>& extra, Fields* f) {
  bool size = f->uncompressedSize == kMarker, compressed = f->compressedSize == kMarker;
  if (!size && !compressed) return;
  std::optional<std::vector<uint8_t>> field = ExtraField(extra, kZip64Extra);
  if (!field) return;
  size_t at = 0;
  uint64_t uncompressedValue = kMarker, compressedValue = kMarker;
  Take64(*field, &at, &uncompressedValue);
  Take64(*field, &at, &compressedValue);
  if (size) f->uncompressedSize = uncompressedValue;
  if (compressed) f->compressedSize = compressedValue;
}

// Unflagged bytes from a Unix or OS X host are UTF-8 when they are valid
// UTF-8 holding more than ASCII.
bool Utf8ByHost(const std::vector<uint8_t>& bytes, int host) {
  if (host != kHostUnix && host != kHostOsX) return false;
  std::vector<uint32_t> codePoints;
  bool beyondAscii = std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b >= 0x80; });
  return beyondAscii && DecodeUtf8(bytes, &codePoints);
}

// Flag bit 11 makes the header's bytes UTF-8; without it, a Unicode Path
// field of version 1 gives the UTF-8 name when its CRC-32 is that of the
// header's bytes and what it holds is valid UTF-8 (and not empty); without
// one, the host decides (`host` -1: none known).
Name NameOf(uint16_t flags, std::vector<uint8_t> bytes, const std::vector<uint8_t>& extra,
            int host) {
  Name name;
  name.bytes = std::move(bytes);
  if ((flags & kFlagUtf8) != 0) {
    name.utf8 = true;
    return name;
  }
  name.utf8 = Utf8ByHost(name.bytes, host);
  std::optional<std::vector<uint8_t>> field = ExtraField(extra, kUnicodePathExtra);
  if (!field || field->size() < 5 || (*field)[0] != 1) return name;
  uint32_t crc = static_cast<uint32_t>(
      crc32(0, name.bytes.data(), static_cast<uInt>(name.bytes.size())));
  if (Le32(field->data() + 1) != crc) return name;
  std::vector<uint8_t> utf8(field->begin() + 5, field->end());
  std::vector<uint32_t> codePoints;
  if (utf8.empty() || !DecodeUtf8(utf8, &codePoints)) return name;
  name.bytes = std::move(utf8);
  name.utf8 = true;
  return name;
}

// Windows-1252 for the code points it holds; 0 for the others (U+0000 is
// ASCII and never asked). The five bytes 81, 8D, 8F, 90 and 9D stand for no
// character.
uint8_t Cp1252Byte(uint32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<uint8_t>(c);
  static const uint16_t kSpecials[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  for (uint8_t i = 0; i < 32; ++i) {
    if (kSpecials[i] != 0 && kSpecials[i] == c) return static_cast<uint8_t>(0x80 + i);
  }
  return 0;
}

bool IsSeparator(uint8_t b) { return b == '/' || b == '\\'; }

// Matches one field against the converted characters cp[from..to) written
// from its start, each beyond ASCII as '_' or a code-page character of one
// or two bytes that is no separator. On success *length is the bytes used.
bool MatchRun(const uint8_t* field, const std::vector<uint32_t>& cp, size_t from, size_t to,
              bool slashAsBackslash, size_t* length) {
  size_t out = 0;
  for (size_t i = from; i < to; ++i) {
    if (cp[i] < 0x80) {
      uint8_t b = static_cast<uint8_t>(cp[i]);
      if (slashAsBackslash && b == '/') b = '\\';
      if (out + 1 > kRoom || field[out] != b) return false;
      out += 1;
      continue;
    }
    uint8_t b = field[out];
    size_t width = IsLeadByte(b, 932) ? 2 : 1;
    if (b == 0 || IsSeparator(b) || out + width > kRoom) return false;
    if (width == 2 && field[out + 1] == 0) return false;
    out += width;
  }
  *length = out;
  return true;
}

bool RestIs(const uint8_t* field, size_t from, uint8_t background) {
  for (size_t i = from; i < kRoom + 1; ++i) {
    if (field[i] != background) return false;
  }
  return true;
}

}  // namespace

bool IsLeadByte(uint8_t b, unsigned codePage) {
  return codePage == 932 && ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC));
}

bool IsTrailByte(uint8_t b, unsigned codePage) {
  return codePage == 932 && ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC));
}

int64_t Timestamp(uint16_t dosDate, uint16_t dosTime) {
  std::tm t{};
  t.tm_year = 80 + (dosDate >> 9);
  t.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
  t.tm_mday = dosDate & 0x1F;
  t.tm_hour = dosTime >> 11;
  t.tm_min = (dosTime >> 5) & 0x3F;
  t.tm_sec = (dosTime & 0x1F) * 2;
  std::tm asked = t;
  time_t seconds = timegm(&t);
  // timegm carries an impossible field over into the next one (31 April is
  // 1 May), so a moment that does not come back as asked was not valid.
  if (t.tm_year != asked.tm_year || t.tm_mon != asked.tm_mon || t.tm_mday != asked.tm_mday ||
      t.tm_hour != asked.tm_hour || t.tm_min != asked.tm_min || t.tm_sec != asked.tm_sec) {
    return 0;
  }
  return static_cast<int64_t>(seconds);
}

bool DecodeUtf8(const std::vector<uint8_t>& s, std::vector<uint32_t>* codePoints) {
  codePoints->clear();
  for (size_t i = 0; i < s.size();) {
    uint8_t b = s[i];
    size_t length;
    uint32_t c, least;
    if (b < 0x80) {
      length = 1, c = b, least = 0;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2, c = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3, c = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4, c = b & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (s.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      c = c << 6 | (s[i + k] & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    codePoints->push_back(c);
    i += length;
  }
  return true;
}

bool ComposedName(const std::vector<uint32_t>& codePoints, std::vector<uint32_t>* composed) {
  std::vector<UChar> units;
  UVersionInfo fourteen = {14, 0, 0, 0};
  for (uint32_t c : codePoints) {
    UVersionInfo age;
    u_charAge(static_cast<UChar32>(c), age);
    if (std::memcmp(age, fourteen, sizeof age) > 0) return false;
    if (c >= 0x10000) {
      units.push_back(static_cast<UChar>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<UChar>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<UChar>(c));
    }
  }
  UErrorCode error = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&error);
  std::vector<UChar> out(units.size() * 3 + 16);
  int32_t n = unorm2_normalize(nfc, units.data(), static_cast<int32_t>(units.size()), out.data(),
                               static_cast<int32_t>(out.size()), &error);
  if (U_FAILURE(error)) std::abort();
  composed->clear();
  for (int32_t i = 0; i < n; ++i) {
    uint32_t c = out[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
      c = 0x10000 + ((c - 0xD800) << 10) + (out[++i] - 0xDC00);
    }
    composed->push_back(c);
  }
  return true;
}

AnsiName ToAnsi(const Name& name, unsigned codePage) {
  AnsiName ansi;
  ansi.bytes = name.bytes;
  std::vector<uint32_t> decoded, codePoints;
  if (!name.utf8 || !DecodeUtf8(name.bytes, &decoded)) return ansi;
  if (!ComposedName(decoded, &codePoints)) {
    ansi.known = false;
    return ansi;
  }
  bool ascii =
      std::all_of(codePoints.begin(), codePoints.end(), [](uint32_t c) { return c < 0x80; });
  if (ascii) return ansi;
  if (codePage == 932) {
    ansi.exact = false;
    ansi.bytes.clear();
    ansi.codePoints = std::move(codePoints);
    return ansi;
  }
  ansi.bytes.clear();
  for (uint32_t c : codePoints) {
    uint8_t b = c < 0x80 ? static_cast<uint8_t>(c) : Cp1252Byte(c);
    ansi.bytes.push_back(b != 0 || c == 0 ? b : '_');
  }
  return ansi;
}

WideName ToWide(const Name& name, unsigned codePage) {
  WideName wide;
  std::vector<uint32_t> decoded, composed;
  if (name.utf8 && DecodeUtf8(name.bytes, &decoded)) {
    wide.known = ComposedName(decoded, &composed);
    for (uint32_t c : composed) {
      if (c >= 0x10000) {
        wide.units.push_back(0xD800 + ((c - 0x10000) >> 10));
        wide.units.push_back(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        wide.units.push_back(c);
      }
    }
    return wide;
  }
  // The OEM code page: 932 beside 932, 437 (no lead bytes) beside 1252. A
  // lead byte takes the next as its trail only when it is one.
  const std::vector<uint8_t>& b = name.bytes;
  for (size_t i = 0; i < b.size(); ++i) {
    if (b[i] < 0x80) {
      wide.units.push_back(b[i]);
      continue;
    }
    if (IsLeadByte(b[i], codePage) && i + 1 < b.size() && IsTrailByte(b[i + 1], codePage)) ++i;
    wide.units.push_back(kAnyUnit);
  }
  return wide;
}

namespace {

bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The field holds units[from..to) (slashes as backslashes where asked) and
// then its zero unit.
bool FieldHolds(const char16_t* field, const std::vector<uint32_t>& units, size_t from, size_t to,
                bool backslashes) {
  for (size_t i = from; i < to; ++i) {
    uint32_t u = units[i];
    if (backslashes && u == '/') u = '\\';
    char16_t got = field[i - from];
    if (u == kAnyUnit ? got == 0 || got == '/' || got == '\\' : got != u) return false;
  }
  return field[to - from] == 0;
}

}  // namespace

bool WideFieldsHold(const char16_t* path, const char16_t* filename, const WideName& name,
                    const char** why) {
  const std::vector<uint32_t>& u = name.units;
  size_t n = u.size(), directory = 0;
  for (size_t i = 0; i < n; ++i) {
    if (u[i] == '/' || u[i] == '\\') directory = i + 1;
  }
  size_t kept = std::min(directory, kRoom);
  if (kept < directory && kept > 0 && IsLowSurrogate(u[kept])) --kept;
  if (!FieldHolds(path, u, 0, kept, true)) {
    *why = "path";
    return false;
  }
  if (directory == n) return true;
  size_t start = n - directory > kRoom ? n - kRoom : directory;
  if (start > directory && IsLowSurrogate(u[start])) ++start;
  if (!FieldHolds(filename, u, start, n, false)) {
    *why = "filename";
    return false;
  }
  return true;
}

NameParts SplitName(const std::vector<uint8_t>& name, unsigned codePage) {
  struct Char {
    size_t offset, width;
  };
  std::vector<Char> chars;
  for (size_t i = 0; i < name.size(); i += chars.back().width) {
    bool pair = IsLeadByte(name[i], codePage) && i + 1 < name.size() &&
                IsTrailByte(name[i + 1], codePage);
    chars.push_back({i, pair ? size_t{2} : size_t{1}});
  }
  size_t directoryEnd = 0;  // just past the last separator, 0 for none
  for (const Char& c : chars) {
    if (c.width == 1 && IsSeparator(name[c.offset])) directoryEnd = c.offset + 1;
  }
  NameParts parts;
  if (directoryEnd > 0) {
    std::vector<uint8_t> path;
    for (const Char& c : chars) {
      if (c.offset >= directoryEnd || path.size() + c.width > kRoom) break;
      for (size_t k = 0; k < c.width; ++k) {
        uint8_t b = name[c.offset + k];
        path.push_back(c.width == 1 && b == '/' ? '\\' : b);
      }
    }
    parts.path = path;
  }
  if (directoryEnd < name.size()) {
    size_t start = directoryEnd;
    if (name.size() - start > kRoom) {
      for (const Char& c : chars) {
        if (c.offset >= name.size() - kRoom && c.offset >= directoryEnd) {
          start = c.offset;
          break;
        }
      }
    }
    parts.filename = std::vector<uint8_t>(name.begin() + static_cast<long>(start), name.end());
  }
  return parts;
}

bool FieldsHoldConvertedName(const uint8_t* path, const uint8_t* filename,
                             const std::vector<uint32_t>& cp, uint8_t background,
                             bool pathAlwaysEnded, const char** why) {
  // Only an ASCII slash or backslash separates: the converted characters
  // never hold one.
  size_t directory = 0;
  for (size_t i = 0; i < cp.size(); ++i) {
    if (cp[i] == '/' || cp[i] == '\\') directory = i + 1;
  }
  // The path: the characters before the last separator from the start, as
  // many as fit, then its zero byte. One that did not fit needed the last
  // byte (or, beyond ASCII, perhaps the last two).
  if (directory > 0) {
    bool matched = false;
    for (size_t end = std::min(directory, kRoom) + 1; end-- > 0 && !matched;) {
      size_t length = 0;
      if (!MatchRun(path, cp, 0, end, true, &length) || path[length] != 0) continue;
      bool full = end == directory || length + (cp[end] < 0x80 ? 1 : 2) > kRoom;
      matched = full && RestIs(path, length + 1, background);
    }
    if (!matched) {
      *why = "path";
      return false;
    }
  } else if (!RestIs(path, pathAlwaysEnded ? 1 : 0, background) ||
             (pathAlwaysEnded && path[0] != 0)) {
    *why = "path (no separator)";
    return false;
  }
  // The filename: the characters after it, from the first whose bytes
  // reach into the last 199.
  if (directory < cp.size()) {
    bool matched = false;
    size_t earliest = cp.size() - std::min(cp.size() - directory, kRoom);
    for (size_t from = earliest; from < cp.size() && !matched; ++from) {
      size_t length = 0;
      if (!MatchRun(filename, cp, from, cp.size(), false, &length) || filename[length] != 0) {
        continue;
      }
      bool full = from == directory || length + (cp[from - 1] < 0x80 ? 1 : 2) > kRoom;
      matched = full && RestIs(filename, length + 1, background);
    }
    if (!matched) {
      *why = "filename";
      return false;
    }
  } else if (!RestIs(filename, 0, background)) {
    *why = "filename (none)";
    return false;
  }
  return true;
}

namespace {

// The UTF-16 units of one character of code page `codePage` (1252 or 932),
// or nothing when its bytes name none.
std::vector<uint16_t> UnitsOf(const uint8_t* bytes, size_t count, unsigned codePage) {
  static iconv_t from1252 = iconv_open("UTF-16LE", "CP1252");
  static iconv_t from932 = iconv_open("UTF-16LE", "CP932");
  iconv_t cd = codePage == 932 ? from932 : from1252;
  if (cd == reinterpret_cast<iconv_t>(-1)) std::abort();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char out[16];
  char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
  char* to = out;
  size_t inLeft = count, outLeft = sizeof out;
  if (iconv(cd, &in, &inLeft, &to, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return {};
  std::vector<uint16_t> units;
  for (char* p = out; p + 1 < to; p += 2) units.push_back(Le16(reinterpret_cast<uint8_t*>(p)));
  return units;
}

// A name as Windows' file systems compare it without regard to case: each
// character through the code page to UTF-16 and every unit upper-cased by
// the case table, nothing else folded; a character that does not convert
// stays as its bytes, apart from every unit.
std::vector<uint32_t> CaseKeys(const std::vector<uint8_t>& name, unsigned codePage) {
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::vector<uint32_t> keys;
  for (size_t i = 0; i < name.size();) {
    bool pair = IsLeadByte(name[i], codePage) && i + 1 < name.size() &&
                IsTrailByte(name[i + 1], codePage);
    size_t n = pair ? 2 : 1;
    std::vector<uint16_t> units = UnitsOf(&name[i], n, codePage);
    if (units.empty()) {
      for (size_t k = 0; k < n; ++k) keys.push_back(0x10000u | name[i + k]);
    }
    for (uint16_t u : units) {
      wint_t upper = u >= 0xD800 && u <= 0xDFFF ? u : towupper_l(u, utf8);
      keys.push_back(upper <= 0xFFFF ? static_cast<uint32_t>(upper) : u);
    }
    i += n;
  }
  return keys;
}

}  // namespace

bool NamesEntry(const char* wanted, const char* listed, bool ignoreCase, unsigned codePage) {
  // The host may write either separator; a slash that is the second byte of
  // a double-byte character (a lead byte and a trail byte) is no separator.
  std::vector<uint8_t> name;
  for (const char* p = wanted; *p != '\0'; ++p) {
    uint8_t b = static_cast<uint8_t>(*p);
    bool pair = IsLeadByte(b, codePage) && p[1] != '\0' &&
                IsTrailByte(static_cast<uint8_t>(p[1]), codePage);
    name.push_back(b == '/' && !pair ? '\\' : b);
    if (pair) name.push_back(static_cast<uint8_t>(*++p));
  }
  std::vector<uint8_t> record(listed, listed + std::strlen(listed));
  if (!ignoreCase) return name == record;
  return CaseKeys(name, codePage) == CaseKeys(record, codePage);
}

std::vector<uint8_t> Archive::ReadAt(uint64_t pos, uint64_t count) const {
  std::vector<uint8_t> out(count, 0);
  if (pos < bytes_.size()) {
    uint64_t n = std::min<uint64_t>(count, bytes_.size() - pos);
    if (n > 0) std::memcpy(out.data(), bytes_.data() + pos, n);
  }
  return out;
}

bool Archive::Holds(uint64_t pos, uint64_t count) const {
  return pos <= bytes_.size() && bytes_.size() - pos >= count;
}

std::optional<uint64_t> Archive::SearchBackwards() const {
  uint64_t end = bytes_.size() - 18;
  for (int window = 0; window < 65; ++window) {
    bool last = end <= 1024;
    uint64_t start = last ? 0 : end - 1024;
    for (uint64_t k = start; k + 4 <= end; ++k) {
      if (std::memcmp(bytes_.data() + k, kEndSignature, 4) == 0) return k;
    }
    if (last) return std::nullopt;
    end = start + 4;
  }
  return std::nullopt;
}

std::optional<uint64_t> Archive::EndRecordAt() const {
  const size_t size = bytes_.size();
  if (size < 22) {  // a file shorter than the record is read from its start
    if (size < 4 || std::memcmp(bytes_.data(), kEndSignature, 4) != 0) return std::nullopt;
    return 0;
  }
  if (std::memcmp(bytes_.data() + size - 22, kEndSignature, 4) == 0) return size - 22;
  return SearchBackwards();
}

bool Archive::LocateZip64(uint64_t endRecord, Directory* directory) const {
  if (endRecord < 20) return false;
  uint64_t locator = endRecord - 20;
  if (std::memcmp(bytes_.data() + locator, kZip64LocatorSignature, 4) != 0) return false;
  // The Zip64 end record stands right before the locator, or where the
  // locator records it (before the locator).
  auto recordAt = [&](uint64_t at) {
    return Holds(at, 56) && std::memcmp(bytes_.data() + at, kZip64EndSignature, 4) == 0;
  };
  uint64_t recorded = Le64(bytes_.data() + locator + 8);
  uint64_t at = locator - 56;
  if (locator < 56 || !recordAt(at)) {
    if (recorded >= locator || !recordAt(recorded)) return false;
    at = recorded;
  }
  uint64_t size = Le64(bytes_.data() + at + 40);
  uint64_t offset = Le64(bytes_.data() + at + 48);
  directory->zip64 = true;
  // The directory ends where the Zip64 end record begins; one that would
  // begin before the file leaves the walk after the end record.
  if (size > at) {
    directory->start = endRecord + 22;
    directory->shift = 0;
  } else {
    directory->start = at - size;
    directory->shift = static_cast<int64_t>(directory->start - offset);
  }
  return true;
}

std::optional<Archive::Directory> Archive::Locate() const {
  std::optional<uint64_t> endRecord = EndRecordAt();
  if (!endRecord) return std::nullopt;
  std::vector<uint8_t> body = ReadAt(*endRecord + 4, 18);
  uint32_t size = Le32(&body[8]);
  uint32_t offset = Le32(&body[12]);
  // Back from where the read of the record left the file (its end, or the
  // file's end when the file is shorter) over the directory and the record,
  // a signed 32-bit distance. Before the file's start the move is refused:
  // the walk starts where the file stood, and the refusal's 0xFFFFFFFF is
  // taken for the directory's start in the shift.
  uint64_t afterRead = std::min<uint64_t>(*endRecord + 22, bytes_.size());
  int64_t target = static_cast<int64_t>(afterRead) + static_cast<int32_t>(0u - (size + 22u));
  Directory d;
  uint32_t reported = 0xFFFFFFFFu;
  d.start = afterRead;
  if (target >= 0) {
    d.start = static_cast<uint64_t>(target);
    reported = static_cast<uint32_t>(target);
  }
  d.shift = static_cast<int32_t>(reported - offset);
  LocateZip64(*endRecord, &d);
  return d;
}

std::optional<std::vector<ListedEntry>> Archive::Walk() const {
  std::optional<Directory> d = Locate();
  if (!d) return std::nullopt;
  std::vector<ListedEntry> entries;
  for (uint64_t pos = d->start;;) {
    if (!Holds(pos, 4) || std::memcmp(bytes_.data() + pos, kCentralSignature, 4) != 0) break;
    std::vector<uint8_t> header = ReadAt(pos, 46);
    uint16_t nameLength = Le16(&header[28]), extraLength = Le16(&header[30]);
    std::vector<uint8_t> name = ReadAt(pos + 46, nameLength);
    std::vector<uint8_t> extra = ReadAt(pos + 46 + nameLength, extraLength);
    ListedEntry e;
    e.fields = ParseFields(&header[10]);
    uint64_t offset = Le32(&header[42]);
    bool fromZip64Field = ApplyCentralZip64(extra, &e.fields, &offset);
    // A classic entry of a classic directory is shifted in 32-bit arithmetic;
    // anything else in 64 bits, without wrapping.
    if (!d->zip64 && !fromZip64Field) {
      e.position = static_cast<uint32_t>(offset + static_cast<uint64_t>(d->shift));
    } else {
      __int128 sum = static_cast<__int128>(offset) + d->shift;
      e.positioned = sum >= 0 && sum <= static_cast<__int128>(UINT64_MAX);
      e.position = static_cast<uint64_t>(sum);
    }
    e.host = header[5];
    e.name = NameOf(Le16(&header[8]), std::move(name), extra, e.host);
    entries.push_back(std::move(e));
    pos += 46 + nameLength + extraLength + Le16(&header[32]);
  }
  return entries;
}

std::optional<std::vector<ListedEntry>> Archive::Listing(uint64_t positionLimit) const {
  std::optional<std::vector<ListedEntry>> entries = Walk();
  if (!entries) return std::nullopt;
  // A record cannot point past its limit: such entries are left out.
  entries->erase(
      std::remove_if(entries->begin(), entries->end(),
                     [&](const ListedEntry& e) {
                       return !e.positioned || e.position > positionLimit;
                     }),
      entries->end());
  return entries;
}

std::vector<ListedEntry> Archive::LeftOut(uint64_t positionLimit) const {
  std::optional<std::vector<ListedEntry>> entries = Walk();
  std::vector<ListedEntry> out;
  for (const ListedEntry& e : entries ? *entries : out) {
    if (!e.positioned || e.position > positionLimit) out.push_back(e);
  }
  return out;
}

std::optional<LocalEntry> Archive::LocalHeaderAt(uint64_t position) const {
  if (!Holds(position, 30) || std::memcmp(bytes_.data() + position, kLocalSignature, 4) != 0) {
    return std::nullopt;
  }
  std::vector<uint8_t> header = ReadAt(position, 30);
  LocalEntry e;
  e.flags = Le16(&header[6]);
  e.fields = ParseFields(&header[8]);
  uint16_t nameLength = Le16(&header[26]);
  uint16_t extraLength = Le16(&header[28]);
  std::vector<uint8_t> name = ReadAt(position + 30, nameLength);
  std::vector<uint8_t> extra = ReadAt(position + 30 + nameLength, extraLength);
  e.dataStart = uint64_t{position} + 30 + nameLength + extraLength;
  ApplyLocalZip64(extra, &e.fields);
  // The first central header at the same position gives the host (a local
  // header records none) and, for flag bit 3, the sizes and CRC-32.
  std::optional<std::vector<ListedEntry>> walk = Walk();
  const ListedEntry* central = nullptr;
  for (size_t i = 0; walk && i < walk->size() && central == nullptr; ++i) {
    const ListedEntry& c = (*walk)[i];
    if (c.positioned && c.position == position) central = &c;
  }
  e.name = NameOf(e.flags, std::move(name), extra, central != nullptr ? central->host : -1);
  if ((e.flags & kFlagDescriptor) != 0 && central != nullptr) {
    e.fields.crc = central->fields.crc;
    e.fields.compressedSize = central->fields.compressedSize;
    e.fields.uncompressedSize = central->fields.uncompressedSize;
  }
  return e;
}

const char* MethodName(uint16_t method) {
  switch (method) {
    case 0: return "Stored\0\0";
    case 8: return "Deflate\0";
    default: break;
  }
  const CompressionMethod* row = FindMethod(method);
  return row != nullptr ? row->name : nullptr;
}

bool Refused(const LocalEntry& entry) {
  return (entry.flags & 0x0001) != 0 || entry.fields.method == 99 ||
         MethodName(entry.fields.method) == nullptr;
}

namespace {

// A method other than deflate, through the plug-in's decoder for it.
int DecodeWithPlugin(uint16_t method, uint16_t flags, const std::vector<uint8_t>& input,
                     std::vector<uint8_t>* output) {
  DecodeJob job;
  job.input = input.empty() ? nullptr : input.data();
  job.inputSize = input.size();
  job.output = output->empty() ? nullptr : output->data();
  job.outputSize = output->size();
  job.flags = flags;
  switch (FindMethod(method)->decode(&job)) {
    case DecodeOutcome::Complete:
    case DecodeOutcome::Filled:
      std::fill(output->begin() + static_cast<std::ptrdiff_t>(job.produced), output->end(), 0);
      return 0;
    case DecodeOutcome::NoMemory:
      return 4;
    default:
      return 3;
  }
}

}  // namespace

ExpectedData Archive::Data(const LocalEntry& entry) const {
  ExpectedData x;
  x.data.assign(entry.fields.uncompressedSize, 0);
  uint64_t held = entry.dataStart < bytes_.size() ? bytes_.size() - entry.dataStart : 0;
  if (entry.fields.method == 0) {
    uint64_t wanted = std::min(entry.fields.compressedSize, entry.fields.uncompressedSize);
    if (held < wanted) {
      x.result = 3;  // cut: the file ends before the entry's data does
      return x;
    }
    if (wanted > 0) std::memcpy(x.data.data(), bytes_.data() + entry.dataStart, wanted);
    return x;
  }
  uint64_t count = std::min(entry.fields.compressedSize, held);
  std::vector<uint8_t> input = ReadAt(entry.dataStart, count);
  if (entry.fields.method != 8) {
    x.result = DecodeWithPlugin(entry.fields.method, entry.flags, input, &x.data);
    return x;
  }
  uint8_t none[1];
  z_stream z{};
  z.next_in = input.empty() ? none : input.data();
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = x.data.empty() ? none : x.data.data();
  z.avail_out = static_cast<uInt>(x.data.size());
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) std::abort();
  int status = inflate(&z, Z_NO_FLUSH);
  bool cut = status == Z_OK && z.avail_in == 0 && z.avail_out > 0;
  inflateEnd(&z);
  if (status == Z_MEM_ERROR) {
    x.result = 4;
  } else if (cut || (status != Z_OK && status != Z_STREAM_END)) {
    x.result = 3;  // the stream ran out with room left, or is not deflate
  }
  return x;
}

}  // namespace model
