// A small ZIP writer of the tests' own, for archives crafted byte by byte:
// every header field can be set apart from what the data implies, so that
// the cases the plug-in must survive (lying sizes, shifted offsets, odd
// methods, long or strange names) are a few lines each.
#ifndef TOLVA_TESTS_ZIP_BUILDER_H
#define TOLVA_TESTS_ZIP_BUILDER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ziptest {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& s);
// Little-endian fields and raw bytes appended to `out`, as every record is
// written.
void Put16(Bytes& out, uint32_t v);
void Put32(Bytes& out, uint32_t v);
void Put64(Bytes& out, uint64_t v);
void PutString(Bytes& out, const std::string& s);
uint32_t Crc32(const Bytes& data);
// Raw deflate (no zlib header or trailer), as ZIP method 8 stores it.
Bytes DeflateRaw(const Bytes& data, int level = 6);
// A DOS date word from a calendar date, and a DOS time word.
uint16_t DosDate(unsigned year, unsigned month, unsigned day);
uint16_t DosTime(unsigned hour, unsigned minute, unsigned second);

struct Entry {
  std::string name;  // the name bytes, as written in both headers
  Bytes data;        // the bytes written after the local header
  uint16_t method = 0;
  uint16_t flags = 0;
  uint16_t dosTime = 0;
  uint16_t dosDate = DosDate(1980, 1, 1);
  uint32_t crc = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  Bytes localExtra;
  Bytes centralExtra;
  Bytes comment;
  // The local header repeats the central one, except where these are set.
  std::optional<std::string> localName;
  std::optional<uint16_t> localMethod;
  std::optional<uint32_t> localCrc;
  std::optional<uint32_t> localCompressedSize;
  std::optional<uint32_t> localUncompressedSize;
  // The central header's "version made by" (host system in the high byte),
  // when it is not the builder's own (2.0 or 4.5 from MS-DOS).
  std::optional<uint16_t> madeBy;
  // Writes the signed data descriptor (50 4B 07 08, CRC-32, sizes) after the data.
  bool descriptor = false;
  // Zip64 as its writers mark it: the 32-bit fields hold 0xFFFFFFFF and the
  // values stand in a Zip64 extra field (id 1) in front of the other extras.
  // Sizes: both sizes, in both headers. Offset: the central header's local
  // header offset.
  bool zip64Sizes = false;
  bool zip64Offset = false;
};

// The records, each written field by field as given. The builder below, the
// sparse writer of large archives and the fuzzer's seed maker all write
// through these. A field that a Zip64 writer marks is given as 0xFFFFFFFF.
struct HeaderRecord {
  uint16_t versionMadeBy = 20;  // central header only
  uint16_t versionNeeded = 20;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t dosTime = 0;
  uint16_t dosDate = 0;
  uint32_t crc = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  std::string name;
  Bytes extra;
  Bytes comment;                   // central header only
  uint32_t localHeaderOffset = 0;  // central header only
};
Bytes LocalHeader(const HeaderRecord& header);
Bytes CentralHeader(const HeaderRecord& header);
// The signed data descriptor (50 4B 07 08, CRC-32, sizes); its sizes take 8
// bytes each when `zip64Sizes` is set.
Bytes DataDescriptor(uint32_t crc, uint64_t compressedSize, uint64_t uncompressedSize,
                     bool zip64Sizes = false);

struct EndRecordFields {
  uint16_t disk = 0;
  uint16_t directoryDisk = 0;
  uint16_t entriesOnDisk = 0;
  uint16_t entries = 0;
  uint32_t directorySize = 0;
  uint32_t directoryOffset = 0;
  std::optional<uint16_t> commentLength;  // what the field says, when not the comment's length
  Bytes comment;
};
Bytes EndRecord(const EndRecordFields& fields);

// The Zip64 end record (its 56 bytes, then `extensible` data) and its
// locator.
Bytes Zip64EndRecord(uint64_t entries, uint64_t directorySize, uint64_t directoryOffset,
                     const Bytes& extensible = {});
Bytes Zip64Locator(uint64_t recordOffset);

// Extra fields, as a writer puts them in `localExtra` or `centralExtra`.
Bytes ExtraField(uint16_t id, const Bytes& data);
// Info-ZIP's Unicode Path field (0x7075): version, the CRC-32 of the header's
// name bytes (`forName`), then the UTF-8 name.
Bytes UnicodePathExtra(const std::string& forName, const std::string& utf8, uint8_t version = 1);

// How the end of the archive says where the directory is.
enum class Zip64End {
  None,  // the classic end record alone
  // A Zip64 end record and its locator; the classic fields keep what fits
  // (as Python's zipfile writes it).
  KeepClassicFields,
  // A Zip64 end record and its locator; every classic field at its maximum
  // (as Go's archive/zip writes it).
  ClassicFieldsAtMaximum,
};

// Where Build put each record, as offsets in the archive's bytes.
struct Layout {
  std::vector<uint32_t> localHeaders;
  uint32_t directory = 0;
  uint32_t zip64EndRecord = 0;  // when written
  uint32_t zip64Locator = 0;    // when written
  uint32_t endRecord = 0;
};

// Entries with sizes and CRC-32 worked out from `contents`.
Entry Stored(const std::string& name, const Bytes& contents);
Entry Deflated(const std::string& name, const Bytes& contents, int level = 6);
// As a streaming writer writes it: flag bit 3, zeros in the local header's
// CRC-32 and sizes, the real values in a data descriptor and the central header.
Entry Streamed(Entry entry);

struct Archive {
  Bytes prefix;                    // bytes in front, such as a program stub
  bool offsetsCountPrefix = true;  // false: recorded offsets ignore the prefix
  std::vector<Entry> entries;
  Bytes comment;
  std::optional<uint32_t> directorySize;    // overrides of the end record
  std::optional<uint32_t> directoryOffset;
  std::optional<uint16_t> commentLength;
  bool endRecord = true;                    // false: no end record at all
  Zip64End zip64 = Zip64End::None;
  bool zip64LocatorOnly = false;  // the locator, and no Zip64 end record where it points
  Bytes zip64Extensible;            // data after the Zip64 end record's fixed part
  std::optional<uint64_t> zip64RecordOffset;  // overrides the locator's offset

  // The archive's bytes; *positions gets each entry's local header offset in
  // the file (what the plug-in should report), when given.
  Bytes Build(std::vector<uint32_t>* positions = nullptr) const;
  // The same, reporting where every record went.
  Bytes Build(Layout* layout) const;
};

}  // namespace ziptest

#endif
