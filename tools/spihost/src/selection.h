// Which entries a command works on: patterns as unzip, 7z and bsdtar users
// type them. '*' matches any run of characters (separators included), '?'
// one character, "[...]" one character of a set ("[a-c]", "[!x]" or
// "[^x]" for its complement), matched against the whole name; '/' and '\'
// are the same separator. A pattern that matches a directory of the name
// selects everything below it ("docs" selects "docs\readme.txt").
#ifndef SPIHOST_SELECTION_H
#define SPIHOST_SELECTION_H

#include <string>
#include <vector>

#include "entry_names.h"

// Whether the pattern matches the whole name (both in the names' encoding;
// a double-byte or UTF-8 character is one character for '?').
bool PatternMatches(const std::string& pattern, const std::string& name);

// Whether the pattern matches the name or one of its directories.
bool PatternSelects(const std::string& pattern, const std::string& name);

struct Selection {
  std::vector<Entry> entries;        // in archive order
  std::vector<std::string> unmatched;   // include patterns that matched no entry
};

// The entries that some pattern of `include` selects (every entry when
// there is none) and no pattern of `exclude` does.
Selection SelectEntries(const std::vector<Entry>& entries,
                        const std::vector<std::string>& include,
                        const std::vector<std::string>& exclude);

#endif
