// Finding the central directory through the end record and, for archives
// past the classic limits, the Zip64 end record its locator names.
#ifndef TOLVA_ZIP_END_RECORD_H
#define TOLVA_ZIP_END_RECORD_H

#include <cstdint>

#include "zip/archive_file.h"
#include "zip/zip_format.h"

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
  // What the end records said, as read: a table built from this directory
  // is known by them (with the file's size and times) on later calls. The
  // Zip64 end record's offset is kept; its size is recordedSize.
  uint64_t endRecordPosition = 0;
  uint8_t endRecord[zip::kEndRecordSize] = {};
  uint64_t zip64RecordedOffset = 0;

  // A classic directory's 32-bit offsets are shifted in 32-bit arithmetic,
  // as they were recorded: a negative shift then wraps to a position just
  // under 4 GiB, as the interface's classic reading lists it. Offsets from
  // Zip64 records are shifted in 64-bit arithmetic.
  uint64_t Position(uint64_t recordedOffset) const {
    uint64_t position = recordedOffset + static_cast<uint64_t>(archiveShift);
    bool classic = !zip64 && recordedOffset <= 0xFFFFFFFFu;
    return classic ? static_cast<uint32_t>(position) : position;
  }
};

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
