/*
 * Reads ZIP archives straight through Win32 file calls, as cheaply as each job allows.
 * FindDirectory locates the central directory from the end of the file, ReadDirectory loads it in
 * one read, and WalkHeaders steps through the buffer for the listing, the lookup and ReadEntries.
 * ReadEntries must come before ReadLocalHeader and ReadData, because it fills the
 * localHeaderLength they depend on. Reads move the file pointer of the handle they share.
 * Structural errors end the process through Fail.
 */
#include "bare_zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/spi_api.h"

namespace bare {

// Does not return, so callers carry on without an error path and leave open handles and blocks to
// the end of the process.
void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "tolva_bench: %s %s\n", what, detail.c_str());
  std::exit(2);
}

HANDLE OpenArchive(const std::string& archive) {
  HANDLE h = CreateFileA(archive.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) Fail("cannot open", archive);
  return h;
}

// A failed read shows only as a short count, so a caller that cares compares the result with
// count.
DWORD ReadAt(HANDLE h, DWORD offset, void* buffer, DWORD count) {
  SetFilePointer(h, static_cast<LONG>(offset), nullptr, FILE_BEGIN);
  DWORD got = 0;
  ReadFile(h, buffer, count, &got, nullptr);
  return got;
}

namespace {

// The signatures are kept as bytes in file order, so Signed can compare them with raw file data
// directly.
constexpr uint8_t kCentralSignature[4] = {0x50, 0x4B, 0x01, 0x02};
constexpr uint8_t kLocalSignature[4] = {0x50, 0x4B, 0x03, 0x04};
constexpr uint8_t kEndSignature[4] = {0x50, 0x4B, 0x05, 0x06};
constexpr uint8_t kZip64EndSignature[4] = {0x50, 0x4B, 0x06, 0x06};
constexpr uint8_t kZip64LocatorSignature[4] = {0x50, 0x4B, 0x06, 0x07};

bool Signed(const uint8_t* p, const uint8_t (&signature)[4]) {
  return std::memcmp(p, signature, 4) == 0;
}

// The Zip64 end record's count, size and offset, through its locator just
// before the classic end record at `endAt`. False when there is no locator:
// a classic archive of exactly 65,535 entries has 0xFFFF as its count too.
bool ReadZip64Place(HANDLE h, DWORD endAt, DirectoryPlace* place) {
  uint8_t locator[kZip64LocatorSize], record[kZip64EndRecordSize];
  // The size test comes first because endAt is unsigned: in a smaller file the subtraction would
  // wrap to a huge offset.
  if (endAt < kZip64LocatorSize ||
      ReadAt(h, endAt - kZip64LocatorSize, locator, sizeof locator) != sizeof locator ||
      !Signed(locator, kZip64LocatorSignature)) {
    return false;
  }
  // The locator holds the Zip64 end record's 64-bit offset at byte 8; the cast relies on archives
  // under 4 GiB.
  DWORD at = static_cast<DWORD>(Le64(locator + 8));
  if (ReadAt(h, at, record, sizeof record) != sizeof record ||
      !Signed(record, kZip64EndSignature)) {
    // Once a locator exists the record must too, so this ends the run, while a missing locator
    // only returns false.
    Fail("no Zip64 end record where its locator says");
  }
  place->recordedEntries = Le64(record + 32);
  place->size = static_cast<DWORD>(Le64(record + 40));
  place->offset = static_cast<DWORD>(Le64(record + 48));
  place->zip64 = true;
  return true;
}

}  // namespace

DirectoryPlace FindDirectory(HANDLE h) {
  DWORD fileSize = GetFileSize(h, nullptr);
  uint8_t end[kEndRecordSize];
  // Looks only at the very last 22 bytes and does not search backwards, so an archive comment
  // would hide the record.
  if (fileSize < kEndRecordSize ||
      ReadAt(h, fileSize - kEndRecordSize, end, sizeof end) != sizeof end ||
      !Signed(end, kEndSignature)) {
    Fail("no end record in the last 22 bytes (the benchmark archives have no comment)");
  }
  DirectoryPlace place;
  place.recordedEntries = Le16(end + 10);
  place.size = Le32(end + 12);
  place.offset = Le32(end + 16);
  // A field at its maximum may mean that the real value is in the Zip64 end record.
  if (place.recordedEntries == 0xFFFF || place.size == 0xFFFFFFFF || place.offset == 0xFFFFFFFF) {
    // The order matters: ReadZip64Place replaces the fields when it finds a locator. Without one
    // they stay as they are, and a count of 0xFFFF is then taken literally while a size of
    // 0xFFFFFFFF is not.
    if (!ReadZip64Place(h, fileSize - kEndRecordSize, &place) && place.size == 0xFFFFFFFF) {
      Fail("a directory size of 0xFFFFFFFF and no Zip64 end locator");
    }
  }
  return place;
}

