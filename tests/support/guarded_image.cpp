/*
 * Lays an image out against the end of its read-only pages, with an inaccessible page directly
 * behind them.
 */
#include "guarded_image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The smallest page of every system the tests run on.
constexpr size_t kPage = 4096;

}  // namespace

GuardedImage::GuardedImage(const std::vector<uint8_t>& bytes) : size_(bytes.size()) {
  size_t imagePages = (size_ + kPage - 1) / kPage * kPage;
  if (imagePages == 0) imagePages = kPage;
  pages_ = static_cast<uint8_t*>(
      VirtualAlloc(nullptr, imagePages + kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (pages_ == nullptr) {
    std::fprintf(stderr, "cannot reserve %zu bytes for an image\n", imagePages + kPage);
    std::abort();
  }
  // For 5,000 bytes the image takes two pages and starts 3,192 bytes in. The copy must come before
  // the pages turn read-only.
  data_ = pages_ + imagePages - size_;
  if (size_ > 0) std::memcpy(data_, bytes.data(), size_);
  DWORD old = 0;
  if (!VirtualProtect(pages_, imagePages, PAGE_READONLY, &old) ||
      !VirtualProtect(pages_ + imagePages, kPage, PAGE_NOACCESS, &old)) {
    std::fprintf(stderr, "cannot protect an image's pages\n");
    std::abort();
  }
}

// Releasing takes the base address VirtualAlloc returned, so pages_ and not data_, with a size of
// 0.
GuardedImage::~GuardedImage() { VirtualFree(pages_, 0, MEM_RELEASE); }
