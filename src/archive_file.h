// Access to the archive file, the same for every export: opened for reading
// while others may only read it too, moved with 32-bit signed distances (a
// move before the start of the file is refused and leaves the position), read
// with direct unbuffered calls, and closed on every path by the destructor.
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
  void Close();

  // Moves by `distance` from FILE_BEGIN, FILE_CURRENT or FILE_END and returns
  // the new absolute position, or INVALID_SET_FILE_POINTER when refused.
  DWORD Move(LONG distance, DWORD method);
  DWORD Position() { return Move(0, FILE_CURRENT); }
  // Moves to an absolute position below 4 GiB (0xFFFFFFFF excluded) from
  // wherever the file stands, positions past 2 GiB included.
  void MoveTo(DWORD position);

  // Reads up to `count` bytes and returns how many came.
  DWORD Read(void* buffer, DWORD count);
  // As Read, but the bytes that did not come are set to zero, so that no
  // buffer handed on ever holds what was there before the read.
  DWORD ReadZeroFilled(void* buffer, DWORD count);
  // Moves forward over `count` bytes (no call at all for none: most central
  // headers have neither extra field nor comment).
  void Skip(DWORD count) {
    if (count > 0) Move(static_cast<LONG>(count), FILE_CURRENT);
  }
  // Bytes from the current position to the end of the file; the position is kept.
  DWORD BytesToEnd();

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

#endif
