// An archive image held the way a host holds one in memory, placed so that
// its last byte is the last before a page no read may touch: a read past the
// image faults in the test at once instead of passing unseen. The image's
// own pages are read-only, so a write into the host's bytes faults too.
#ifndef TOLVA_TESTS_GUARDED_IMAGE_H
#define TOLVA_TESTS_GUARDED_IMAGE_H

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class GuardedImage {
 public:
  explicit GuardedImage(const std::vector<uint8_t>& bytes);
  GuardedImage(const GuardedImage&) = delete;
  GuardedImage& operator=(const GuardedImage&) = delete;
  ~GuardedImage();

  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  // The image's bytes from `offset` on, as `buf` or `src` of the exports.
  LPCSTR At(size_t offset) const { return reinterpret_cast<LPCSTR>(data_ + offset); }
  LPCWSTR AtW(size_t offset) const { return reinterpret_cast<LPCWSTR>(data_ + offset); }

 private:
  uint8_t* pages_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

#endif
