// Finding the central directory through the end record (and, for archives
// past the classic limits, the Zip64 end record), and walking its headers in
// large reads.
#ifndef TOLVA_CENTRAL_DIRECTORY_H
#define TOLVA_CENTRAL_DIRECTORY_H

#include <cstdint>

#include "archive_file.h"
#include "work_buffer.h"
#include "zip_format.h"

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

// One central header as the walk hands it on: the parsed fixed part and its
// name and extra field, valid until the next header is read. Bytes the file
// does not hold (a directory cut by the end of the file) are zero.
struct CentralRecord {
  zip::CentralHeader header;
  const uint8_t* name = nullptr;
  const uint8_t* extra = nullptr;
};

// Reads the central headers one after another, from a given position to the
// end of the file, through one bounded buffer filled by large reads: each
// header costs no read of its own, and no recorded size, however large,
// makes it hold more than a read chunk and one header at a time.
class DirectoryReader {
 public:
  explicit DirectoryReader(ArchiveFile& file) : file_(file) {}

  // Allocates the buffer and moves to `position`. False when no memory.
  bool Start(uint64_t position);
  // The next header. False at the first 4 bytes that are not a central
  // header signature, or when fewer than 4 come.
  bool Next(CentralRecord* record);
  // The buffer could not be had, or not grown for a header cut by the end of
  // the file: the walk ended for want of memory, not at the directory's end.
  bool Failed() const { return failed_; }
  // A read delivered less than the file held (by its size at Start): the
  // walk may have ended there, short of the directory's end.
  bool CutShort() const { return cutShort_; }

 private:
  // Makes at least `count` bytes stand in the buffer from the cursor on,
  // reading more when needed; bytes past the end of the file are zero.
  // Returns how many of them came from the file.
  size_t Fill(size_t count);
  void Skip(uint64_t count);
  bool Grow(size_t count);

  ArchiveFile& file_;
  WorkBuffer buffer_;
  size_t begin_ = 0;        // cursor into the buffer
  size_t end_ = 0;          // bytes from the file in the buffer
  uint64_t filePosition_ = 0;  // file position of buffer_[end_]
  bool atEnd_ = false;      // the file delivered less than asked
  bool failed_ = false;
  uint64_t fileSize_ = 0;   // at Start
  bool cutShort_ = false;
};

// Calls visit(record) for each central header of the directory, until a
// signature fails or visit returns false. False when the walk ran out of
// memory for its buffer.
template <class Visit>
bool WalkCentralDirectory(ArchiveFile& file, const CentralDirectory& directory, Visit&& visit) {
  DirectoryReader reader(file);
  if (!reader.Start(directory.Start)) return false;
  CentralRecord record;
  while (reader.Next(&record)) {
    if (!visit(record)) return true;
  }
  return !reader.Failed();
}

#endif
