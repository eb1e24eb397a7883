#include "central_directory.h"

#include <cstring>

namespace {

// The backward search reads windows of 1024 bytes. The first ends 18 bytes
// before the end of the file, so that it holds the signature of an end record
// without comment in its last 4 bytes; each next one ends 4 bytes inside the
// one before, so that no signature is lost across a boundary. A window that
// would begin before the file begins at its start and is the last. 65
// windows reach an end record with the longest comment the format allows.
constexpr uint64_t kWindowSize = 1024;
constexpr uint64_t kWindowOverlap = zip::kSignatureSize;
constexpr uint64_t kFirstWindowEndFromFileEnd = zip::kEndRecordBodySize;
constexpr int kMaxWindows = 65;

// Offset of the first end-record signature in window[0..size), or -1.
long FirstSignatureIn(const uint8_t* window, DWORD size) {
  for (DWORD k = 0; k + zip::kSignatureSize <= size; ++k) {
    if (window[k] == 0x50 && zip::HasSignature(window + k, zip::kEndRecordSignature)) {
      return static_cast<long>(k);
    }
  }
  return -1;
}

// Searches the tail of a file of `fileSize` bytes (at least an end record's
// size) window by window from its end; the first window that holds the
// signature decides, and within it the occurrence nearest its start.
bool SearchEndRecordBackwards(ArchiveFile& file, uint64_t fileSize, uint64_t* found) {
  uint8_t window[kWindowSize];
  uint64_t end = fileSize - kFirstWindowEndFromFileEnd;
  for (int n = 0; n < kMaxWindows; ++n) {
    bool last = end <= kWindowSize;
    uint64_t start = last ? 0 : end - kWindowSize;
    DWORD wanted = static_cast<DWORD>(end - start);
    file.MoveTo(start);
    DWORD got = file.Read(window, wanted);
    long k = FirstSignatureIn(window, got);
    if (k >= 0) {
      *found = start + static_cast<uint64_t>(k);
      return true;
    }
    if (last || got < wanted) return false;  // the file's start, or it shrank
    end = start + kWindowOverlap;
  }
  return false;
}

// Finds the end record's signature and stores its position in *found.
bool LocateEndRecord(ArchiveFile& file, uint64_t* found) {
  // Without an archive comment the end record is the file's last 22 bytes. A
  // file shorter than that is read from its start; only its first four
  // bytes count.
  uint64_t size = file.Size();
  uint64_t recordStart = size >= zip::kEndRecordSize ? size - zip::kEndRecordSize : 0;
  file.MoveTo(recordStart);
  uint8_t signature[zip::kSignatureSize];
  if (file.Read(signature, sizeof signature) < sizeof signature) return false;
  *found = recordStart;
  if (zip::HasSignature(signature, zip::kEndRecordSignature)) return true;
  if (size < zip::kEndRecordSize) return false;
  return SearchEndRecordBackwards(file, size, found);
}

// The classic directory: back from where the read of the end record left
// the file (its end, or the file's end in a file shorter than the record)
// over the recorded directory size and the record itself, in 32-bit
// arithmetic as the sizes are recorded. Reaching back before the start of
// the file leaves the walk there, and the shift is then taken against
// 0xFFFFFFFF, the report of such a refused move.
void PlaceClassicDirectory(uint64_t afterRecord, const zip::EndRecord& end,
                           CentralDirectory* directory) {
  int32_t back =
      static_cast<int32_t>(0u - (end.directorySize + static_cast<uint32_t>(zip::kEndRecordSize)));
  int64_t start = static_cast<int64_t>(afterRecord) + back;
  uint32_t reported = 0xFFFFFFFFu;
  if (start >= 0) {
    directory->Start = static_cast<uint64_t>(start);
    reported = static_cast<uint32_t>(start);
  } else {
    directory->Start = afterRecord;
  }
  directory->ArchiveShift = static_cast<int32_t>(reported - end.directoryOffset);
  directory->RecordedSize = end.directorySize;
}

}  // namespace

