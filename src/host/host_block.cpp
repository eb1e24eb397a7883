#include "host/host_block.h"

namespace {

// Largest block asked for: beyond it no process of this width has such memory.
constexpr uint64_t kMaxBytes = sizeof(void*) == 4 ? 0x7FFFFFFF : 0x7FFFFFFFFFFFFFFF;

UINT FlagsFor(bool zeroed) { return LMEM_MOVEABLE | (zeroed ? LMEM_ZEROINIT : 0); }

}  // namespace

HostBlock::~HostBlock() { Free(); }

bool HostBlock::Allocate(uint64_t bytes, bool zeroed) {
  if (slot_ == nullptr) return false;
  block_ = bytes <= kMaxBytes ? LocalAlloc(FlagsFor(zeroed), static_cast<SIZE_T>(bytes)) : nullptr;
  *slot_ = block_;
  return block_ != nullptr;
}

void HostBlock::Free() {
  if (block_ == nullptr) return;
  Unlock();
  LocalFree(block_);
  block_ = nullptr;
  *slot_ = nullptr;
}

bool HostBlock::Resize(uint64_t bytes, bool zeroed) {
  if (bytes > kMaxBytes) return false;
  HLOCAL resized = LocalReAlloc(block_, static_cast<SIZE_T>(bytes), FlagsFor(zeroed));
  if (resized == nullptr) return false;
  block_ = resized;
  *slot_ = block_;
  return true;
}

uint8_t* HostBlock::Lock() {
  data_ = static_cast<uint8_t*>(LocalLock(block_));
  return data_;
}

void HostBlock::Unlock() {
  if (data_ != nullptr) LocalUnlock(block_);
  data_ = nullptr;
}

void HostBlock::HandOver() {
  Unlock();
  *slot_ = block_;
  block_ = nullptr;
}
