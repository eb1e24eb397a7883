// The start shared by GetFileInfo and GetFile: the archive opened and the
// local header at a given position read, fixed part, name and extra field in
// one read, with the sizes and CRC-32 of an entry written by a streaming
// writer taken from its central header.
#ifndef TOLVA_ZIP_LOCAL_ENTRY_H
#define TOLVA_ZIP_LOCAL_ENTRY_H

#include "common/outcome.h"
#include "common/work_buffer.h"
#include "zip/archive_file.h"
#include "zip/lookup_cache.h"
#include "zip/zip_entry.h"

// Most names and extra fields fit in the first read, which needs no memory
// of its own; a longer header costs one more read.
constexpr size_t kLocalHeaderFirstRead = zip::kLocalHeaderSize + 1024;

struct LocalEntry {
  ZipEntry entry;          // its name points into the header's bytes below
  uint64_t dataStart = 0;  // where the entry's data begins
  // The header as read: fixed part, name, extra field.
  uint8_t first[kLocalHeaderFirstRead];
  WorkBuffer longer;       // the whole header, when it is longer than `first`
};

// Reads the local header at `position`, its name read by `*policy`. When the
// header says its CRC-32 and sizes follow the data, they are taken from the
// central header at the same position, if one is there; so is the host
// system, when the name's encoding turns on it (never in an image: an image
// read at a position is one entry's bytes handed over by the host). A caller
// that needs no name (an extraction) passes a null policy and never pays for
// a host. Name and extra bytes the source does not hold are zero. Outcomes:
//   Ok             the entry is in *local;
//   NoLocalHeader  no local header signature at the position, or the file
//                  ends within its fixed part;
//   NoMemory       the header or the central directory could not be held.
Outcome ReadLocalEntry(ArchiveFile& file, uint64_t position, const NamePolicy* policy,
                       LocalEntry* local);

// Opens `archive` into `file` and reads the local entry there: the outcomes
// of ReadLocalEntry, and CannotOpen when the archive cannot be opened.
template <class Path>
Outcome OpenLocalEntry(ArchiveFile& file, Path archive, uint64_t position,
                       const NamePolicy* policy, LocalEntry* local) {
  if (!file.Open(archive)) return Outcome::CannotOpen;
  return ReadLocalEntry(file, position, policy, local);
}

// Finds the first central header whose position is `position` and takes what
// it says into *facts, from the lookup cache's table of the archive when it
// has one (lookup_cache.h). *facts is unchanged on every answer but Found.
CentralSizes LookUpCentralSizes(ArchiveFile& file, uint64_t position, CentralFacts* facts);

#endif