bool LocateCentralDirectory(ArchiveFile& file, CentralDirectory* directory) {
  uint64_t endRecord = 0;
  if (!LocateEndRecord(file, &endRecord)) return false;
  // One read takes the end record's body and the 20 bytes in front of it,
  // where a Zip64 locator stands when there is one.
  uint8_t bytes[zip::kZip64LocatorSize + zip::kEndRecordSize];
  uint64_t from = endRecord >= zip::kZip64LocatorSize ? endRecord - zip::kZip64LocatorSize : 0;
  size_t bodyAt = static_cast<size_t>(endRecord - from) + zip::kSignatureSize;
  file.MoveTo(from);
  DWORD got = file.ReadZeroFilled(bytes, static_cast<DWORD>(bodyAt + zip::kEndRecordBodySize));
  PlaceClassicDirectory(from + got, zip::ParseEndRecordBody(bytes + bodyAt), directory);
  directory->EndRecordPosition = endRecord;
  std::memcpy(directory->EndRecord, bytes + bodyAt - zip::kSignatureSize, zip::kEndRecordSize);
  if (endRecord >= zip::kZip64LocatorSize &&
      zip::HasSignature(bytes, zip::kZip64LocatorSignature)) {
    LocateZip64Directory(file, endRecord, bytes, directory);
  }
  return true;
}

namespace {

// A read chunk, and the longest stretch one header needs at once: its fixed
// part, name and extra field (the comment is skipped, never held).
constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kLongestHeader = zip::kCentralHeaderSize + 2 * 0xFFFF;

}  // namespace

bool DirectoryReader::Start(uint64_t position) {
  // A small directory is read whole in the first read; the buffer is never
  // larger than what the file holds from there on, nor than a read chunk and
  // the longest header.
  uint64_t size = file_.Size();
  uint64_t left = size > position ? size - position : 0;
  uint64_t capacity = kReadChunk + kLongestHeader;
  if (left < capacity) capacity = left;
  begin_ = end_ = 0;
  filePosition_ = position;
  fileSize_ = size;
  cutShort_ = false;
  failed_ = !buffer_.Allocate(static_cast<size_t>(capacity));
  atEnd_ = !file_.MoveTo(position);
  return !failed_;
}

bool DirectoryReader::Grow(size_t count) {
  // Only a header cut by the end of the file asks for more than the file
  // holds: its missing bytes are zeros.
  WorkBuffer larger;
  if (!larger.Allocate(count)) return false;
  std::memcpy(larger.Data(), buffer_.Data() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
  buffer_.Swap(larger);
  return true;
}

size_t DirectoryReader::Fill(size_t count) {
  if (end_ - begin_ < count) {
    if (count > buffer_.Size() && !Grow(count)) {
      failed_ = true;
      return 0;
    }
    // Keep what is left at the front, then read as much as the buffer takes.
    std::memmove(buffer_.Data(), buffer_.Data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    if (!atEnd_) {
      DWORD room = static_cast<DWORD>(buffer_.Size() - end_);
      DWORD got = file_.Read(buffer_.Data() + end_, room);
      end_ += got;
      filePosition_ += got;
      atEnd_ = got < room;
      cutShort_ = cutShort_ || (atEnd_ && filePosition_ < fileSize_);
    }
  }
  size_t real = end_ - begin_ < count ? end_ - begin_ : count;
  std::memset(buffer_.Data() + begin_ + real, 0, count - real);
  return real;
}

void DirectoryReader::Skip(uint64_t count) {
  if (count <= end_ - begin_) {
    begin_ += static_cast<size_t>(count);
    return;
  }
  // Past what is buffered: start afresh further on.
  filePosition_ += count - (end_ - begin_);
  begin_ = end_ = 0;
  if (!atEnd_ && !file_.MoveTo(filePosition_)) atEnd_ = true;
}

bool DirectoryReader::Next(CentralRecord* record) {
  if (failed_ || Fill(zip::kSignatureSize) < zip::kSignatureSize ||
      !zip::HasSignature(buffer_.Data() + begin_, zip::kCentralHeaderSignature)) {
    return false;
  }
  // A short body, name or extra field still yields an entry, their missing
  // bytes zero. A fixed part cut by the end of the file needs the buffer
  // grown; without that, the buffer is shorter than what is parsed.
  Fill(zip::kCentralHeaderSize);
  if (failed_) return false;
  const uint8_t* fixed = buffer_.Data() + begin_;
  record->header = zip::ParseCentralHeaderBody(fixed + zip::kSignatureSize);
  size_t span = zip::kCentralHeaderSize + record->header.nameLength + record->header.extraLength;
  Fill(span);
  if (failed_) return false;
  record->name = buffer_.Data() + begin_ + zip::kCentralHeaderSize;
  record->extra = record->name + record->header.nameLength;
  Skip(span);
  Skip(record->header.commentLength);
  return true;
}
