#include "entry_array.h"

namespace {

constexpr UINT kGrowFlags = LMEM_MOVEABLE | LMEM_ZEROINIT;
// Largest block asked for: beyond it a 32-bit process has no such memory.
constexpr uint64_t kMaxBytes = 0x7FFFFFFF;

}  // namespace

EntryArray::~EntryArray() {
  if (block_ == nullptr) return;
  if (records_ != nullptr) LocalUnlock(block_);
  LocalFree(block_);
  *slot_ = nullptr;
}

bool EntryArray::Allocate() {
  block_ = LocalAlloc(kGrowFlags, sizeof(fileInfo));
  *slot_ = block_;
  if (block_ == nullptr) return false;
  capacity_ = 1;
  return Lock();
}

bool EntryArray::Lock() {
  records_ = static_cast<fileInfo*>(LocalLock(block_));
  return records_ != nullptr;
}

bool EntryArray::Reserve(uint64_t records) {
  if (records * sizeof(fileInfo) > kMaxBytes) return false;
  LocalUnlock(block_);
  records_ = nullptr;
  HLOCAL grown = LocalReAlloc(block_, static_cast<SIZE_T>(records * sizeof(fileInfo)), kGrowFlags);
  if (grown != nullptr) {
    block_ = grown;
    *slot_ = block_;
    capacity_ = records;
  }
  return Lock() && grown != nullptr;
}

void EntryArray::Expect(uint64_t entries) {
  if (entries + 1 > capacity_) Reserve(entries + 1);
}

fileInfo* EntryArray::Append() {
  uint64_t needed = static_cast<uint64_t>(count_) + 2;  // the new record and the terminator
  if (needed > capacity_ && !Reserve(capacity_ * 2 > needed ? capacity_ * 2 : needed) &&
      !Reserve(needed)) {
    return nullptr;
  }
  return &records_[count_++];
}

bool EntryArray::HandOver() {
  LocalUnlock(block_);
  records_ = nullptr;
  uint64_t exact = static_cast<uint64_t>(count_) + 1;
  if (capacity_ > exact) {
    // Hosts take the block's size for the number of records, so a block
    // that cannot be trimmed is not handed over at all.
    HLOCAL trimmed = LocalReAlloc(block_, static_cast<SIZE_T>(exact * sizeof(fileInfo)), LMEM_MOVEABLE);
    if (trimmed == nullptr) return false;
    block_ = trimmed;
  }
  *slot_ = block_;
  block_ = nullptr;
  return true;
}
