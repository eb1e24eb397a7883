/*
 * Picks entries by matching their names against include and exclude patterns. SelectEntries puts
 * each name to PatternSelects, which tries the whole name and then its directory prefixes through
 * PatternMatches. Matching steps over whole characters of the names' encoding, so a trail byte
 * that equals '\' in a double-byte name is not taken for a separator.
 */
#include "selection.h"

#include <windows.h>

#include "entry_names.h"

namespace {

size_t CharLength(const std::string& s, size_t i) { return NameCharLength(s, i); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Whether the set "[...]" starting at pattern[p] holds c; *end is set past
// the closing ']'. A '[' without one is taken literally (*end == p).
bool SetHolds(const std::string& pattern, size_t p, unsigned char c, size_t* end) {
  size_t i = p + 1;
  bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool held = false;
  // A ']' in first place is a member, not the end: "[]a]" holds ']' and 'a'.
  size_t first = i;
  for (; i < pattern.size() && (pattern[i] != ']' || i == first); ++i) {
    unsigned char lo = static_cast<unsigned char>(pattern[i]), hi = lo;
    // A '-' makes a range only between two members; in "[a-]" it stands for itself.
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      hi = static_cast<unsigned char>(pattern[i + 2]);
      i += 2;
    }
    held = held || (lo <= c && c <= hi);
  }
  if (i >= pattern.size()) {
    *end = p;
    return false;
  }
  *end = i + 1;
  return held != negated;
}

// One step of the pattern at p against the name at n: how many bytes of
// each it takes, or false when they differ. '*' is handled by the caller.
bool StepMatches(const std::string& pattern, size_t p, const std::string& name, size_t n,
                 size_t* patternStep, size_t* nameStep) {
  *nameStep = CharLength(name, n);
  if (pattern[p] == '?') {
    *patternStep = 1;
    return true;
  }
  size_t end = p;
  if (pattern[p] == '[') {
    bool held = SetHolds(pattern, p, static_cast<unsigned char>(name[n]), &end);
    if (end != p) {
      *patternStep = end - p;
      // Sets compare single bytes, so a name character of several bytes fits no set, negated or
      // not.
      return held && *nameStep == 1;
    }
  }
  *patternStep = CharLength(pattern, p);
  if (IsSeparator(pattern[p]) && *patternStep == 1) return IsSeparator(name[n]) && *nameStep == 1;
  return *patternStep == *nameStep && pattern.compare(p, *patternStep, name, n, *nameStep) == 0;
}

}  // namespace

bool PatternMatches(const std::string& pattern, const std::string& name) {
  // Iterative matching with one backtrack point: the last '*' seen.
  size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    size_t pStep = 0, nStep = 0;
    if (p < pattern.size() && pattern[p] == '*') {
      starP = ++p;
      starN = n;
    } else if (p < pattern.size() && StepMatches(pattern, p, name, n, &pStep, &nStep)) {
      p += pStep;
      n += nStep;
    } else if (starP != std::string::npos) {
      // The last '*' takes one more character and the pattern resumes after it. With "*ab" against
      // "aab", 'b' fails at the second 'a', starN goes from 0 to 1, and "ab" then fits.
      p = starP;
      n = starN += CharLength(name, starN);
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool PatternSelects(const std::string& pattern, const std::string& name) {
  if (PatternMatches(pattern, name)) return true;
  std::string directory = pattern;
  while (!directory.empty() && IsSeparator(directory.back())) directory.pop_back();
  // A pattern of separators alone names no directory.
  if (directory.empty()) return false;
  for (size_t at : SeparatorPositions(name)) {
    if (PatternMatches(directory, name.substr(0, at))) return true;
  }
  return false;
}

Selection SelectEntries(const std::vector<Entry>& entries,
                        const std::vector<std::string>& include,
                        const std::vector<std::string>& exclude) {
  Selection s;
  std::vector<bool> used(include.size());
  for (const Entry& entry : entries) {
    std::string name = EntryName(entry);
    bool wanted = include.empty();
    for (size_t k = 0; k < include.size(); ++k) {
      // There is no early exit, so each include pattern that fits is marked used. This happens
      // before the excludes run: a pattern whose entries are all excluded is not reported as
      // unmatched.
      if (PatternSelects(include[k], name)) wanted = used[k] = true;
    }
    for (const std::string& pattern : exclude) wanted = wanted && !PatternSelects(pattern, name);
    if (wanted) s.entries.push_back(entry);
  }
  for (size_t k = 0; k < include.size(); ++k) {
    if (!used[k]) s.unmatched.push_back(include[k]);
  }
  return s;
}
