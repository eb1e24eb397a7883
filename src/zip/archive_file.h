// The one source the core reads an archive through, the same for every
// export: a file opened for reading while others may only read it too, or an
// image of the archive the host holds in memory. Either is positioned with
// 64-bit absolute positions and read with the same calls; a file is closed
// on every path by the destructor, and an image is never read outside its
// bytes.
#ifndef TOLVA_ZIP_ARCHIVE_FILE_H
#define TOLVA_ZIP_ARCHIVE_FILE_H

#include <windows.h>

#include <cstdint>
#include <optional>

// Which file an open handle reads: its volume's serial number and its index
// on that volume. Two handles with the same identity read the same file
// however it was named; a file written anew and renamed into another's place
// has an identity of its own, whatever its size and times.
struct FileIdentity {
  uint64_t volumeSerial = 0;
  uint64_t fileIndex = 0;
};

inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.volumeSerial == b.volumeSerial && a.fileIndex == b.fileIndex;
}

// An archive held by the host: `size` bytes at `bytes`, none before or after
// them to be touched.
struct ArchiveImage {
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
};

class ArchiveFile {
 public:
  ArchiveFile() = default;
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  ~ArchiveFile() { Close(); }

  bool Open(LPCSTR name);
  bool Open(LPCWSTR name);
  // Reads from the host's image; always succeeds (a null image is empty).
  bool Open(const ArchiveImage& image);
  void Close();
  // The source is an image in memory: it has no identity of its own to keep
  // anything by, and no directory stands behind an entry handed over alone.
  bool IsImage() const { return image_.bytes != nullptr; }

  // The source's size in bytes, asked of the system each time for a file
  // (it may shrink or grow between two calls); 0 when it cannot be told.
  uint64_t Size();
  // Moves to an absolute position; a position past the end is allowed and
  // reads there deliver nothing. False when the system refuses the move.
  bool MoveTo(uint64_t position);

  // Reads up to `count` bytes and returns how many came.
  DWORD Read(void* buffer, DWORD count);
  // As Read, but the bytes that did not come are set to zero, so that no
  // buffer handed on ever holds what was there before the read.
  DWORD ReadZeroFilled(void* buffer, DWORD count);
  // The bytes from `position` to the end of an image, `*count` of them;
  // null for a file, whose bytes must be read.
  const uint8_t* View(uint64_t position, uint64_t* count) const;
  // The open file's times (creation, last write, last change) and
  // attributes. False when they cannot be had, and for an image.
  bool Times(FILE_BASIC_INFO* info);
  // The open file's identity; none for an image, or when the system cannot
  // tell it.
  std::optional<FileIdentity> Identity();

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  ArchiveImage image_;
  uint64_t imagePosition_ = 0;
};

#endif
