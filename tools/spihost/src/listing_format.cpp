/*
 * Turns entry records into the text that is printed, either as aligned columns or as one JSON
 * object per entry. Header, rule, entry lines and total pass through one column layout, so a
 * changed width moves them together. JSON text is built byte by byte through one escaper.
 * UsingUnicode() decides how bytes of 0x80 and above are treated in JSON and comments, so the
 * plug-in must be loaded and that mode set before these functions are called.
 */
#include "listing_format.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "entry_names.h"
#include "user_paths.h"

namespace {

// The attribute lets the compiler check the arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // Longer results are cut to 511 characters, so text of unbounded length must not go through
  // here.
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

// Column layout shared by the header, the entry lines and the total.
std::string Columns(const std::string& method, const std::string& compsize,
                    const std::string& filesize, const std::string& when, const std::string& crc,
                    const std::string& position, const std::string& name) {
  // The widths are minimums: a method shown as 16 hex digits pushes the rest of its line right.
  // The name is appended outside Format, whose buffer would cut a long one.
  return Format("%-8s %10s %10s  %-19s  %-8s %10s  ", method.c_str(), compsize.c_str(),
                filesize.c_str(), when.c_str(), crc.c_str(), position.c_str()) +
         name;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
  // Counts from 0000-03-01 instead, so that a leap day is the last day of its year. Day 0 becomes
  // 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, which gives 1970-01-01.
  days += 719468;
  // Rounds down for negative days too, which keeps doe within 0 to 146096.
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  unsigned doe = static_cast<unsigned>(days - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int64_t>(yoe) + era * 400 + (*month <= 2 ? 1 : 0);
}

// The three bytes of a lone surrogate (see Utf8FromWide) at bytes[i], as
// their escape; "" for anything else.
std::string SurrogateEscape(const char* bytes, size_t size, size_t i) {
  // A lead byte ED followed by A0 to BF encodes U+D800 to U+DFFF, which valid UTF-8 never
  // contains.
  if (i + 2 >= size || static_cast<unsigned char>(bytes[i]) != 0xED ||
      (static_cast<unsigned char>(bytes[i + 1]) & 0xE0) != 0xA0) {
    return "";
  }
  unsigned unit = 0xD000 | (bytes[i + 1] & 0x3F) << 6 | (bytes[i + 2] & 0x3F);
  return Format("\\u%04x", unit);
}

std::string JsonString(const char* bytes, size_t size) {
  std::string out = "\"";
  for (size_t i = 0; i < size; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    // Tested before the branch that copies high bytes unchanged, which would otherwise let a
    // surrogate's bytes into the JSON.
    std::string surrogate = c >= 0x80 && UsingUnicode() ? SurrogateEscape(bytes, size, i) : "";
    if (!surrogate.empty()) {
      out += surrogate;
      // The loop's own step skips the third byte.
      i += 2;
    } else if (c >= 0x80 && UsingUnicode()) {
      out += static_cast<char>(c);  // UTF-8 as it is: JSON text is UTF-8
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      out += Format("\\u%04x", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string JsonField(const std::string& text) { return JsonString(text.data(), text.size()); }

}  // namespace

std::string MethodText(const unsigned char (&method)[8]) {
  size_t length = 8;
  while (length > 0 && method[length - 1] == 0) --length;
  if (length == 0) return "-";
  bool printable = true;
  for (size_t i = 0; i < length; ++i) {
    // A space or an inner zero byte counts as unprintable too, and sends the whole field to hex.
    printable = printable && method[i] >= 0x21 && method[i] < 0x7F;
  }
  if (printable) return std::string(reinterpret_cast<const char*>(method), length);
  std::string hex;
  // All 8 bytes, trailing zeros included, so the hex always has 16 digits.
  for (unsigned char b : method) hex += Format("%02x", b);
  return hex;
}

std::string DateTimeText(int64_t timestamp) {
  if (timestamp == 0) return "-";
  int64_t seconds = timestamp;
  // Rounds down, so that inDay stays within 0 to 86399: -1 is day -1 at 23:59:59, not day 0 at a
  // negative time.
  int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  int64_t inDay = seconds - days * 86400;
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  return Format("%04lld-%02u-%02u %02u:%02u:%02u", static_cast<long long>(year), month, day,
                static_cast<unsigned>(inDay / 3600), static_cast<unsigned>(inDay / 60 % 60),
                static_cast<unsigned>(inDay % 60));
}

std::string ListHeader() {
  return Columns("Method", "Compsize", "Filesize", "Date       Time", "CRC-32", "Position", "Name");
}

std::string ListRule() {
  return Columns("--------", "----------", "----------", "-------------------", "--------",
                 "----------", "----");
}

std::string CommentText(const std::string& bytes) {
  std::string text = bytes;
  // The first call only validates: it returns 0 for malformed UTF-8. It also returns 0 for a
  // length of 0, hence the separate test for empty.
  if (UsingUnicode() && !bytes.empty() &&
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                          static_cast<int>(bytes.size()), nullptr, 0) == 0) {
    int n = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                nullptr, 0);
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0], n);
    text = Utf8FromWide(wide.data(), wide.size());
  }
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // "\r\n" loses its '\r' and a lone '\r' becomes '\n': "a\r\nb\rc\n" ends as "a\nb\nc".
    if (text[i] != '\r') out += text[i];
    else if (i + 1 == text.size() || text[i + 1] != '\n') out += '\n';
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string ListLine(const Entry& r, bool backslash, const std::string& unnamed) {
  std::string name = EntryName(r);
  std::string method = MethodText(r.method);
  return Columns(method == "-" ? unnamed : method, std::to_string(r.compsize),
                 std::to_string(r.filesize),
                 DateTimeText(r.timestamp), Format("%08x", static_cast<unsigned>(r.crc)),
                 std::to_string(r.position), backslash ? name : WithSlashes(name));
}

std::string ListTotal(uint64_t compsize, uint64_t filesize, size_t entries) {
  return Columns("", std::to_string(compsize), std::to_string(filesize), "", "", "",
                 std::to_string(entries) + (entries == 1 ? " entry" : " entries"));
}

std::string JsonLine(const Entry& r, bool backslash) {
  auto shown = [backslash](const std::string& name) {
    return JsonField(backslash ? name : WithSlashes(name));
  };
  // Trimmed here rather than through MethodText, so an empty field stays "" and unprintable bytes
  // are escaped one by one instead of turning into hex.
  size_t methodLength = sizeof r.method;
  while (methodLength > 0 && r.method[methodLength - 1] == 0) --methodLength;
  return "{\"method\":" + JsonString(reinterpret_cast<const char*>(r.method), methodLength) +
         ",\"position\":" + std::to_string(r.position) +
         ",\"compsize\":" + std::to_string(r.compsize) +
         ",\"filesize\":" + std::to_string(r.filesize) +
         ",\"timestamp\":" + std::to_string(r.timestamp) +
         ",\"path\":" + shown(r.path) + ",\"filename\":" + shown(r.filename) +
         ",\"crc\":" + std::to_string(r.crc) + "}";
}
