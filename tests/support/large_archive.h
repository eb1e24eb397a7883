// Multi-gibibyte archives for the tests, written as sparse files: the
// headers and small entries are written, the stored zeros of the large
// entries are skipped with a seek, so a 5 GiB archive costs a few kilobytes
// of disk and a fraction of a second. Records are marked for Zip64 the way
// Python's zipfile or Go's archive/zip mark them.
#ifndef TOLVA_TESTS_LARGE_ARCHIVE_H
#define TOLVA_TESTS_LARGE_ARCHIVE_H

#include <cstdint>
#include <string>
#include <vector>

#include "zip_builder.h"

namespace ziptest {

struct LargeEntry {
  std::string name;
  Bytes contents;      // a small entry's contents, deflated when `deflate` is set
  bool deflate = false;
  uint64_t zeros = 0;  // or: a stored entry of this many zero bytes
  bool streamed = false;  // flag bit 3 and a data descriptor (Go writes every entry so)

  uint64_t Size() const { return zeros > 0 ? zeros : contents.size(); }
};

enum class LargeStyle {
  // Zip64 fields past 2 GiB - 1 (sizes in both headers, offsets in the
  // central one, only those marked); a Zip64 end record when the directory
  // lies past that; classic end-record fields keep what fits. Python's
  // zipfile writes large archives so.
  Zip64Past2GiB,
  // Every entry streamed; all three Zip64 values of an entry whose size or
  // offset reaches 4 GiB - 1; a Zip64 end record and every classic field at
  // its maximum when the directory does. Go's archive/zip writes large
  // archives so.
  StreamedZip64Past4GiB,
};

struct LargeEntryPlace {
  uint64_t position = 0;  // of the local header
  uint32_t crc = 0;
  uint64_t compressedSize = 0;
};

// Writes the archive to `path` (a file path of the running program's world)
// and returns where each entry went in the file. `stub` bytes of a program
// stub stand in front, which the recorded offsets do not count, as a
// self-extractor joined to an archive written alone has them. Exits the test
// program when the file cannot be written.
std::vector<LargeEntryPlace> WriteLargeArchive(const std::string& path,
                                               const std::vector<LargeEntry>& entries,
                                               LargeStyle style, uint64_t stub = 0);

// The CRC-32 of `count` zero bytes, without reading them.
uint32_t Crc32OfZeros(uint64_t count);

}  // namespace ziptest

#endif
