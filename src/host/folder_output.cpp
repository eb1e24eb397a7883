/*
 * Writes one entry's data into a folder as a file. The bytes go to a newly created temporary in
 * that same folder, which is given its modification time, closed and then moved over the target
 * name, so a failed write leaves an existing target as it was. WideString holds the
 * zero-terminated UTF-16 text that the paths are built from. WriteIntoFolder checks neither the
 * folder nor the name itself: IsFolder and IsFileName are for its caller to run first.
 */
#include "host/folder_output.h"

#include <cstring>
#include <initializer_list>

#include "host/entry_record.h"

// `units` counts the terminating zero too. The flag lets a caller tell want of memory from text
// the code page cannot read, as FromAnsi returns false for both.
bool WideString::Reserve(size_t units) {
  outOfMemory_ = !units_.Allocate(units * sizeof(WCHAR));
  return !outOfMemory_;
}

// The first conversion only measures, the second fills. The source length of -1 makes the count
// include the terminating zero: "ab" measures 3 units and length_ becomes 2. Bytes invalid in the
// code page fail the call instead of being replaced.
bool WideString::FromAnsi(LPCSTR text) {
  int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (units <= 0 || !Reserve(static_cast<size_t>(units))) return false;
  WCHAR* out = reinterpret_cast<WCHAR*>(units_.Data());
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, out, units) != units) {
    return false;
  }
  length_ = static_cast<size_t>(units) - 1;
  return true;
}

// `text` needs no terminating zero, as one is added here; with a `length` of 0 it is not read at
// all.
bool WideString::FromWide(const WCHAR* text, size_t length) {
  if (!Reserve(length + 1)) return false;
  WCHAR* out = reinterpret_cast<WCHAR*>(units_.Data());
  if (length > 0) std::memcpy(out, text, length * sizeof(WCHAR));
  out[length] = 0;
  length_ = length;
  return true;
}

bool IsFolder(const WCHAR* folder) {
  DWORD attributes = GetFileAttributesW(folder);
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // for a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

WCHAR Upper(WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - 32) : c; }

// Only `name` is raised to upper case, so `device` must be given in capitals.
bool SameUpper(const WCHAR* name, size_t length, const char* device) {
  size_t n = std::strlen(device);
  if (length != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (Upper(name[i]) != static_cast<WCHAR>(device[i])) return false;
  }
  return true;
}

// The part before the first '.', spaces after it removed, is a device.
bool IsDeviceName(const WCHAR* name, size_t length) {
  // For "con .txt" the stem stops at 4 units, loses its space and is compared as "con".
  size_t stem = 0;
  while (stem < length && name[stem] != u'.') ++stem;
  while (stem > 0 && name[stem - 1] == u' ') --stem;
  for (const char* device : {"CON", "NUL", "AUX", "PRN", "CONIN$", "CONOUT$"}) {
    if (SameUpper(name, stem, device)) return true;
  }
  if (stem != 4 || !(SameUpper(name, 3, "COM") || SameUpper(name, 3, "LPT"))) return false;
  // The superscripts one, two and three count as digits here, as Windows reserves those names too.
  // "COM10" has a stem of 5 and is no device.
  WCHAR digit = name[3];
  return (digit >= u'1' && digit <= u'9') || digit == 0x00B9 || digit == 0x00B2 ||
         digit == 0x00B3;
}

}  // namespace

bool IsFileName(const WCHAR* name, size_t length) {
  if (length == 0) return false;
  if (name[0] == u'.' && (length == 1 || (length == 2 && name[1] == u'.'))) return false;
  for (size_t i = 0; i < length; ++i) {
    WCHAR c = name[i];
    // Units beyond ASCII are looked up as 'a', which is not in the list; narrowed instead, U+013A
    // would become 0x3A, a colon, and be refused.
    if (c < 0x20 || std::strchr("<>:\"/\\|?*", c < 0x80 ? static_cast<char>(c) : 'a') != nullptr) {
      return false;
    }
  }
  // Windows drops trailing dots and spaces, so the file would get another name than the one asked
  // for.
  if (name[length - 1] == u'.' || name[length - 1] == u' ') return false;
  return !IsDeviceName(name, length);
}

