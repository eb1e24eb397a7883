// The listing's entry array: a movable, zero-initialised block of fileInfo
// records followed by one record of zeros, whose current handle always stands
// in the host's slot. It grows geometrically (one reallocation per entry is
// quadratic in the number of entries) and is trimmed to exactly n + 1 records
// before it is handed over.
#ifndef TOLVA_ENTRY_ARRAY_H
#define TOLVA_ENTRY_ARRAY_H

#include <windows.h>

#include <cstdint>

#include "spi_api.h"

class EntryArray {
 public:
  explicit EntryArray(HLOCAL* slot) : slot_(slot) {}
  EntryArray(const EntryArray&) = delete;
  EntryArray& operator=(const EntryArray&) = delete;
  // Unless handed over, the block is freed and the slot set to null, so a
  // host that frees on failure never frees twice.
  ~EntryArray();

  // Allocates the block of one zero record. False when it cannot be had.
  bool Allocate();
  // Makes room for `entries` records at once when it can, sparing the copies
  // of growing a large block step by step. Only a hint: nothing is lost
  // when it cannot be had, the block then grows as entries come.
  void Expect(uint64_t entries);
  // Adds a zeroed record and returns it, valid until the next Append. Null
  // when the block cannot grow, not even to exactly the size needed.
  fileInfo* Append();
  // Trims the block to n + 1 records, unlocks it and gives it to the host.
  // False when the trim fails: the block is then still owned (and freed).
  bool HandOver();

 private:
  bool Reserve(uint64_t records);
  bool Lock();

  HLOCAL* slot_;
  HLOCAL block_ = nullptr;
  fileInfo* records_ = nullptr;  // while locked
  uint32_t count_ = 0;           // entries, not counting the terminator
  uint64_t capacity_ = 0;        // records the block holds, terminator included
};

#endif
