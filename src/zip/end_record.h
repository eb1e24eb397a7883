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
  uint64_t Start = 0;
  // Where the directory actually starts minus where the end record says it
  // does: non-zero when bytes such as a program stub stand in front of the
  // archive and its recorded offsets do not count them. It is added to every
  // recorded local header offset.
  int64_t ArchiveShift = 0;
  bool Zip64 = false;
  // The directory's size as recorded (not trusted: the walk goes by
  // signatures).
  uint64_t RecordedSize = 0;
  // What the end records said, as read: a table built from this directory
  // is known by them (with the file's size and times) on later calls. The Zip64
  // end record's offset is kept; its size is RecordedSize.
  uint64_t EndRecordPosition = 0;
  uint8_t EndRecord[zip::kEndRecordSize] = {};
  uint64_t Zip64RecordedOffset = 0;

  // A classic directory's 32-bit offsets are shifted in 32-bit arithmetic,
  // as they were recorded; offsets from Zip64 records in 64-bit.
  uint64_t Position(uint64_t recordedOffset) const {
    uint64_t position = recordedOffset + static_cast<uint64_t>(ArchiveShift);
    bool classic = !Zip64 && recordedOffset <= 0xFFFFFFFFu;
    return classic ? static_cast<uint32_t>(position) : position;
  }
};

// Finds the end record and reads it, and the Zip64 end record when a locator
// stands right before it, into *directory. False when fewer than 4 bytes can
// be read at 22 bytes before the end, or no end-record signature lies in the
// last 65,557 bytes.
bool LocateCentralDirectory(ArchiveFile& file, CentralDirectory* directory);

// The Zip64 end record named by the locator in `locator` (the 20 bytes right
// before the end record at `endRecord`): true, with the directory's start,
// shift and size in *directory, when a Zip64 end record stands right before
// the locator or where it says.
bool LocateZip64Directory(ArchiveFile& file, uint64_t endRecord, const uint8_t* locator,
                          CentralDirectory* directory);

#endif
