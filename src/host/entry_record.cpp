#include "host/entry_record.h"

#include <windows.h>

#include <cstring>
#include <limits>

#include "decode/methods.h"

namespace {

// A value as the record's field holds it: its largest value when it does not fit.
template <class Field, class Value>
Field Clamped(Value value) {
  return value > std::numeric_limits<Field>::max() ? std::numeric_limits<Field>::max()
                                                   : static_cast<Field>(value);
}

bool IsSeparator(uint8_t b) { return b == '\\' || b == '/'; }

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given Gregorian date (years 1980-2107 here).
int64_t DaysSince1970(unsigned year, unsigned month, unsigned day) {
  int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
  int64_t era = y / 400;
  int64_t yearOfEra = y - era * 400;
  int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Length of the directory part: the offset just past the last separator that
// starts a character, or 0 when there is none.
size_t DirectoryPartLength(const uint8_t* name, size_t n, const CodePageBytes& ansi) {
  size_t end = 0;
  for (size_t i = 0; i < n;) {
    size_t width = ansi.Width(name, i, n);
    if (width == 1 && IsSeparator(name[i])) end = i + 1;
    i += width;
  }
  return end;
}

void WriteDirectoryPart(const uint8_t* name, size_t length, const CodePageBytes& ansi,
                        char* path) {
  size_t out = 0;
  for (size_t i = 0; i < length;) {
    size_t width = ansi.Width(name, i, length);
    if (out + width > kSpiPathSize - 1) break;  // keep room for the zero byte
    if (width == 1 && IsSeparator(name[i])) {
      path[out] = '\\';
    } else {
      std::memcpy(path + out, name + i, width);
    }
    out += width;
    i += width;
  }
  path[out] = '\0';
}

// Writes the file part from `start` to the end of the name, keeping its last
// 199 bytes when it is longer: the extension is what hosts filter on.
void WriteFilePart(const uint8_t* name, size_t start, size_t n, const CodePageBytes& ansi,
                   char* filename) {
  constexpr size_t kRoom = kSpiFilenameSize - 1;
  if (n - start > kRoom) {
    size_t earliest = n - kRoom;
    while (start < earliest) start += ansi.Width(name, start, n);
  }
  std::memcpy(filename, name + start, n - start);
  filename[n - start] = '\0';
}

}  // namespace

int64_t DosDateTimeToSeconds(uint16_t dosDate, uint16_t dosTime) {
  unsigned year = 1980 + (dosDate >> 9);
  unsigned month = (dosDate >> 5) & 0x0F;
  unsigned day = dosDate & 0x1F;
  unsigned hour = dosTime >> 11;
  unsigned minute = (dosTime >> 5) & 0x3F;
  unsigned halfSeconds = dosTime & 0x1F;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || halfSeconds > 29) {
    return 0;
  }
  return DaysSince1970(year, month, day) * 86400 + hour * 3600 + minute * 60 + halfSeconds * 2;
}

void SplitEntryName(const uint8_t* name, size_t nameLength, const CodePageBytes& ansi,
                    fileInfo* record) {
  size_t directoryLength = DirectoryPartLength(name, nameLength, ansi);
  // An empty directory part still ends path: a record the host did not clear
  // never holds an unterminated path.
  WriteDirectoryPart(name, directoryLength, ansi, record->path);
  if (directoryLength < nameLength) {
    WriteFilePart(name, directoryLength, nameLength, ansi, record->filename);
  }
}

namespace {

// The fields both records share.
template <class Record>
void FillNumbers(Record* record, const ZipEntry& entry) {
  const zip::EntryFields& fields = entry.fields;
  const CompressionMethod* method = FindMethod(fields.method);
  if (method != nullptr) std::memcpy(record->method, method->name, sizeof record->method);
  record->position = static_cast<decltype(record->position)>(entry.position);
  record->compsize = Clamped<decltype(record->compsize)>(fields.compressedSize);
  record->filesize = Clamped<decltype(record->filesize)>(fields.uncompressedSize);
  record->timestamp =
      Clamped<decltype(record->timestamp)>(DosDateTimeToSeconds(fields.dosDate, fields.dosTime));
  record->crc = fields.crc32;
}

bool IsWideSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }
bool IsLowSurrogate(WCHAR c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

void SplitEntryName(const WCHAR* name, size_t n, fileInfoW* record) {
  size_t directory = 0;
  for (size_t i = 0; i < n; ++i) {
    if (IsWideSeparator(name[i])) directory = i + 1;
  }
  // An empty directory part still ends path, as in the classic record.
  size_t kept = directory < kSpiPathSize - 1 ? directory : kSpiPathSize - 1;
  if (kept < directory && kept > 0 && IsLowSurrogate(name[kept])) --kept;
  for (size_t i = 0; i < kept; ++i) record->path[i] = IsWideSeparator(name[i]) ? u'\\' : name[i];
  record->path[kept] = 0;
  if (directory == n) return;
  size_t start = directory;
  if (n - start > kSpiFilenameSize - 1) start = n - (kSpiFilenameSize - 1);
  if (start > directory && IsLowSurrogate(name[start])) ++start;
  std::memcpy(record->filename, name + start, (n - start) * sizeof(WCHAR));
  record->filename[n - start] = 0;
}

void FillEntryRecord(fileInfo* record, const ZipEntry& entry, const EntryName& ansiName,
                     const CodePageBytes& ansi) {
  FillNumbers(record, entry);
  SplitEntryName(ansiName.bytes, ansiName.length, ansi, record);
}

void FillEntryRecord(fileInfoW* record, const ZipEntry& entry, const WCHAR* name, size_t length) {
  FillNumbers(record, entry);
  SplitEntryName(name, length, record);
}
