// The three ZIP records the plug-in reads, as it reads them: each is a 4-byte
// signature read on its own, then a fixed body read in one piece (the sizes
// below), then variable-length fields. Everything else of the format (Zip64,
// data descriptors, encryption headers, extra-field contents) is not read.
#ifndef TOLVA_ZIP_FORMAT_H
#define TOLVA_ZIP_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zip {

constexpr size_t kSignatureSize = 4;
constexpr uint8_t kLocalHeaderSignature[kSignatureSize] = {0x50, 0x4B, 0x03, 0x04};
constexpr uint8_t kCentralHeaderSignature[kSignatureSize] = {0x50, 0x4B, 0x01, 0x02};
constexpr uint8_t kEndRecordSignature[kSignatureSize] = {0x50, 0x4B, 0x05, 0x06};

// Fixed sizes of the bodies that follow each signature.
constexpr size_t kLocalHeaderBodySize = 26;    // local header offsets 4-29
constexpr size_t kCentralHeaderBodySize = 42;  // central header offsets 4-45
constexpr size_t kEndRecordBodySize = 18;      // end record offsets 4-21
constexpr size_t kEndRecordSize = kSignatureSize + kEndRecordBodySize;
constexpr size_t kLocalHeaderSize = kSignatureSize + kLocalHeaderBodySize;
constexpr size_t kCentralHeaderSize = kSignatureSize + kCentralHeaderBodySize;
constexpr uint32_t kMaxCommentSize = 0xFFFF;

constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
// General purpose flag bit 3: CRC-32 and sizes follow the data, and the local
// header holds zeros in their place.
constexpr uint16_t kFlagDataDescriptor = 0x0008;

inline bool HasSignature(const uint8_t* bytes, const uint8_t (&signature)[kSignatureSize]) {
  return std::memcmp(bytes, signature, kSignatureSize) == 0;
}

// A bounds-checked little-endian reader over bytes already in memory. A read
// past the end yields zeros and marks the cursor as overrun, so a parser never
// touches memory outside what it was given.
class ByteCursor {
 public:
  ByteCursor(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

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
// carry them alike.
struct EntryFields {
  uint16_t method = 0;
  uint16_t dosTime = 0;
  uint16_t dosDate = 0;
  uint32_t crc32 = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
};

struct LocalHeader {
  uint16_t flags = 0;
  EntryFields entry;
  uint16_t nameLength = 0;
  uint16_t extraLength = 0;
};

struct CentralHeader {
  EntryFields entry;
  uint16_t nameLength = 0;
  uint16_t extraLength = 0;
  uint16_t commentLength = 0;
  uint32_t localHeaderOffset = 0;  // as recorded, before the archive shift
};

struct EndRecord {
  uint32_t directorySize = 0;
  uint32_t directoryOffset = 0;  // as recorded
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

inline LocalHeader ParseLocalHeaderBody(const uint8_t (&body)[kLocalHeaderBodySize]) {
  ByteCursor c(body, sizeof body);
  LocalHeader h;
  c.Skip(2);  // version needed to extract
  h.flags = c.Uint16();
  h.entry = ParseEntryFields(c);
  h.nameLength = c.Uint16();
  h.extraLength = c.Uint16();
  return h;
}

inline CentralHeader ParseCentralHeaderBody(const uint8_t (&body)[kCentralHeaderBodySize]) {
  ByteCursor c(body, sizeof body);
  CentralHeader h;
  c.Skip(2 + 2 + 2);  // version made by, version needed, general purpose flags
  h.entry = ParseEntryFields(c);
  h.nameLength = c.Uint16();
  h.extraLength = c.Uint16();
  h.commentLength = c.Uint16();
  c.Skip(2 + 2 + 4);  // disk number start, internal and external attributes
  h.localHeaderOffset = c.Uint32();
  return h;
}

inline EndRecord ParseEndRecordBody(const uint8_t (&body)[kEndRecordBodySize]) {
  ByteCursor c(body, sizeof body);
  EndRecord r;
  c.Skip(2 + 2 + 2 + 2);  // disk numbers and entry counts: the walk needs none of them
  r.directorySize = c.Uint32();
  r.directoryOffset = c.Uint32();
  return r;
}

}  // namespace zip

#endif
