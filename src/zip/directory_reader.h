// Walking the central directory's headers in large reads.
#ifndef TOLVA_ZIP_DIRECTORY_READER_H
#define TOLVA_ZIP_DIRECTORY_READER_H

#include <cstdint>

#include "common/work_buffer.h"
#include "zip/archive_file.h"
#include "zip/end_record.h"
#include "zip/zip_format.h"

// One central header as the walk hands it on: the parsed fixed part and its
// name and extra field, valid until the next header is read. Bytes the file
// does not hold (a directory cut by the end of the file) are zero.
struct CentralRecord {
  zip::CentralHeader header;
  const uint8_t* name = nullptr;
  const uint8_t* extra = nullptr;
};

// How a walk of the directory ended.
enum class WalkEnd {
  Stopped,   // the visitor asked to stop
  End,       // at the first bytes that are not a central header signature, or
             // at the end of the file, every read delivering what the file held
  CutShort,  // a read delivered less than the file held (by its size when the
             // walk started): the walk may have ended short of the directory's end
  NoMemory,  // the buffer could not be had, or not grown for a header cut by
             // the end of the file
};

// Reads the central headers one after another, from a given position to the
// end of the file, through one bounded buffer filled by large reads. A header
// costs no read of its own. However large the recorded size, the buffer holds
// no more than a read chunk and one header at a time.
class DirectoryReader {
 public:
  explicit DirectoryReader(ArchiveFile& file) : file_(file) {}

  // Allocates the buffer and moves to `position`. False when no memory.
  bool Start(uint64_t position);
  // The next header. False at the first 4 bytes that are not a central
  // header signature, when fewer than 4 come, or for want of memory: End()
  // then says which.
  bool Next(CentralRecord* record);
  // Why Next gave no header: End, CutShort or NoMemory (never Stopped).
  WalkEnd End() const;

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
  bool failed_ = false;     // for want of memory
  uint64_t fileSize_ = 0;   // at Start
  bool cutShort_ = false;
};

// Calls visit(record) for each central header of the directory, until a
// header signature fails or visit returns false, and says how the walk ended.
template <class Visit>
WalkEnd WalkCentralDirectory(ArchiveFile& file, const CentralDirectory& directory,
                             Visit&& visit) {
  DirectoryReader reader(file);
  if (!reader.Start(directory.start)) return WalkEnd::NoMemory;
  CentralRecord record;
  while (reader.Next(&record)) {
    if (!visit(record)) return WalkEnd::Stopped;
  }
  return reader.End();
}

#endif
