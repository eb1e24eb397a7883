// The listing's entry array: a host block of zero-initialised records
// followed by one record of zeros. It grows geometrically (one reallocation
// per entry is quadratic in the number of entries) and is trimmed to exactly
// n + 1 records before it is handed over. Written once for every record
// layout a listing export fills.
#ifndef TOLVA_HOST_ENTRY_ARRAY_H
#define TOLVA_HOST_ENTRY_ARRAY_H

#include <cstdint>

#include "host/host_block.h"

template <class Record>
class EntryArray {
 public:
  explicit EntryArray(HLOCAL* slot) : block_(slot) {}

  // Allocates the block of one zero record. False when it cannot be had.
  bool Allocate() {
    if (!block_.Allocate(sizeof(Record), true)) return false;
    capacity_ = 1;
    return Lock();
  }
  // Makes room for `entries` records at once when it can, sparing the copies
  // of growing a large block step by step. Only a hint: nothing is lost
  // when it cannot be had, the block then grows as entries come.
  void Expect(uint64_t entries) {
    if (entries + 1 > capacity_) Reserve(entries + 1);
  }
  // Adds a zeroed record and returns it, valid until the next Append. Null
  // when the block cannot grow, not even to exactly the size needed.
  Record* Append() {
    uint64_t needed = count_ + 2;  // the new record and the terminator
    if (needed > capacity_ && !Reserve(capacity_ * 2 > needed ? capacity_ * 2 : needed) &&
        !Reserve(needed)) {
      return nullptr;
    }
    return &records_[count_++];
  }
  // Trims the block to n + 1 records and gives it to the host. False when
  // the trim fails: hosts take the block's size for the number of records,
  // so such a block is not handed over at all (it is freed).
  bool HandOver() {
    block_.Unlock();
    records_ = nullptr;
    uint64_t exact = count_ + 1;
    if (capacity_ > exact && !block_.Resize(exact * sizeof(Record), false)) return false;
    block_.HandOver();
    return true;
  }

 private:
  bool Lock() {
    records_ = reinterpret_cast<Record*>(block_.Lock());
    return records_ != nullptr;
  }
  bool Reserve(uint64_t records) {
    block_.Unlock();
    bool grown = block_.Resize(records * sizeof(Record), true);
    if (grown) capacity_ = records;
    return Lock() && grown;
  }

  HostBlock block_;
  Record* records_ = nullptr;  // while locked
  uint64_t count_ = 0;         // entries, not counting the terminator
  uint64_t capacity_ = 0;      // records the block holds, terminator included
};

#endif
