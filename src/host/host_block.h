// The host's slot and the movable block in it, owned by one class: it
// allocates, grows, trims and hands the block over. The slot is null from the
// moment the class takes it; from the first allocation on the block's
// current handle stands in it; unless the block is handed over it is freed
// and the slot left null. So a host that frees on failure never frees twice,
// never meets a freed handle, and never frees what it did not get.
#ifndef TOLVA_HOST_HOST_BLOCK_H
#define TOLVA_HOST_HOST_BLOCK_H

#include <windows.h>

#include <cstddef>
#include <cstdint>

class HostBlock {
 public:
  // A null `slot` is no slot: nothing is ever written (GetFile's output to a
  // directory, whose `dest` is a path).
  explicit HostBlock(HLOCAL* slot) : slot_(slot) {
    if (slot_ != nullptr) *slot_ = nullptr;
  }
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;
  ~HostBlock();

  // A movable block of `bytes` (zero-filled when asked), its handle in the
  // slot; needs a slot. False when it cannot be had (the slot is then null), including
  // sizes beyond what one block of this process can be.
  bool Allocate(uint64_t bytes, bool zeroed);
  // Frees the block, leaving the slot null, so that Allocate may start anew.
  void Free();
  // Grows or shrinks the block to `bytes`; added bytes are zero when asked.
  // The block must not be locked. False when it cannot be resized: the block
  // is then unchanged.
  bool Resize(uint64_t bytes, bool zeroed);
  // The block's size in bytes; 0 without a block.
  uint64_t Size() const { return block_ != nullptr ? LocalSize(block_) : 0; }
  // The block's bytes, until Unlock; null for a zero-length block, which has
  // none, and when locking fails.
  uint8_t* Lock();
  void Unlock();
  // Unlocks the block and leaves it to the host, its handle in the slot.
  void HandOver();

 private:
  HLOCAL* slot_;
  HLOCAL block_ = nullptr;
  uint8_t* data_ = nullptr;  // while locked
};

#endif
