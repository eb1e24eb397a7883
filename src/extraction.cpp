#include "extraction.h"

#include <cstring>

#include "spi_api.h"
#include "unzip.h"
#include "work_buffer.h"

namespace {

// The output block: its handle stands in the host's slot from allocation on;
// unless handed over, it is freed and the slot set to null.
class OutputBlock {
 public:
  explicit OutputBlock(HLOCAL* slot) : slot_(slot) {}
  OutputBlock(const OutputBlock&) = delete;
  OutputBlock& operator=(const OutputBlock&) = delete;
  ~OutputBlock() {
    if (block_ == nullptr) return;
    Unlock();
    LocalFree(block_);
    *slot_ = nullptr;
  }

  bool Allocate(uint32_t size) {
    block_ = LocalAlloc(LMEM_MOVEABLE, size);
    *slot_ = block_;
    return block_ != nullptr;
  }
  // The block's bytes; null for a zero-length block, which has none.
  uint8_t* Lock() {
    data_ = static_cast<uint8_t*>(LocalLock(block_));
    return data_;
  }
  void HandOver() {
    Unlock();
    block_ = nullptr;
  }

 private:
  void Unlock() {
    if (data_ != nullptr) LocalUnlock(block_);
    data_ = nullptr;
  }

  HLOCAL* slot_;
  HLOCAL block_ = nullptr;
  uint8_t* data_ = nullptr;
};

void ZeroTail(uint8_t* out, uint32_t filled, uint32_t size) {
  if (filled < size) std::memset(out + filled, 0, size - filled);
}

// A stored entry is read straight into the block, never past its compressed
// bytes however large its uncompressed size claims to be.
int ReadStored(ArchiveFile& file, const zip::EntryFields& entry, uint8_t* out) {
  uint32_t size = entry.uncompressedSize;
  uint32_t wanted = entry.compressedSize < size ? entry.compressedSize : size;
  uint32_t got = file.Read(out, wanted);
  file.Close();
  ZeroTail(out, got, size);
  return SpiOk;
}

// A compressed entry's bytes are held whole (no more of them than the file
// still has, whatever the header claims) and decoded into the block.
int InflateEntry(ArchiveFile& file, const zip::EntryFields& entry, uint8_t* out) {
  uint32_t available = file.BytesToEnd();
  WorkBuffer compressed;
  if (!compressed.Allocate(entry.compressedSize < available ? entry.compressedSize : available)) {
    return SpiNoMemory;
  }
  uint32_t got = file.Read(compressed.Data(), static_cast<DWORD>(compressed.Size()));
  file.Close();
  uint32_t produced = 0;
  if (InflateRawToBuffer(compressed.Data(), got, out, entry.uncompressedSize, &produced) < 0) {
    return SpiCorrupt;
  }
  ZeroTail(out, produced, entry.uncompressedSize);
  return SpiOk;
}

}  // namespace

int ExtractEntry(ArchiveFile& file, const zip::LocalHeader& header, HLOCAL* dest) {
  const zip::EntryFields& entry = header.entry;
  OutputBlock block(dest);
  if (!block.Allocate(entry.uncompressedSize)) return SpiNoMemory;
  uint8_t* out = block.Lock();
  if (out == nullptr && entry.uncompressedSize > 0) return SpiNoMemory;
  file.Skip(static_cast<DWORD>(header.nameLength) + header.extraLength);
  int result = entry.method == zip::kMethodStored ? ReadStored(file, entry, out)
                                                  : InflateEntry(file, entry, out);
  if (result == SpiOk) block.HandOver();
  return result;
}
