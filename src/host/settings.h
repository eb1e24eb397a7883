// The user's settings: how names that say nothing of their encoding are read,
// and whether macOS's resource-fork folder is listed. They are kept as a few
// lines of text in tolva.ini (settings_file.h says where); this part turns
// that text into values and back.
#ifndef TOLVA_HOST_SETTINGS_H
#define TOLVA_HOST_SETTINGS_H

#include <cstddef>

#include "zip/zip_entry.h"

struct Settings {
  NamePolicy names;
  // Entries under a top-level "__MACOSX/" folder (the AppleDouble files that
  // macOS's archiver adds) are left out of the listing and of lookup by name.
  bool hideMacResourceForks = false;
};

inline bool operator==(const Settings& a, const Settings& b) {
  return a.names.unflagged == b.names.unflagged && a.names.codePage == b.names.codePage &&
         a.hideMacResourceForks == b.hideMacResourceForks;
}

// The longest settings file read; a longer one is damaged.
constexpr size_t kSettingsFileLimit = 64 * 1024;

// Reads the settings from the text of a settings file: lines of key=value
// under a [tolva] section, blank lines and ';' or '#' comments, either line
// ending, an optional UTF-8 byte order mark; keys without regard to case,
// unknown keys and other sections ignored. Keys not given keep their
// defaults. False, with *settings at the defaults, when the text is damaged:
// a zero byte, a line of the section that is no key=value, a value a key
// cannot take (a code page the system lacks among them), or more than
// kSettingsFileLimit bytes.
bool ParseSettings(const char* text, size_t length, Settings* settings);

// The text of a settings file holding `settings`, at most `room` bytes into
// `text`; its length, 0 when it does not fit.
size_t FormatSettings(const Settings& settings, char* text, size_t room);

// A code page that unflagged names may be read from: one the system can
// convert from, other than UTF-16 and UTF-7 (UTF-8 is a policy of its own).
bool IsNameCodePage(unsigned codePage);

#endif
