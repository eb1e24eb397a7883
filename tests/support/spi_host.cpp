// What both worlds share: blocks are read and freed the same way, through
// the real kernel32 under Wine and through the stand-in natively.
#include "spi_host.h"

#include <cstring>

std::vector<uint8_t> TakeBlock(HLOCAL block) {
  std::vector<uint8_t> bytes(LocalSize(block));
  if (!bytes.empty()) {
    std::memcpy(bytes.data(), LocalLock(block), bytes.size());
    LocalUnlock(block);
  }
  LocalFree(block);
  return bytes;
}
