// The fuzzer's own reading of an archive, from its bytes in memory: which
// entries the listing must show and what the local header at an offset holds.
// It follows the plug-in's documented reading (the end-record search by
// windows, the 32-bit move back over the directory, the walk until a
// signature fails) without sharing its code, so the harness can tell the
// exact outcome every call must have, not only that the call survived.
#ifndef TOLVA_FUZZ_ARCHIVE_MODEL_H
#define TOLVA_FUZZ_ARCHIVE_MODEL_H

#include <cstdint>
#include <optional>
#include <vector>

namespace model {

struct Fields {
  uint16_t method = 0;
  uint16_t dosTime = 0;
  uint16_t dosDate = 0;
  uint32_t crc = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
};

struct ListedEntry {
  uint32_t position = 0;  // recorded local offset plus the archive shift
  Fields fields;
  std::vector<uint8_t> name;  // as delivered, zero-filled past the file's end
};

struct LocalEntry {
  uint16_t flags = 0;
  Fields fields;              // sizes and CRC-32 already taken from the directory for flag
                              // bit 3
  std::vector<uint8_t> name;  // zero-filled past the file's end
  uint64_t dataStart = 0;     // where the entry's data begins
};

// The timestamp a record must carry: seconds since 1970 of the DOS date and
// time read as UTC, 0 when they name no moment, 0x7FFFFFFF past 2038.
int32_t Timestamp(uint16_t dosDate, uint16_t dosTime);

// The two parts a record's path and filename fields must hold for an entry
// name under ANSI code page `codePage` (1252 or 932), without their zero
// bytes; a part the name does not have is not written at all.
struct NameParts {
  std::optional<std::vector<uint8_t>> path;
  std::optional<std::vector<uint8_t>> filename;
};
NameParts SplitName(const std::vector<uint8_t>& name, unsigned codePage);

class Archive {
 public:
  explicit Archive(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  // The listing's entries, or nothing when no end record is found (result 3).
  std::optional<std::vector<ListedEntry>> Listing() const;
  // The local header at `offset` as GetFileInfo and GetFile read it, or
  // nothing when it is not there (result 3).
  std::optional<LocalEntry> LocalHeaderAt(int32_t offset) const;
  // The bytes GetFile must deliver for a stored entry: exactly its
  // uncompressed size, zero past what the file holds.
  std::vector<uint8_t> StoredData(const LocalEntry& entry) const;
  // The same for any other method: the compressed bytes the file holds (no
  // more than the header claims) decoded as raw deflate in one pass into a
  // zeroed area of the uncompressed size; nothing when the decoder reports
  // an error (result 3).
  std::optional<std::vector<uint8_t>> InflatedData(const LocalEntry& entry) const;

  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  // Reads like ReadFile from `*pos` (nothing past the end), zero-filling
  // what did not come; returns the count delivered and advances *pos.
  uint32_t ReadAt(uint64_t* pos, uint8_t* out, uint32_t count) const;
  std::optional<uint64_t> EndRecordBody() const;
  std::optional<uint64_t> SearchBackwards() const;

  std::vector<uint8_t> bytes_;
};

}  // namespace model

#endif
