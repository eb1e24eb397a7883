// Finding the central directory through the end record and, for archives
// past the classic limits, the Zip64 end record its locator names.
#ifndef TOLVA_ZIP_END_RECORD_H
#define TOLVA_ZIP_END_RECORD_H

#include <cstdint>

#include "zip/archive_file.h"
#include "zip/zip_format.h"

// Where an entry's local header lies, as its recorded offset and the
// archive's shift name it; `known` is false when they name no position in
// a file (the sum is below zero or past 2^64 - 1).
struct EntryPosition {
  uint64_t value = 0;
  bool known = false;
};

struct CentralDirectory {
  // Where the walk starts: the directory's first header as it lies in this
  // file. Not set when the recorded size reaches back before the start of
  // the file; the walk then starts right after the end record.
  uint64_t start = 0;
  // Where the directory actually starts minus where the end record says it
  // does: non-zero when bytes such as a program stub stand in front of the
  // archive and its recorded offsets do not count them. It is added to every
  // recorded local header offset.
  int64_t archiveShift = 0;
  bool zip64 = false;
  // The directory's size as recorded (not trusted: the walk goes by
  // signatures).
  uint64_t recordedSize = 0;
  // What the end records said, as read. The Zip64 end record's offset is
  // kept; its size is recordedSize.
  uint64_t endRecordPosition = 0;
  uint8_t endRecord[zip::kEndRecordSize] = {};
  uint64_t zip64RecordedOffset = 0;

  // The position of an entry whose recorded offset is `recordedOffset`,
  // taken from the Zip64 extra field when `fromZip64Field`. A classic
  // entry's offset in a classic directory is shifted in 32-bit arithmetic,
  // as it was recorded: a negative shift then wraps to a position just under
  // 4 GiB, as the interface's classic reading lists it. Otherwise the sum is
  // taken in 64 bits, and one below zero or past 64 bits names none: it is
  // never wrapped onto another entry's bytes.
  EntryPosition Position(uint64_t recordedOffset, bool fromZip64Field) const {
    uint64_t shift = static_cast<uint64_t>(archiveShift);
    if (!zip64 && !fromZip64Field) return {static_cast<uint32_t>(recordedOffset + shift), true};
    bool fits = archiveShift >= 0 ? recordedOffset <= UINT64_MAX - shift
                                  : recordedOffset >= 0 - shift;
    return {recordedOffset + shift, fits};
  }
};

// Whether two searches found the same directory: every field the same. A
// table built from one directory answers for the other only then.
bool SameDirectory(const CentralDirectory& a, const CentralDirectory& b);

// What the search for the central directory found.
enum class DirectorySearch {
  Classic,      // the end record, and no Zip64 end record behind a locator
  Zip64,        // the Zip64 end record that the locator before the end record names
  NoEndRecord,  // not a ZIP archive: see LocateCentralDirectory
};

// Finds the end record and reads it into *directory, and the Zip64 end
// record as well when a locator stands right before it. NoEndRecord when
// fewer than 4 bytes can be read at 22 bytes before the end of the file, or
// when no end-record signature lies in its last 65,557 bytes.
DirectorySearch LocateCentralDirectory(ArchiveFile& file, CentralDirectory* directory);

#endif
