// The floors: what a bare program pays for the plug-in's jobs, done with the
// fewest calls the job allows, directly in the benchmark process. This is a
// reader of its own, written for the benchmark archives (no archive comment,
// nothing in front of the archive, under 4 GiB): it shares no code with the
// plug-in, so a change to the plug-in never moves its own yardstick.
#ifndef TOLVA_BENCH_BARE_ZIP_H
#define TOLVA_BENCH_BARE_ZIP_H

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bare {

// Sizes of the fixed parts of the records, signature included.
constexpr DWORD kLocalHeaderSize = 30;
constexpr DWORD kCentralHeaderSize = 46;
constexpr DWORD kEndRecordSize = 22;
constexpr DWORD kZip64LocatorSize = 20;
constexpr DWORD kZip64EndRecordSize = 56;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kFlagDataDescriptor = 0x0008;

[[noreturn]] void Fail(const char* what, const std::string& detail = "");

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16;
}
inline uint64_t Le64(const uint8_t* p) {
  return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32;
}

HANDLE OpenArchive(const std::string& archive);
DWORD ReadAt(HANDLE h, DWORD offset, void* buffer, DWORD count);

// Where the central directory is, from the end record, or from the Zip64 end
// record when the classic one says its fields overflowed.
struct DirectoryPlace {
  DWORD offset = 0;
  DWORD size = 0;
  uint64_t recordedEntries = 0;
  bool zip64 = false;
};
DirectoryPlace FindDirectory(HANDLE h);

// One entry as the benchmarks need it: from its central header, and where
// its data starts from its local header.
struct Entry {
  DWORD position = 0;  // of the local header
  uint16_t flags = 0;
  uint16_t method = 0;
  DWORD compressedSize = 0;
  DWORD uncompressedSize = 0;
  DWORD localHeaderLength = 0;  // fixed part, name and extra field
  DWORD DataOffset() const { return position + localHeaderLength; }
  bool Streamed() const { return (flags & kFlagDataDescriptor) != 0; }
};
std::vector<Entry> ReadEntries(const std::string& archive);

// ---- listing floors --------------------------------------------------------

// The directory read as a reader without a buffer reads it: per central
// header its signature, its fixed body and its name, three reads, then a move
// over extra field and comment.
// Nothing is built. Returns the number of headers.
size_t ListBySmallReads(const std::string& archive);

// The directory read into a buffer in one read and walked, and a record
// filled per entry into a fresh zeroed movable block of the exact size, as a
// listing hands it to the host. Returns the block; *entries gets the count.
HLOCAL ListByOneRead(const std::string& archive, size_t* entries);

// ---- the parts of one extraction, each bare --------------------------------

// Opening the archive and closing it again.
void OpenAndClose(const std::string& archive);
// One read of the local header: fixed part, name and extra field together.
void ReadLocalHeader(HANDLE h, const Entry& e);
// What a reader without a table pays to find an entry's sizes in the central
// directory: the end record, the directory in one read, a walk to the header
// at the entry's position. True when it is found.
bool LookUpCentralHeader(HANDLE h, const Entry& e);
// The entry's data into a fresh movable block: read into it when stored,
// read into a buffer and inflated into it when deflated. The caller frees it.
HLOCAL ReadData(HANDLE h, const Entry& e);

}  // namespace bare

#endif
