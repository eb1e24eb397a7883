#include "host/settings.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kSection[] = "tolva";
constexpr char kNamesKey[] = "UnflaggedNames";
constexpr char kHideKey[] = "HideMacResourceForks";

// The policies that have a word of their own; a code page is its number.
struct NamedPolicy {
  const char* word;
  UnflaggedNames policy;
};
constexpr NamedPolicy kNamedPolicies[] = {
    {"auto", UnflaggedNames::Automatic},
    {"ansi", UnflaggedNames::Ansi},
    {"oem", UnflaggedNames::Oem},
    {"utf-8", UnflaggedNames::Utf8},
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A run of bytes, as the parser cuts lines into pieces.
struct Piece {
  const char* begin;
  const char* end;

  size_t Length() const { return static_cast<size_t>(end - begin); }
  Piece Trimmed() const {
    Piece p = *this;
    while (p.begin < p.end && (*p.begin == ' ' || *p.begin == '\t')) ++p.begin;
    while (p.end > p.begin && (p.end[-1] == ' ' || p.end[-1] == '\t' || p.end[-1] == '\r')) --p.end;
    return p;
  }
  bool Is(const char* word) const {
    size_t n = std::strlen(word);
    if (Length() != n) return false;
    for (size_t i = 0; i < n; ++i) {
      if (Lower(begin[i]) != Lower(word[i])) return false;
    }
    return true;
  }
};

// A decimal number of one to five digits, no sign.
bool ParseNumber(Piece p, unsigned* value) {
  if (p.Length() == 0 || p.Length() > 5) return false;
  unsigned n = 0;
  for (const char* c = p.begin; c < p.end; ++c) {
    if (*c < '0' || *c > '9') return false;
    n = n * 10 + static_cast<unsigned>(*c - '0');
  }
  *value = n;
  return true;
}

bool ParseNames(Piece value, NamePolicy* names) {
  for (const NamedPolicy& named : kNamedPolicies) {
    if (!value.Is(named.word)) continue;
    names->unflagged = named.policy;
    names->codePage = 0;
    return true;
  }
  unsigned codePage = 0;
  if (!ParseNumber(value, &codePage)) return false;
  if (codePage == CP_UTF8) {
    names->unflagged = UnflaggedNames::Utf8;
    names->codePage = 0;
    return true;
  }
  if (!IsNameCodePage(codePage)) return false;
  names->unflagged = UnflaggedNames::CodePage;
  names->codePage = static_cast<uint16_t>(codePage);
  return true;
}

bool ParseSwitch(Piece value, bool* on) {
  if (value.Is("0")) *on = false;
  else if (value.Is("1")) *on = true;
  else return false;
  return true;
}

// One line of the [tolva] section: key=value. False when it is none, or its
// value is one the key cannot take.
bool ParseSettingLine(Piece line, Settings* settings) {
  const char* equals = static_cast<const char*>(std::memchr(line.begin, '=', line.Length()));
  if (equals == nullptr) return false;
  Piece key = Piece{line.begin, equals}.Trimmed();
  Piece value = Piece{equals + 1, line.end}.Trimmed();
  if (key.Is(kNamesKey)) return ParseNames(value, &settings->names);
  if (key.Is(kHideKey)) return ParseSwitch(value, &settings->hideMacResourceForks);
  return key.Length() > 0;  // a key of a later version: left alone
}

bool ParseText(const char* text, size_t length, Settings* settings) {
  if (length > kSettingsFileLimit || std::memchr(text, '\0', length) != nullptr) return false;
  const char* end = text + length;
  const char* p = text;
  if (length >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  bool inSection = false;
  while (p < end) {
    const char* newline = static_cast<const char*>(std::memchr(p, '\n', end - p));
    const char* lineEnd = newline != nullptr ? newline : end;
    Piece line = Piece{p, lineEnd}.Trimmed();
    p = newline != nullptr ? newline + 1 : end;
    if (line.Length() == 0 || *line.begin == ';' || *line.begin == '#') continue;
    if (*line.begin == '[') {
      if (line.end[-1] != ']' || line.Length() < 2) return false;
      inSection = Piece{line.begin + 1, line.end - 1}.Trimmed().Is(kSection);
      continue;
    }
    if (inSection && !ParseSettingLine(line, settings)) return false;
  }
  return true;
}

const char* WordOf(UnflaggedNames policy) {
  for (const NamedPolicy& named : kNamedPolicies) {
    if (named.policy == policy) return named.word;
  }
  return kNamedPolicies[0].word;
}

}  // namespace

bool IsNameCodePage(unsigned codePage) {
  constexpr unsigned kUtf16 = 1200, kUtf16Big = 1201, kUtf7 = 65000;
  if (codePage == 0 || codePage > 0xFFFF) return false;
  if (codePage == kUtf16 || codePage == kUtf16Big || codePage == kUtf7) return false;
  if (codePage == CP_OEMCP || codePage == CP_UTF8) return false;  // not numbers of code pages
  return IsValidCodePage(codePage) != FALSE;
}

bool ParseSettings(const char* text, size_t length, Settings* settings) {
  *settings = Settings();
  if (ParseText(text, length, settings)) return true;
  *settings = Settings();
  return false;
}

size_t FormatSettings(const Settings& settings, char* text, size_t room) {
  char names[8];
  const char* value = names;
  if (settings.names.unflagged == UnflaggedNames::CodePage) {
    std::snprintf(names, sizeof names, "%u", static_cast<unsigned>(settings.names.codePage));
  } else {
    value = WordOf(settings.names.unflagged);
  }
  int n = std::snprintf(text, room,
                        "; tolva's settings, written by its settings dialog.\r\n"
                        "; UnflaggedNames: auto, ansi, oem, utf-8 or a code page number.\r\n"
                        "[%s]\r\n%s=%s\r\n%s=%d\r\n",
                        kSection, kNamesKey, value, kHideKey,
                        settings.hideMacResourceForks ? 1 : 0);
  return n > 0 && static_cast<size_t>(n) < room ? static_cast<size_t>(n) : 0;
}
