// The ZIP records the plug-in reads, written once: signatures, fixed sizes,
// field values with a meaning of their own, and parsers over a small
// bounds-checked little-endian cursor. The classic records (local header,
// central header, end record) come first; the Zip64 records and the extra
// fields that later writers add follow them.
#ifndef TOLVA_ZIP_ZIP_FORMAT_H
#define TOLVA_ZIP_ZIP_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zip {

constexpr size_t kSignatureSize = 4;
constexpr uint8_t kLocalHeaderSignature[kSignatureSize] = {0x50, 0x4B, 0x03, 0x04};
constexpr uint8_t kCentralHeaderSignature[kSignatureSize] = {0x50, 0x4B, 0x01, 0x02};
constexpr uint8_t kEndRecordSignature[kSignatureSize] = {0x50, 0x4B, 0x05, 0x06};
constexpr uint8_t kZip64EndRecordSignature[kSignatureSize] = {0x50, 0x4B, 0x06, 0x06};
constexpr uint8_t kZip64LocatorSignature[kSignatureSize] = {0x50, 0x4B, 0x06, 0x07};

// Fixed sizes of the bodies that follow each signature.
constexpr size_t kLocalHeaderBodySize = 26;    // local header offsets 4-29
constexpr size_t kCentralHeaderBodySize = 42;  // central header offsets 4-45
constexpr size_t kEndRecordBodySize = 18;      // end record offsets 4-21
constexpr size_t kEndRecordSize = kSignatureSize + kEndRecordBodySize;
constexpr size_t kLocalHeaderSize = kSignatureSize + kLocalHeaderBodySize;
constexpr size_t kCentralHeaderSize = kSignatureSize + kCentralHeaderBodySize;
constexpr uint32_t kMaxCommentSize = 0xFFFF;
// The Zip64 end record without its extensible data, and its locator, which
// stands right before the classic end record.
constexpr size_t kZip64EndRecordSize = 56;
constexpr size_t kZip64LocatorSize = 20;

constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kMethodAes = 99;  // WinZip's AES encryption around the real method

// General purpose flags.
constexpr uint16_t kFlagEncrypted = 0x0001;
// CRC-32 and sizes follow the data, and the local header holds zeros in their place.
constexpr uint16_t kFlagDataDescriptor = 0x0008;
// The name (and comment) are UTF-8.
constexpr uint16_t kFlagUtf8Name = 0x0800;

// The data descriptor after a streamed entry's data: an optional signature,
// the CRC-32, then both sizes in 4 bytes each, or 8 in a Zip64 entry.
constexpr uint8_t kDataDescriptorSignature[kSignatureSize] = {0x50, 0x4B, 0x07, 0x08};

// A 32-bit size or offset field holding this value has its real value in
// the Zip64 extra field.
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;

// Extra field ids.
constexpr uint16_t kExtraZip64 = 0x0001;
constexpr uint16_t kExtraUnicodePath = 0x7075;  // version 1, CRC-32 of the header's name, UTF-8
constexpr uint8_t kUnicodePathVersion = 1;

// The host systems of "version made by" (its high byte) whose names are the
// file system's bytes, UTF-8 on today's machines.
constexpr uint8_t kHostUnix = 3;
constexpr uint8_t kHostOsX = 19;

inline bool HasSignature(const uint8_t* bytes, const uint8_t (&signature)[kSignatureSize]) {
  return std::memcmp(bytes, signature, kSignatureSize) == 0;
}

