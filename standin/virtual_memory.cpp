// Pages of the stand-in: reservations made and protected through mmap and
// mprotect, their sizes kept so that a release frees the whole of one.
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "windows.h"

namespace {

// Allocated once and never deleted, so the mutex outlives static destruction and late calls can
// still lock it; the map below is held the same way.
std::mutex& Lock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

std::map<void*, SIZE_T>& Reservations() {
  static auto* reservations = new std::map<void*, SIZE_T>;
  return *reservations;
}

// Any value other than these three ends the process, so an unsupported protection can't pass as a
// failed call.
int Protection(DWORD protect) {
  switch (protect) {
    case PAGE_NOACCESS:
      return PROT_NONE;
    case PAGE_READONLY:
      return PROT_READ;
    case PAGE_READWRITE:
      return PROT_READ | PROT_WRITE;
  }
  std::fprintf(stderr, "kernel32 stand-in: page protection %u\n", protect);
  std::abort();
}

}  // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
  // Reserving and committing must be asked for together, at an address the system picks.
  if (address != nullptr || type != (MEM_RESERVE | MEM_COMMIT) || size == 0) return nullptr;
  void* pages = mmap(nullptr, size, Protection(protect), MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return nullptr;
  std::lock_guard<std::mutex> g(Lock());
  Reservations()[pages] = size;
  return pages;
}

BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD protect, LPDWORD oldProtect) {
  if (oldProtect != nullptr) *oldProtect = PAGE_READWRITE;
  return mprotect(address, size, Protection(protect)) == 0 ? TRUE : FALSE;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type) {
  if (type != MEM_RELEASE || size != 0) return FALSE;
  std::lock_guard<std::mutex> g(Lock());
  // Only the exact base address is a key, so a pointer inside a reservation gives FALSE.
  auto it = Reservations().find(address);
  if (it == Reservations().end()) return FALSE;
  // The lock spans munmap and erase: another thread may be given this address again at once, but
  // can't record it until the old entry is gone.
  munmap(address, it->second);
  Reservations().erase(it);
  return TRUE;
}
