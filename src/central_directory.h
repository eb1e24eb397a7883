// Finding the central directory through the end record, and walking its
// headers. The walk is written once, over any source that can read and skip
// bytes: the archive file itself (the listing's small direct reads) or a copy
// of the directory in memory (MemorySource, for lookups by position).
#ifndef TOLVA_CENTRAL_DIRECTORY_H
#define TOLVA_CENTRAL_DIRECTORY_H

#include <cstdint>
#include <cstring>

#include "archive_file.h"
#include "zip_format.h"

struct CentralDirectory {
  // Where the directory actually starts minus where the end record says it
  // does: non-zero when bytes such as a program stub stand in front of the
  // archive and its recorded offsets do not count them. It is added to every
  // recorded local header offset.
  int32_t ArchiveShift = 0;
  // The directory's size as the end record gives it (not trusted: the walk
  // goes by signatures).
  uint32_t RecordedSize = 0;

  uint32_t Position(const zip::CentralHeader& header) const {
    return header.localHeaderOffset + static_cast<uint32_t>(ArchiveShift);
  }
};

// Finds the end record and leaves the file just past its signature. False
// when fewer than 4 bytes can be read at 22 bytes before the end, or no
// signature lies in the last 65,557 bytes searched.
bool LocateEndRecord(ArchiveFile& file);

// LocateEndRecord, then reads the end record and moves to the first central
// header, working out the archive shift. False when no end record is found.
bool LocateCentralDirectory(ArchiveFile& file, CentralDirectory* directory);

// The central directory read into memory, served with the calls the walk uses.
class MemorySource {
 public:
  MemorySource(const uint8_t* bytes, size_t size) : cursor_(bytes, size) {}
  DWORD Read(void* buffer, DWORD count) {
    DWORD n = count < cursor_.Remaining() ? count : static_cast<DWORD>(cursor_.Remaining());
    if (n > 0) std::memcpy(buffer, cursor_.Take(n), n);
    return n;
  }
  DWORD ReadZeroFilled(void* buffer, DWORD count) {
    DWORD n = Read(buffer, count);
    std::memset(static_cast<uint8_t*>(buffer) + n, 0, count - n);
    return n;
  }
  void Skip(DWORD count) {
    cursor_.Skip(count < cursor_.Remaining() ? count : cursor_.Remaining());
  }

 private:
  zip::ByteCursor cursor_;
};

// Reads one central header: its signature and fixed body. False when the
// signature is short or not a central header's, which ends the directory.
template <class Source>
bool ReadCentralHeader(Source& source, zip::CentralHeader* header) {
  uint8_t signature[zip::kSignatureSize];
  if (source.Read(signature, sizeof signature) < sizeof signature ||
      !zip::HasSignature(signature, zip::kCentralHeaderSignature)) {
    return false;
  }
  uint8_t body[zip::kCentralHeaderBodySize];
  source.ReadZeroFilled(body, sizeof body);  // a short body still yields an entry
  *header = zip::ParseCentralHeaderBody(body);
  return true;
}

// Calls visit(header) for each central header from the source's position on,
// until a signature fails or visit returns false. visit must consume the
// header's name (read or skip nameLength bytes); the walk skips the extra
// field and comment after it.
template <class Source, class Visit>
void WalkCentralDirectory(Source& source, Visit&& visit) {
  zip::CentralHeader header;
  while (ReadCentralHeader(source, &header)) {
    if (!visit(header)) return;
    source.Skip(static_cast<DWORD>(header.extraLength) + header.commentLength);
  }
}

// Finds the central header whose position (recorded offset plus archive
// shift) is `position`, reading the directory in one read, and takes its
// CRC-32 and sizes into *fields. SpiOk whether or not one is found (fields
// are then unchanged); SpiNoMemory when the directory cannot be held. The
// file position is restored.
int LookUpCentralSizes(ArchiveFile& file, uint32_t position, zip::EntryFields* fields);

#endif