namespace {

// `folder`, a backslash unless it ends in one, and `name`.
bool JoinPath(const WCHAR* folder, const WCHAR* name, size_t nameLength, WideString* path) {
  size_t folderLength = 0;
  while (folder[folderLength] != 0) ++folderLength;
  bool separated = folderLength > 0 && (folder[folderLength - 1] == u'\\' ||
                                        folder[folderLength - 1] == u'/');
  WorkBuffer joined;
  // "C:\out" and "a.txt" make 6 + 1 + 5 = 12 units, with the name copied to offset 7.
  size_t length = folderLength + (separated ? 0 : 1) + nameLength;
  if (!joined.Allocate((length + 1) * sizeof(WCHAR))) return false;
  WCHAR* out = reinterpret_cast<WCHAR*>(joined.Data());
  std::memcpy(out, folder, folderLength * sizeof(WCHAR));
  if (!separated) out[folderLength] = u'\\';
  std::memcpy(out + length - nameLength, name, nameLength * sizeof(WCHAR));
  return path->FromWide(out, length);
}

// A name of this thread's for the temporary file; `attempt` tells apart
// the names of leftovers a crashed host may have left.
size_t TemporaryName(unsigned attempt, WCHAR* out) {
  static const char kDigits[] = "0123456789abcdef";
  const char* prefix = ".tolva-";
  size_t n = 0;
  for (const char* p = prefix; *p != '\0'; ++p) out[n++] = static_cast<WCHAR>(*p);
  DWORD parts[] = {GetCurrentProcessId(), GetCurrentThreadId(), static_cast<DWORD>(attempt)};
  for (DWORD value : parts) {
    for (int shift = 28; shift >= 0; shift -= 4) out[n++] = kDigits[(value >> shift) & 0xF];
    out[n++] = u'-';
  }
  for (const char* p = "part"; *p != '\0'; ++p) out[n++] = static_cast<WCHAR>(*p);
  out[n] = 0;
  return n;
}

constexpr unsigned kTemporaryAttempts = 16;
// A name takes 7 + 3 * 9 + 4 = 38 units and its zero, so a longer prefix or another part must
// still fit.
constexpr size_t kTemporaryNameRoom = 64;
// WriteFile counts in 32 bits; larger data is written in pieces.
constexpr uint64_t kLargestWrite = 0x40000000;

bool WriteAll(HANDLE file, const uint8_t* data, uint64_t size) {
  for (uint64_t done = 0; done < size;) {
    DWORD piece = static_cast<DWORD>(size - done < kLargestWrite ? size - done : kLargestWrite);
    DWORD written = 0;
    if (!WriteFile(file, data + done, piece, &written, nullptr) || written != piece) return false;
    done += piece;
  }
  return true;
}

// The DOS date and time as local time, as archivers write them; false for
// one that names no moment, or one the system cannot place.
bool ModificationTime(uint16_t dosDate, uint16_t dosTime, FILETIME* time) {
  if (DosDateTimeToSeconds(dosDate, dosTime) == 0) return false;
  SYSTEMTIME local;
  std::memset(&local, 0, sizeof local);
  local.wYear = static_cast<WORD>(1980 + (dosDate >> 9));
  local.wMonth = static_cast<WORD>((dosDate >> 5) & 0x0F);
  local.wDay = static_cast<WORD>(dosDate & 0x1F);
  local.wHour = static_cast<WORD>(dosTime >> 11);
  local.wMinute = static_cast<WORD>((dosTime >> 5) & 0x3F);
  local.wSecond = static_cast<WORD>((dosTime & 0x1F) * 2);
  SYSTEMTIME utc;
  // A null zone means the system's current one.
  return TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) &&
         SystemTimeToFileTime(&utc, time);
}

// Makes the temporary file, its path in *path. WriteFailed when no name
// could be made, NoMemory when its path could not be held.
Outcome CreateTemporary(const WCHAR* folder, WideString* path, HANDLE* file) {
  // Any failure to create moves on to the next name. CREATE_NEW refuses a name already there, so a
  // leftover is never overwritten.
  for (unsigned attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    WCHAR name[kTemporaryNameRoom];
    size_t length = TemporaryName(attempt, name);
    if (!JoinPath(folder, name, length, path)) return Outcome::NoMemory;
    *file = CreateFileW(path->Get(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (*file != INVALID_HANDLE_VALUE) return Outcome::Ok;
  }
  return Outcome::WriteFailed;
}

}  // namespace

Outcome WriteIntoFolder(const WCHAR* folder, const WCHAR* name, const uint8_t* data,
                        uint64_t size, uint16_t dosDate, uint16_t dosTime) {
  size_t nameLength = 0;
  while (name[nameLength] != 0) ++nameLength;
  WideString target, temporary;
  if (!JoinPath(folder, name, nameLength, &target)) return Outcome::NoMemory;
  HANDLE file = INVALID_HANDLE_VALUE;
  Outcome created = CreateTemporary(folder, &temporary, &file);
  if (created != Outcome::Ok) return created;
  bool written = WriteAll(file, data, size);
  FILETIME modified;
  // The time is set after the last write, which would otherwise update it.
  if (written && ModificationTime(dosDate, dosTime, &modified)) {
    SetFileTime(file, nullptr, nullptr, &modified);  // without it, the file is still whole
  }
  // CloseHandle stands first so that it runs after a failed write too. The file was opened without
  // sharing, so it must be closed before it can be moved or deleted.
  written = CloseHandle(file) != FALSE && written;
  if (written && MoveFileExW(temporary.Get(), target.Get(), MOVEFILE_REPLACE_EXISTING)) {
    return Outcome::Ok;
  }
  DeleteFileW(temporary.Get());
  return Outcome::WriteFailed;
}