// A bounds-checked little-endian reader over bytes already in memory. A read
// past the end yields zeros and marks the cursor as overrun, so a parser never
// touches memory outside what it was given.
class ByteCursor {
 public:
  ByteCursor(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

  uint8_t Uint8() {
    const uint8_t* p = Take(1);
    return p ? p[0] : 0;
  }
  uint16_t Uint16() {
    const uint8_t* p = Take(2);
    return p ? static_cast<uint16_t>(p[0] | p[1] << 8) : 0;
  }
  uint32_t Uint32() {
    const uint8_t* p = Take(4);
    return p ? (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24)
             : 0;
  }
  uint64_t Uint64() {
    uint64_t low = Uint32();
    return low | static_cast<uint64_t>(Uint32()) << 32;
  }
  void Skip(size_t n) { Take(n); }
  // Takes n bytes and returns where they start, or null past the end.
  const uint8_t* Take(size_t n) {
    if (overrun_ || n > size_ - offset_) {
      overrun_ = true;
      return nullptr;
    }
    const uint8_t* p = bytes_ + offset_;
    offset_ += n;
    return p;
  }
  size_t Remaining() const { return overrun_ ? 0 : size_ - offset_; }
  bool Overrun() const { return overrun_; }

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t offset_ = 0;
  bool overrun_ = false;
};

// The header fields an entry record is built from; local and central headers
// carry them alike. The sizes are 64 bits wide so that Zip64 values fit; the
// classic headers fill them from their 32-bit fields.
struct EntryFields {
  uint16_t method = 0;
  uint16_t dosTime = 0;
  uint16_t dosDate = 0;
  uint32_t crc32 = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
};

struct LocalHeader {
  uint16_t flags = 0;
  EntryFields entry;
  uint16_t nameLength = 0;
  uint16_t extraLength = 0;
};

struct CentralHeader {
  uint16_t versionMadeBy = 0;  // the host system in the high byte
  uint16_t flags = 0;
  EntryFields entry;
  uint16_t nameLength = 0;
  uint16_t extraLength = 0;
  uint16_t commentLength = 0;
  uint64_t localHeaderOffset = 0;  // as recorded, before the archive shift
};

struct EndRecord {
  uint16_t diskNumber = 0;       // this part's number in a split set
  uint16_t directoryDisk = 0;    // the part where the directory starts
  uint16_t entriesOnDisk = 0;
  uint16_t entries = 0;
  uint32_t directorySize = 0;
  uint32_t directoryOffset = 0;  // as recorded
  uint16_t commentLength = 0;
};

struct Zip64Locator {
  uint64_t endRecordOffset = 0;  // as recorded
};

struct Zip64EndRecord {
  uint32_t diskNumber = 0;
  uint32_t directoryDisk = 0;
  uint64_t entriesOnDisk = 0;
  uint64_t entries = 0;
  uint64_t directorySize = 0;
  uint64_t directoryOffset = 0;  // as recorded
};

inline EntryFields ParseEntryFields(ByteCursor& c) {
  EntryFields e;
  e.method = c.Uint16();
  e.dosTime = c.Uint16();
  e.dosDate = c.Uint16();
  e.crc32 = c.Uint32();
  e.compressedSize = c.Uint32();
  e.uncompressedSize = c.Uint32();
  return e;
}

inline LocalHeader ParseLocalHeaderBody(const uint8_t* body) {
  ByteCursor c(body, kLocalHeaderBodySize);
  LocalHeader h;
  c.Skip(2);  // version needed to extract
  h.flags = c.Uint16();
  h.entry = ParseEntryFields(c);
  h.nameLength = c.Uint16();
  h.extraLength = c.Uint16();
  return h;
}

inline CentralHeader ParseCentralHeaderBody(const uint8_t* body) {
  ByteCursor c(body, kCentralHeaderBodySize);
  CentralHeader h;
  h.versionMadeBy = c.Uint16();
  c.Skip(2);  // version needed
  h.flags = c.Uint16();
  h.entry = ParseEntryFields(c);
  h.nameLength = c.Uint16();
  h.extraLength = c.Uint16();
  h.commentLength = c.Uint16();
  c.Skip(2 + 2 + 4);  // disk number start, internal and external attributes
  h.localHeaderOffset = c.Uint32();
  return h;
}

inline EndRecord ParseEndRecordBody(const uint8_t* body) {
  ByteCursor c(body, kEndRecordBodySize);
  EndRecord r;
  r.diskNumber = c.Uint16();
  r.directoryDisk = c.Uint16();
  r.entriesOnDisk = c.Uint16();
  r.entries = c.Uint16();
  r.directorySize = c.Uint32();
  r.directoryOffset = c.Uint32();
  r.commentLength = c.Uint16();
  return r;
}

// A locator: its signature, then the disk of the Zip64 end record, its
// offset and the number of disks. False when the signature is not there.
inline bool ParseZip64Locator(const uint8_t* bytes, Zip64Locator* locator) {
  if (!HasSignature(bytes, kZip64LocatorSignature)) return false;
  ByteCursor c(bytes + kSignatureSize, kZip64LocatorSize - kSignatureSize);
  c.Skip(4);
  locator->endRecordOffset = c.Uint64();
  return true;
}

// A Zip64 end record of kZip64EndRecordSize bytes. False when the signature
// is not there.
inline bool ParseZip64EndRecord(const uint8_t* bytes, Zip64EndRecord* record) {
  if (!HasSignature(bytes, kZip64EndRecordSignature)) return false;
  ByteCursor c(bytes + kSignatureSize, kZip64EndRecordSize - kSignatureSize);
  c.Skip(8 + 2 + 2);  // record size, versions
  record->diskNumber = c.Uint32();
  record->directoryDisk = c.Uint32();
  record->entriesOnDisk = c.Uint64();
  record->entries = c.Uint64();
  record->directorySize = c.Uint64();
  record->directoryOffset = c.Uint64();
  return true;
}

// What the `size` bytes after a streamed entry's data say of the entry's
// sizes. Any of the descriptor's four forms (signature or none, narrow or
// wide sizes) that holds both sizes agrees. A signature followed by a whole
// descriptor that holds other sizes disagrees; anything else is no
// descriptor, and nothing to check against.
enum class DescriptorCheck { Agrees, Disagrees, Absent };

inline DescriptorCheck CheckDataDescriptor(const uint8_t* bytes, size_t size, uint64_t compressed,
                                           uint64_t uncompressed) {
  bool signature = size >= kSignatureSize && HasSignature(bytes, kDataDescriptorSignature);
  bool whole = false;
  for (size_t skip = 0; skip <= (signature ? kSignatureSize : 0); skip += kSignatureSize) {
    for (int width = 4; width <= 8; width += 4) {
      bool wide = width == 8;
      ByteCursor c(bytes, size);
      c.Skip(skip + 4);  // the signature, the CRC-32
      uint64_t c1 = wide ? c.Uint64() : c.Uint32();
      uint64_t c2 = wide ? c.Uint64() : c.Uint32();
      if (c.Overrun()) continue;
      if (c1 == compressed && c2 == uncompressed) return DescriptorCheck::Agrees;
      whole = whole || skip > 0;
    }
  }
  return whole ? DescriptorCheck::Disagrees : DescriptorCheck::Absent;
}

// Finds the extra field `id` in an extra area and returns its data, or null
// (with *size 0). A field whose recorded length runs past the area is not
// taken.
inline const uint8_t* FindExtraField(const uint8_t* extra, size_t extraLength, uint16_t id,
                                     size_t* size) {
  ByteCursor c(extra, extraLength);
  *size = 0;
  while (c.Remaining() >= 4) {
    uint16_t fieldId = c.Uint16();
    uint16_t fieldSize = c.Uint16();
    const uint8_t* data = c.Take(fieldSize);
    if (data == nullptr) return nullptr;
    if (fieldId == id) {
      *size = fieldSize;
      return data;
    }
  }
  return nullptr;
}

}  // namespace zip

#endif
