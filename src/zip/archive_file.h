// Access to the archive file, the same for every export: opened for reading
// while others may only read it too, positioned with 64-bit absolute
// positions, read with direct calls, and closed on every path by the
// destructor.
#ifndef TOLVA_ARCHIVE_FILE_H
#define TOLVA_ARCHIVE_FILE_H

#include <windows.h>

#include <cstdint>

class ArchiveFile {
 public:
  ArchiveFile() = default;
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  ~ArchiveFile() { Close(); }

  bool Open(LPCSTR name);
  bool Open(LPCWSTR name);
  void Close();

  // The file's size in bytes, asked of the system each time (the file may
  // shrink or grow between two calls); 0 when it cannot be told.
  uint64_t Size();
  // Moves to an absolute position; a position past the end is allowed and
  // reads there deliver nothing. False when the system refuses the move.
  bool MoveTo(uint64_t position);

  // Reads up to `count` bytes and returns how many came.
  DWORD Read(void* buffer, DWORD count);
  // As Read, but the bytes that did not come are set to zero, so that no
  // buffer handed on ever holds what was there before the read.
  DWORD ReadZeroFilled(void* buffer, DWORD count);
  // The open file's times (creation, last write, last change) and
  // attributes. False when they cannot be had.
  bool Times(FILE_BASIC_INFO* info);

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

#endif
