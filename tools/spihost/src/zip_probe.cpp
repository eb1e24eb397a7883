/*
 * Reads a ZIP's end records and local headers straight from disk. ReadArchiveFacts opens the file
 * for one call, scans its tail backwards and lets FactsAt turn the chosen record into facts, while
 * ZipProbe keeps its own handle for its lifetime. Failures raise no error: the result comes back
 * with found false, or with the fields read so far.
 */
#include "zip_probe.h"

#include <algorithm>
#include <vector>

#include "zip/zip_format.h"

namespace {

HANDLE OpenForReading(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads size bytes at offset; false on a seek or read failure.
bool ReadAt(HANDLE file, uint64_t offset, void* data, DWORD size, DWORD* got) {
  // A short read still returns true, so callers must compare *got with the size they need.
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
         ReadFile(file, data, size, got, nullptr);
}

}  // namespace

namespace {

// The end record at bytes[at], with the Zip64 end record its locator names.
ArchiveFacts FactsAt(HANDLE file, const std::vector<uint8_t>& bytes, size_t at, uint64_t start) {
  ArchiveFacts f;
  f.found = true;
  zip::EndRecord r = zip::ParseEndRecordBody(&bytes[at + zip::kSignatureSize]);
  size_t commentAt = at + zip::kEndRecordSize;
  // Clamped because the fallback record may declare a comment longer than the bytes that follow
  // it.
  size_t commentSize = std::min<size_t>(r.commentLength, bytes.size() - commentAt);
  f.comment.assign(reinterpret_cast<const char*>(&bytes[commentAt]), commentSize);
  f.split = r.diskNumber != 0 || r.directoryDisk != 0 || r.entriesOnDisk != r.entries;
  f.part = r.diskNumber;
  f.entries = r.entries;
  f.directorySize = r.directorySize;
  f.bytesBefore = start + at;
  zip::Zip64Locator locator;
  uint8_t record[zip::kZip64EndRecordSize];
  zip::Zip64EndRecord z;
  DWORD got = 0;
  // The locator sits directly before the end record. The order of these tests matters: its offset
  // is used only once it has parsed, and any failure keeps the classic record's facts.
  if (at < zip::kZip64LocatorSize ||
      !zip::ParseZip64Locator(&bytes[at - zip::kZip64LocatorSize], &locator) ||
      !ReadAt(file, locator.endRecordOffset, record, sizeof record, &got) ||
      got != sizeof record || !zip::ParseZip64EndRecord(record, &z)) {
    return f;
  }
  f.zip64 = true;
  f.split = f.split || z.diskNumber != 0 || z.directoryDisk != 0 || z.entriesOnDisk != z.entries;
  f.part = z.diskNumber;
  f.entries = z.entries;
  f.directorySize = z.directorySize;
  f.bytesBefore = locator.endRecordOffset;
  return f;
}

}  // namespace

ArchiveFacts ReadArchiveFacts(const std::wstring& path) {
  HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) return ArchiveFacts();
  LARGE_INTEGER size;
  bool sized = GetFileSizeEx(file, &size) != 0;
  uint64_t tail = zip::kEndRecordSize + zip::kMaxCommentSize;
  // A 100,000-byte file with a 65,557-byte tail starts at 34,443; a smaller file is read from 0
  // and comes up short.
  uint64_t start = sized && static_cast<uint64_t>(size.QuadPart) > tail ? size.QuadPart - tail : 0;
  std::vector<uint8_t> bytes(tail);
  DWORD got = 0;
  bool read = sized && ReadAt(file, start, bytes.data(), static_cast<DWORD>(tail), &got);
  bytes.resize(read ? got : 0);
  ArchiveFacts facts;
  for (size_t i = bytes.size(); i-- > 0;) {
    // The size test comes first so that the signature and the record body are read within the
    // buffer.
    if (i + zip::kEndRecordSize > bytes.size() ||
        !zip::HasSignature(&bytes[i], zip::kEndRecordSignature)) {
      continue;
    }
    zip::EndRecord r = zip::ParseEndRecordBody(&bytes[i + zip::kSignatureSize]);
    bool endsTheFile = i + zip::kEndRecordSize + r.commentLength == bytes.size();
    // The hit nearest the end is only a fallback, since its signature may be bytes inside a
    // comment; a record whose comment ends exactly at the file's end replaces it and stops the
    // scan.
    if (!facts.found || endsTheFile) facts = FactsAt(file, bytes, i, start);
    if (endsTheFile) break;
  }
  CloseHandle(file);
  return facts;
}

ZipProbe::ZipProbe(const std::wstring& path) : file_(OpenForReading(path)) {}

ZipProbe::~ZipProbe() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

LocalHeader ZipProbe::HeaderAt(uint64_t position) const {
  LocalHeader header;
  uint8_t bytes[zip::kLocalHeaderSize];
  DWORD got = 0;
  if (file_ == INVALID_HANDLE_VALUE || !ReadAt(file_, position, bytes, sizeof bytes, &got) ||
      got != sizeof bytes || !zip::HasSignature(bytes, zip::kLocalHeaderSignature)) {
    return header;
  }
  zip::LocalHeader fields = zip::ParseLocalHeaderBody(bytes + zip::kSignatureSize);
  header.found = true;
  header.flags = fields.flags;
  header.method = fields.entry.method;
  header.nameLength = fields.nameLength;
  header.name.resize(header.nameLength);
  // Reads on from where ReadAt left the file pointer, so no seek may come between. If the name is
  // cut short it is cleared, but found and nameLength stay set.
  if (header.nameLength > 0 &&
      (!ReadFile(file_, &header.name[0], header.nameLength, &got, nullptr) ||
       got != header.nameLength)) {
    header.name.clear();
  }
  return header;
}
