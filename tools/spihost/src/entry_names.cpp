/*
 * Copies the plug-in's records into Entry and does the work on entry names: splitting, converting
 * to UTF-16, and deciding which may be written. Splitting goes through NameCharLength, whose
 * answer depends on UsingUnicode, so names must be handled in the mode they were read in.
 * RawComponents keeps every part for the checks, while NameComponents drops empty and "." parts.
 * RefusalReason calls "./" an empty name, so a caller that wants to accept it has to ask
 * NamesTheDestination as well.
 */
#include "entry_names.h"

#include <windows.h>

#include <cctype>
#include <cstring>

#include "user_paths.h"

namespace {

std::string FieldText(const char* field, size_t size) {
  // A field filled to its last byte has no zero, so the search stops at size.
  return std::string(field, strnlen(field, size));
}

// Here size counts WCHARs, not bytes; the text leaves as UTF-8.
std::string FieldText(const WCHAR* field, size_t size) {
  size_t length = 0;
  while (length < size && field[length] != 0) ++length;
  return Utf8FromWide(field, length);
}

// One body serves both records: the type of their name fields picks the FieldText overload.
template <class Record>
Entry EntryFrom(const Record& r) {
  Entry e;
  std::memcpy(e.method, r.method, sizeof e.method);
  e.position = r.position;
  e.compsize = r.compsize;
  e.filesize = r.filesize;
  e.timestamp = r.timestamp;
  e.crc = r.crc;
  e.path = FieldText(r.path, kSpiPathSize);
  e.filename = FieldText(r.filename, kSpiFilenameSize);
  return e;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

size_t CharLength(const std::string& name, size_t i) { return NameCharLength(name, i); }

// True for an empty part as well, so RefusalReason rules that out before asking.
bool IsDotsAndSpaces(const std::string& part) {
  for (char c : part) {
    if (c != '.' && c != ' ') return false;
  }
  return true;
}

// "C:" as the first part of a path: a drive. "x:y.txt" is no drive but a
// name Windows cannot hold (it would open the stream "y.txt" of "x").
bool IsDriveLetter(const std::vector<std::string>& parts) {
  // RawComponents returns at least one part, so front() is valid. "C:\a" splits into "C:" and "a"
  // and is a drive; "C:" alone is not, and falls to the ':' check.
  const std::string& first = parts.front();
  return parts.size() > 1 && first.size() == 2 && first[1] == ':' &&
         std::isalpha(static_cast<unsigned char>(first[0]));
}

// CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension, in any
// case: Windows opens the device, not a file in the directory.
bool IsDeviceName(const std::string& part) {
  // Cutting at the first dot and then trimming spaces turns "nul.tar.gz" into "nul" and "con .txt"
  // into "con".
  std::string base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  // The length test keeps names such as "COM10" and "common" out.
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

// Every part between separators, empty ones included.
std::vector<std::string> RawComponents(const std::string& name) {
  // Starting with one empty part makes "/a" give "" and "a", and an empty name give a single "".
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < name.size();) {
    size_t n = CharLength(name, i);
    if (n == 1 && IsSeparator(name[i])) {
      parts.emplace_back();
    } else {
      parts.back().append(name, i, n);
    }
    i += n;
  }
  return parts;
}

}  // namespace

Entry EntryFromRecord(const fileInfo& record) { return EntryFrom(record); }
Entry EntryFromRecord(const fileInfoW& record) { return EntryFrom(record); }

std::string EntryName(const Entry& entry) { return entry.path + entry.filename; }

bool IsDirectoryEntry(const Entry& entry) { return entry.filename.empty() && !entry.path.empty(); }

size_t NameCharLength(const std::string& name, size_t i) {
  unsigned char c = static_cast<unsigned char>(name[i]);
  size_t n = 1;
  if (UsingUnicode()) {
    // A UTF-8 lead byte and its continuation bytes, which are never ASCII.
    n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  } else if (IsDBCSLeadByte(c)) {
    n = 2;  // a lead byte of the ANSI code page and its trail byte
  }
  // A character cut off by the end of the name counts as one byte. The result is at least 1 and,
  // for a valid i, stays inside the name, so loops advance and end.
  return n <= name.size() - i ? n : 1;
}

std::wstring WideName(const std::string& name) {
  if (UsingUnicode()) return WideFromUtf8(name);
  // MultiByteToWideChar fails on a length of 0, so the empty name is answered first. Below, one
  // call measures and the next fills.
  if (name.empty()) return L"";
  int n = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), &out[0], n);
  return out;
}

std::vector<size_t> SeparatorPositions(const std::string& name) {
  std::vector<size_t> positions;
  for (size_t i = 0; i < name.size(); i += CharLength(name, i)) {
    if (IsSeparator(name[i]) && CharLength(name, i) == 1) positions.push_back(i);
  }
  return positions;
}

// An empty path yields the bare name, without a leading '\' that would make it start at the
// drive's root.
std::wstring JoinPath(const std::wstring& path, const std::wstring& name) {
  bool endsInSeparator = !path.empty() && (path.back() == L'\\' || path.back() == L'/');
  if (path.empty() || endsInSeparator) return path + name;
  return path + L"\\" + name;
}

std::string WithSlashes(const std::string& name) {
  std::string out = name;
  // One byte replaces one byte, so the positions found beforehand stay right.
  for (size_t i : SeparatorPositions(out)) out[i] = '/';
  return out;
}

std::vector<std::string> NameComponents(const std::string& name) {
  std::vector<std::string> parts;
  for (std::string& part : RawComponents(name)) {
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
  }
  return parts;
}

bool NamesTheDestination(const std::string& name) {
  return !name.empty() && !IsSeparator(name[0]) && NameComponents(name).empty() &&
         name.find('.') != std::string::npos;
}

// The first reason that applies is returned, as a literal the caller must not free.
const char* RefusalReason(const std::string& name) {
  if (NameComponents(name).empty()) return "empty name";
  // The check above guarantees a first character. "/" alone was already an empty name; "/a" ends
  // here.
  if (IsSeparator(name[0])) return "absolute path";
  std::vector<std::string> parts = RawComponents(name);
  // Comes before the ':' check so that "C:\a" gets the more exact reason.
  if (IsDriveLetter(parts)) return "drive letter";
  for (const std::string& part : parts) {
    if (part.find(':') != std::string::npos) return "':' is not allowed in a Windows file name";
    if (part == "..") return "parent directory (..) in the path";
    if (!part.empty() && part != "." && IsDotsAndSpaces(part)) {
      return "a part of only dots and spaces";
    }
    // Directories in the middle count too: "aux/readme.txt" is refused for its first part.
    if (IsDeviceName(part)) return "a device name";
  }
  return nullptr;
}