namespace {

// Calls visit(header) for each complete central header in bytes[0..size),
// in order, until a signature fails or visit returns false. Returns how many
// it visited.
template <class Visit>
size_t WalkHeaders(const uint8_t* bytes, size_t size, Visit&& visit) {
  size_t at = 0, count = 0;
  // at never passes size, since a header that would run over is refused below, so the unsigned
  // subtraction cannot wrap.
  while (size - at >= kCentralHeaderSize && Signed(bytes + at, kCentralSignature)) {
    const uint8_t* h = bytes + at;
    // The name, extra field and comment follow the fixed part, with their lengths at 28, 30 and
    // 32. A 9-byte name with neither of the others gives 46 + 9 = 55.
    size_t length = kCentralHeaderSize + Le16(h + 28) + Le16(h + 30) + Le16(h + 32);
    if (length > size - at) break;
    // Counted before the visit, so the header at which visit stops the walk is included.
    ++count;
    if (!visit(h)) break;
    at += length;
  }
  return count;
}

// The directory in one read, into a buffer allocated for it.
std::unique_ptr<uint8_t[]> ReadDirectory(HANDLE h, DirectoryPlace* place) {
  *place = FindDirectory(h);
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[place->size]);
  // Size becomes the count really read, which keeps a later walk out of the unfilled part of the
  // buffer after a short read.
  place->size = ReadAt(h, place->offset, bytes.get(), place->size);
  return bytes;
}

// The local extra field may differ in length from the central one, so the start of the data can
// only be computed from the local header itself.
DWORD LocalHeaderLength(HANDLE h, DWORD position) {
  uint8_t header[kLocalHeaderSize];
  if (ReadAt(h, position, header, sizeof header) != sizeof header ||
      !Signed(header, kLocalSignature)) {
    Fail("no local header where the directory says");
  }
  return kLocalHeaderSize + Le16(header + 26) + Le16(header + 28);
}

}  // namespace

std::vector<Entry> ReadEntries(const std::string& archive) {
  HANDLE h = OpenArchive(archive);
  DirectoryPlace place;
  std::unique_ptr<uint8_t[]> directory = ReadDirectory(h, &place);
  std::vector<Entry> entries;
  WalkHeaders(directory.get(), place.size, [&](const uint8_t* c) {
    Entry e;
    e.flags = Le16(c + 8);
    e.method = Le16(c + 10);
    e.compressedSize = Le32(c + 20);
    e.uncompressedSize = Le32(c + 24);
    e.position = Le32(c + 42);
    entries.push_back(e);
    return true;
  });
  for (Entry& e : entries) e.localHeaderLength = LocalHeaderLength(h, e.position);
  CloseHandle(h);
  return entries;
}

size_t ListBySmallReads(const std::string& archive) {
  // Holds the longest name a 16-bit length can give. Being static, it is allocated on the first
  // call only.
  static std::vector<uint8_t> name(0xFFFF);
  HANDLE h = OpenArchive(archive);
  DirectoryPlace place = FindDirectory(h);
  SetFilePointer(h, static_cast<LONG>(place.offset), nullptr, FILE_BEGIN);
  uint8_t signature[4], body[kCentralHeaderSize - 4];
  DWORD got = 0;
  size_t count = 0;
  // The directory's size is not used: the loop ends at the first signature that is not a central
  // header's, normally that of an end record.
  while (ReadFile(h, signature, 4, &got, nullptr) && got == 4 &&
         Signed(signature, kCentralSignature)) {
    ReadFile(h, body, sizeof body, &got, nullptr);
    // body starts after the signature, so its offsets are 4 lower than in the full header: the
    // name length at 28 is here at 24.
    ReadFile(h, name.data(), Le16(body + 24), &got, nullptr);
    LONG skip = Le16(body + 26) + Le16(body + 28);
    // An empty extra field and comment cost no call.
    if (skip > 0) SetFilePointer(h, skip, nullptr, FILE_CURRENT);
    ++count;
  }
  CloseHandle(h);
  return count;
}

