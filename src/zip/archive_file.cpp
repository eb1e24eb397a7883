/*
 * Serves archive bytes from either a Windows file handle or a block of memory. A non-null image
 * address selects the memory; otherwise the calls go to the handle. Every Open closes the former
 * source first, so the two are never set together. MoveTo sets the position that Read starts from
 * and advances, while View takes its own position and leaves that one alone.
 */
#include "zip/archive_file.h"

#include <cstring>

bool ArchiveFile::Open(LPCSTR name) {
  Close();
  handle_ = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  return handle_ != INVALID_HANDLE_VALUE;
}

bool ArchiveFile::Open(LPCWSTR name) {
  Close();
  handle_ = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  return handle_ != INVALID_HANDLE_VALUE;
}

bool ArchiveFile::Open(const ArchiveImage& image) {
  Close();
  // An empty image is kept as a valid address of no bytes, so that it is
  // still told apart from a file.
  static const uint8_t kNoBytes[1] = {0};
  // Only the address is kept, so the host's bytes must outlive their use here.
  image_.bytes = image.bytes != nullptr ? image.bytes : kNoBytes;
  image_.size = image.bytes != nullptr ? image.size : 0;
  imagePosition_ = 0;
  return true;
}

void ArchiveFile::Close() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  // Resetting both members makes a second Close harmless, as when the destructor follows an
  // explicit one.
  handle_ = INVALID_HANDLE_VALUE;
  image_ = ArchiveImage();
}

uint64_t ArchiveFile::Size() {
  if (IsImage()) return image_.size;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle_, &size) || size.QuadPart < 0) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

bool ArchiveFile::MoveTo(uint64_t position) {
  // LONGLONG is signed: a larger position would turn negative in the cast below.
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  if (IsImage()) {
    imagePosition_ = position;
    return true;
  }
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(position);
  return SetFilePointerEx(handle_, distance, nullptr, FILE_BEGIN) != FALSE;
}

DWORD ArchiveFile::Read(void* buffer, DWORD count) {
  // Only the count delivered is looked at, never the call's success flag: a
  // failed read is a short one.
  DWORD got = 0;
  if (IsImage()) {
    // A position past the end leaves 0 rather than a wrapped difference. With 100 bytes, position
    // 90 and count 64, 10 bytes are copied and the position becomes 100.
    uint64_t left = imagePosition_ < image_.size ? image_.size - imagePosition_ : 0;
    got = left < count ? static_cast<DWORD>(left) : count;
    if (got > 0) std::memcpy(buffer, image_.bytes + imagePosition_, got);
    imagePosition_ += got;
    return got;
  }
  if (count > 0) ReadFile(handle_, buffer, count, &got, nullptr);
  return got <= count ? got : count;
}

DWORD ArchiveFile::ReadZeroFilled(void* buffer, DWORD count) {
  DWORD got = Read(buffer, count);
  if (got < count) std::memset(static_cast<uint8_t*>(buffer) + got, 0, count - got);
  return got;
}

const uint8_t* ArchiveFile::View(uint64_t position, uint64_t* count) const {
  *count = 0;
  // A position equal to the size passes, giving a non-null address with a count of 0.
  if (!IsImage() || position > image_.size) return nullptr;
  *count = image_.size - position;
  return image_.bytes + position;
}

bool ArchiveFile::Times(FILE_BASIC_INFO* info) {
  return handle_ != INVALID_HANDLE_VALUE &&
         GetFileInformationByHandleEx(handle_, FileBasicInfo, info, sizeof *info) != FALSE;
}

std::optional<FileIdentity> ArchiveFile::Identity() {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle_ == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle_, &info) == FALSE) {
    return std::nullopt;
  }
  FileIdentity identity;
  identity.volumeSerial = info.dwVolumeSerialNumber;
  // The high half is widened before the shift, which would otherwise overflow 32 bits: high 1 and
  // low 5 give 0x100000005.
  identity.fileIndex = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return identity;
}
