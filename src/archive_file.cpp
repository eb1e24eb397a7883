#include "archive_file.h"

#include <cstring>

bool ArchiveFile::Open(LPCSTR name) {
  // Releases the handle of an earlier Open, which would otherwise leak when it is overwritten.
  Close();
  handle_ = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  return handle_ != INVALID_HANDLE_VALUE;
}

void ArchiveFile::Close() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  // Makes a second Close, such as the destructor's, do nothing.
  handle_ = INVALID_HANDLE_VALUE;
}

DWORD ArchiveFile::Move(LONG distance, DWORD method) {
  return SetFilePointer(handle_, distance, nullptr, method);
}

void ArchiveFile::MoveTo(DWORD position) {
  // A LONG reaches 2 GiB - 1 from the start; what lies beyond is one more
  // move forward from there. (A single move relative to where the file
  // stands cannot come back from past 2 GiB, where a directory size read
  // from the end record may have put it.)
  constexpr DWORD kLongMax = 0x7FFFFFFF;
  DWORD first = position < kLongMax ? position : kLongMax;
  Move(static_cast<LONG>(first), FILE_BEGIN);
  if (position > first) Move(static_cast<LONG>(position - first), FILE_CURRENT);
}

DWORD ArchiveFile::Read(void* buffer, DWORD count) {
  // Only the count delivered is looked at, never the call's success flag: a
  // failed read is a short one.
  DWORD got = 0;
  if (count > 0) ReadFile(handle_, buffer, count, &got, nullptr);
  return got <= count ? got : count;
}

DWORD ArchiveFile::ReadZeroFilled(void* buffer, DWORD count) {
  DWORD got = Read(buffer, count);
  // With 22 bytes asked and 20 delivered, bytes 20 and 21 become zero and 20 is returned.
  if (got < count) std::memset(static_cast<uint8_t*>(buffer) + got, 0, count - got);
  return got;
}

DWORD ArchiveFile::BytesToEnd() {
  DWORD here = Position();
  DWORD end = Move(0, FILE_END);
  if (here == INVALID_SET_FILE_POINTER || end == INVALID_SET_FILE_POINTER) return 0;
  MoveTo(here);
  return end > here ? end - here : 0;
}