namespace {

// The record fill a listing cannot avoid: the method's name, the numbers,
// the DOS date and time as seconds since 1970, and the name split at its last
// separator (a DBCS-aware scan, backslashes in the path).
int32_t DosSeconds(uint16_t date, uint16_t time) {
  int64_t y = 1980 + (date >> 9), m = (date >> 5) & 0x0F, d = date & 0x1F;
  // Years are counted from March, so a leap day falls at the end of its year and needs no special
  // case; January and February belong to the year before.
  y -= m <= 2;
  int64_t era = y / 400, yoe = y - era * 400;
  int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  // For 1 March 2024, era is 5, yoe 24 and doy 0: 730485 + 8760 + 6 - 0 + 0 - 719468 = 19783 days
  // since 1970. No time zone is applied.
  int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  return static_cast<int32_t>(days * 86400 + (time >> 11) * 3600 + ((time >> 5) & 0x3F) * 60 +
                              (time & 0x1F) * 2);
}

void SplitName(const uint8_t* name, size_t n, fileInfo* r) {
  size_t cut = 0;
  // Steps over both bytes of a double-byte character, because its second byte can have the value
  // of a backslash.
  for (size_t i = 0; i < n; i += IsDBCSLeadByte(name[i]) ? 2 : 1) {
    if (name[i] == '/' || name[i] == '\\') cut = i + 1;
  }
  // The path keeps its last separator: "a/b/c.txt" has cut 4 and splits into "a\b\" and "c.txt".
  // Neither copy writes a terminator; both leave room for one and rely on the record being zeroed
  // beforehand.
  size_t pathLength = std::min(cut, kSpiPathSize - 1);
  for (size_t i = 0; i < pathLength; ++i) r->path[i] = name[i] == '/' ? '\\' : name[i];
  size_t fileLength = std::min(n - cut, kSpiFilenameSize - 1);
  // Copies from the end of the name, so a file name that is too long loses its beginning and keeps
  // its extension.
  std::memcpy(r->filename, name + n - fileLength, fileLength);
}

void FillRecord(const uint8_t* c, fileInfo* r) {
  static constexpr char kStored[8] = "Stored", kDeflate[8] = "Deflate";
  // Copies the whole field, padding included, so the field must not be larger than these 8-byte
  // arrays. Every method but stored is labelled Deflate.
  std::memcpy(r->method, Le16(c + 10) == kMethodStored ? kStored : kDeflate, sizeof r->method);
  r->position = Le32(c + 42);
  r->compsize = Le32(c + 20);
  r->filesize = Le32(c + 24);
  // The time is stored before the date, at 12 and 14, the reverse of the parameter order.
  r->timestamp = DosSeconds(Le16(c + 14), Le16(c + 12));
  SplitName(c + kCentralHeaderSize, Le16(c + 28), r);
  r->crc = Le32(c + 16);
}

}  // namespace

HLOCAL ListByOneRead(const std::string& archive, size_t* entries) {
  HANDLE h = OpenArchive(archive);
  DirectoryPlace place;
  std::unique_ptr<uint8_t[]> directory = ReadDirectory(h, &place);
  CloseHandle(h);
  // The first walk only counts, so that the block can be allocated at its final size; the second
  // covers the same bytes and so fills exactly n records.
  size_t n = WalkHeaders(directory.get(), place.size, [](const uint8_t*) { return true; });
  // The extra record stays all zero after the last entry, and it keeps the block from being empty
  // when the archive has no entries.
  HLOCAL block = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, (n + 1) * sizeof(fileInfo));
  fileInfo* records = static_cast<fileInfo*>(LocalLock(block));
  if (records == nullptr) Fail("no memory for the records of", archive);
  size_t i = 0;
  WalkHeaders(directory.get(), place.size, [&](const uint8_t* c) {
    FillRecord(c, &records[i++]);
    return true;
  });
  LocalUnlock(block);
  *entries = n;
  return block;
}

void OpenAndClose(const std::string& archive) { CloseHandle(OpenArchive(archive)); }

void ReadLocalHeader(HANDLE h, const Entry& e) {
  // 30 + 2 * 65535 = 131100 bytes, the longest a local header can be, so no localHeaderLength from
  // ReadEntries exceeds it.
  static uint8_t header[kLocalHeaderSize + 2 * 0xFFFF];
  if (ReadAt(h, e.position, header, e.localHeaderLength) != e.localHeaderLength) {
    Fail("short local header");
  }
}

bool LookUpCentralHeader(HANDLE h, const Entry& e) {
  DirectoryPlace place;
  std::unique_ptr<uint8_t[]> directory = ReadDirectory(h, &place);
  bool found = false;
  WalkHeaders(directory.get(), place.size, [&](const uint8_t* c) {
    // Overwritten at each header, but the walk stops at the match, so a true value survives. The
    // cost grows with the entry's place in the directory.
    found = Le32(c + 42) == e.position;
    return !found;
  });
  return found;
}

HLOCAL ReadData(HANDLE h, const Entry& e) {
  HLOCAL block = LocalAlloc(LMEM_MOVEABLE, e.uncompressedSize);
  uint8_t* data = static_cast<uint8_t*>(LocalLock(block));
  // A movable block of zero bytes locks to null, which is no failure for an empty entry.
  if (data == nullptr && e.uncompressedSize > 0) Fail("no memory for an entry's data");
  if (e.method == kMethodStored) {
    ReadAt(h, e.DataOffset(), data, e.compressedSize);
  } else {
    std::unique_ptr<uint8_t[]> compressed(new uint8_t[e.compressedSize]);
    z_stream s;
    std::memset(&s, 0, sizeof s);
    s.next_in = compressed.get();
    // Takes the count really read, so after a short read inflate sees only valid input and does
    // not reach the stream's end.
    s.avail_in = ReadAt(h, e.DataOffset(), compressed.get(), e.compressedSize);
    s.next_out = data;
    s.avail_out = e.uncompressedSize;
    // Raw deflate again, so the data's CRC-32 is not checked here.
    inflateInit2(&s, -MAX_WBITS);
    if (inflate(&s, Z_NO_FLUSH) != Z_STREAM_END) Fail("the floor's inflate did not finish");
    inflateEnd(&s);
  }
  LocalUnlock(block);
  return block;
}

}  // namespace bare
