// The working memory of every decoder comes from the local heap, the same as
// the rest of a call's memory, so that running out of it is one condition
// however it shows and the native build's fault injection reaches it. Each
// library's own allocator hooks call these.
#ifndef TOLVA_DECODE_LOCAL_HEAP_H
#define TOLVA_DECODE_LOCAL_HEAP_H

#include <windows.h>

#include <cstddef>
#include <cstdint>

inline void* LocalHeapAllocate(size_t size) {
  return LocalAlloc(LMEM_FIXED, size > 0 ? size : 1);
}
// `count` items of `size` bytes, or null when the product overflows.
inline void* LocalHeapAllocate(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return LocalHeapAllocate(count * size);
}
inline void LocalHeapRelease(void* address) {
  if (address != nullptr) LocalFree(address);
}

#endif
