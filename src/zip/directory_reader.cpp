#include "zip/directory_reader.h"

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

WalkEnd DirectoryReader::End() const {
  if (failed_) return WalkEnd::NoMemory;
  return cutShort_ ? WalkEnd::CutShort : WalkEnd::End;
}
