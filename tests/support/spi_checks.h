// Helpers shared by the behaviour tests of both suites: calling the exports
// the way a host does and taking their results apart. Header-only, written
// against spi_host.h, so they work wherever Spi() and PutArchive() do.
#ifndef TOLVA_TESTS_SPI_CHECKS_H
#define TOLVA_TESTS_SPI_CHECKS_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/spi_api.h"
#include "spi_host.h"
#include "zip_builder.h"

namespace spitest {

using ziptest::Bytes;

// A value no export ever stores, to tell "untouched" from "set to null".
inline HLOCAL Sentinel() { return reinterpret_cast<HLOCAL>(static_cast<uintptr_t>(0x5EA1ED0)); }

// The block an export left in a slot preset to Sentinel(), taken (copied
// and freed); no bytes when it left the slot null or untouched.
inline Bytes TakeHandedOver(HLOCAL slot) {
  return slot != nullptr && slot != Sentinel() ? TakeBlock(slot) : Bytes();
}

constexpr unsigned kFileToMemory = kSpiOutputToMemory;  // GetFile: input a file, output memory

// The result of GetArchiveInfo or GetArchiveInfoW as a host sees it. The
// slot is preset to Sentinel(); a handed-over block is taken (copied and
// freed).
template <class Record>
struct ListingOf {
  int result = 0;
  HLOCAL slot = nullptr;    // what the export left in *lphInf
  size_t blockBytes = 0;    // size of the handed-over block
  std::vector<Record> records;  // every record of the block, terminator included
  bool terminated = false;      // block is a whole number of records, the last all zero

  size_t EntryCount() const { return records.empty() ? 0 : records.size() - 1; }
  const Record& operator[](size_t i) const { return records.at(i); }
};
using Listing = ListingOf<fileInfo>;
using ListingW = ListingOf<fileInfoW>;

inline bool AllZero(const void* bytes, size_t n) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// Calls `list(&slot)`, one of the listing exports, and takes its block apart.
template <class Record, class Call>
ListingOf<Record> TakeListing(Call&& list) {
  ListingOf<Record> l;
  HLOCAL slot = Sentinel();
  l.result = list(&slot);
  l.slot = slot;
  if (l.result != SpiOk || slot == nullptr || slot == Sentinel()) return l;
  Bytes block = TakeBlock(slot);
  l.blockBytes = block.size();
  size_t n = block.size() / sizeof(Record);
  l.records.resize(n);
  if (n > 0) std::memcpy(l.records.data(), block.data(), n * sizeof(Record));
  l.terminated = n > 0 && block.size() % sizeof(Record) == 0 &&
                 AllZero(&l.records.back(), sizeof(Record));
  return l;
}

inline Listing List(const std::string& archive, unsigned flag = 0) {
  return TakeListing<fileInfo>(
      [&](HLOCAL* slot) { return Spi().GetArchiveInfo(archive.c_str(), 0, flag, slot); });
}

inline ListingW ListW(const WString& archive, unsigned flag = 0) {
  return TakeListing<fileInfoW>(
      [&](HLOCAL* slot) { return Spi().GetArchiveInfoW(archive.c_str(), 0, flag, slot); });
}

// A W record's name field up to its zero unit, which must be there.
inline WString Field(const WCHAR* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  EXPECT_LT(n, size) << "field not terminated";
  return WString(field, n);
}
inline WString PathW(const fileInfoW& r) { return Field(r.path, kSpiPathSize); }
inline WString FilenameW(const fileInfoW& r) { return Field(r.filename, kSpiFilenameSize); }

// The result of GetFile into memory. The slot is preset to Sentinel().
struct Extraction {
  int result = 0;
  HLOCAL slot = nullptr;
  Bytes data;  // the handed-over block's bytes (the block is freed)
};

inline Extraction Extract(const std::string& archive, PositionArg position,
                          unsigned flag = kFileToMemory, ProgressCallback callback = nullptr,
                          CallbackData lData = 0) {
  Extraction e;
  HLOCAL slot = Sentinel();
  e.result = Spi().GetFile(archive.c_str(), position, &slot, flag, callback, lData);
  e.slot = slot;
  e.data = TakeHandedOver(slot);
  return e;
}

// The same through GetFileW, the archive's name widened byte by byte.
inline Extraction ExtractW(const std::string& archive, PositionArg position) {
  Extraction e;
  HLOCAL slot = Sentinel();
  WString wide(archive.begin(), archive.end());
  e.result = Spi().GetFileW(wide.c_str(), position, reinterpret_cast<LPWSTR>(&slot),
                            kFileToMemory, nullptr, 0);
  e.slot = slot;
  e.data = TakeHandedOver(slot);
  return e;
}

// A record filled with one byte value, to see which bytes an export writes.
inline fileInfo FilledRecord(uint8_t value) {
  fileInfo r;
  std::memset(&r, value, sizeof r);
  return r;
}

inline bool SameRecord(const fileInfo& a, const fileInfo& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

inline std::string Method(const fileInfo& r) {
  return std::string(reinterpret_cast<const char*>(r.method), sizeof r.method);
}
inline std::string Path(const fileInfo& r) { return std::string(r.path); }
inline std::string Filename(const fileInfo& r) { return std::string(r.filename); }

// Deterministic bytes that do not compress (xorshift), and text that does.
inline Bytes PseudoRandom(size_t n, uint32_t seed = 0x9E3779B9u) {
  Bytes out(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

inline Bytes Text(size_t n) {
  static const char kLine[] = "The quick brown fox jumps over the lazy dog; 0123456789.\r\n";
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(kLine[i % (sizeof kLine - 1)]);
  return out;
}

inline Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An entry as a writer of another method would label it.
inline ziptest::Entry WithMethod(ziptest::Entry e, uint16_t method) {
  e.method = method;
  return e;
}

// True when `got` is `expected` up to some point and zero from there on: what
// an extraction that ran short of data must hand over (never heap garbage).
inline bool IsPrefixThenZeros(const Bytes& got, const Bytes& expected) {
  if (got.size() != expected.size()) return false;
  size_t i = 0;
  while (i < got.size() && got[i] == expected[i]) ++i;
  return AllZero(got.data() + i, got.size() - i);
}

}  // namespace spitest

#endif
