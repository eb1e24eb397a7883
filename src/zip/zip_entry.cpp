#include "zip/zip_entry.h"

#include <windows.h>

#include "zip/utf8.h"
#include "zip/crc32.h"

namespace {

// Takes the next 8-byte value of a Zip64 extra field into *value; false
// when the field holds no more.
bool TakeZip64Value(zip::ByteCursor& field, uint64_t* value) {
  if (field.Remaining() < 8) return false;
  *value = field.Uint64();
  return true;
}

// The central header's Zip64 extra field holds, in this order, only the
// values whose 32-bit fields hold the marker. True when the offset came from
// it.
bool ApplyCentralZip64(const uint8_t* extra, size_t extraLength, zip::EntryFields* fields,
                       uint64_t* offset) {
  bool sizeMarked = fields->uncompressedSize == zip::kZip64Marker;
  bool compressedMarked = fields->compressedSize == zip::kZip64Marker;
  bool offsetMarked = *offset == zip::kZip64Marker;
  if (!sizeMarked && !compressedMarked && !offsetMarked) return false;
  size_t size = 0;
  const uint8_t* data = zip::FindExtraField(extra, extraLength, zip::kExtraZip64, &size);
  if (data == nullptr) return false;
  zip::ByteCursor field(data, size);
  if (sizeMarked) TakeZip64Value(field, &fields->uncompressedSize);
  if (compressedMarked) TakeZip64Value(field, &fields->compressedSize);
  return offsetMarked && TakeZip64Value(field, offset);
}

// The local header's Zip64 extra field holds both sizes when either is marked.
void ApplyLocalZip64(const uint8_t* extra, size_t extraLength, zip::EntryFields* fields) {
  if (fields->uncompressedSize != zip::kZip64Marker &&
      fields->compressedSize != zip::kZip64Marker) {
    return;
  }
  size_t size = 0;
  const uint8_t* data = zip::FindExtraField(extra, extraLength, zip::kExtraZip64, &size);
  if (data == nullptr) return;
  zip::ByteCursor field(data, size);
  uint64_t uncompressed = fields->uncompressedSize;
  uint64_t compressed = fields->compressedSize;
  TakeZip64Value(field, &uncompressed);
  TakeZip64Value(field, &compressed);
  if (fields->uncompressedSize == zip::kZip64Marker) fields->uncompressedSize = uncompressed;
  if (fields->compressedSize == zip::kZip64Marker) fields->compressedSize = compressed;
}

// The encoding of a name that says nothing of it, as the policy reads it.
void DecideUnflagged(EntryName* name, uint16_t host, const NamePolicy& policy) {
  name->encoding = NameEncoding::CodePage;
  name->codePage = 0;
  // ASCII reads the same every way: such names never pay for a check.
  if (!HasNonAscii(name->bytes, name->length)) return;
  switch (policy.unflagged) {
    case UnflaggedNames::Automatic:
      if ((host == zip::kHostUnix || host == zip::kHostOsX) &&
          IsValidUtf8(name->bytes, name->length)) {
        name->encoding = NameEncoding::Utf8ByHost;
      }
      return;
    case UnflaggedNames::Ansi:
      name->encoding = NameEncoding::Ansi;
      return;
    case UnflaggedNames::Oem:
      name->encoding = NameEncoding::ChosenCodePage;
      name->codePage = CP_OEMCP;
      return;
    case UnflaggedNames::Utf8:
      if (IsValidUtf8(name->bytes, name->length)) name->encoding = NameEncoding::Utf8ByPolicy;
      return;
    case UnflaggedNames::CodePage:
      name->encoding = NameEncoding::ChosenCodePage;
      name->codePage = policy.codePage;
      return;
  }
}

// The UTF-8 of a Unicode Path extra field, when it was written for these
// very name bytes (its CRC-32 matches them) and holds valid UTF-8.
bool UnicodePathOf(const uint8_t* name, size_t nameLength, const uint8_t* extra,
                   size_t extraLength, EntryName* result) {
  if (extraLength == 0) return false;
  size_t size = 0;
  const uint8_t* data = zip::FindExtraField(extra, extraLength, zip::kExtraUnicodePath, &size);
  if (data == nullptr || size < 5) return false;
  zip::ByteCursor field(data, size);
  if (field.Uint8() != zip::kUnicodePathVersion) return false;
  if (field.Uint32() != Crc32(name, nameLength)) return false;
  size_t utf8Length = field.Remaining();
  const uint8_t* utf8 = field.Take(utf8Length);
  if (!IsValidUtf8(utf8, utf8Length)) return false;
  result->bytes = utf8;
  result->length = utf8Length;
  result->encoding = NameEncoding::UnicodePath;
  return true;
}

// The one decision of a name's encoding: flag bit 11 first, then a matching
// Unicode Path field, then the policy for names that say nothing.
EntryName NameOf(uint16_t flags, const uint8_t* name, size_t nameLength, const uint8_t* extra,
                 size_t extraLength, uint16_t host, const NamePolicy& policy) {
  EntryName result;
  result.bytes = name;
  result.length = nameLength;
  if ((flags & zip::kFlagUtf8Name) != 0) {
    result.encoding = NameEncoding::Utf8Flagged;
    return result;
  }
  if (UnicodePathOf(name, nameLength, extra, extraLength, &result)) return result;
  DecideUnflagged(&result, host, policy);
  return result;
}

}  // namespace

ZipEntry EntryOfCentralHeader(const CentralRecord& record, const CentralDirectory& directory,
                              const NamePolicy& policy) {
  const zip::CentralHeader& header = record.header;
  ZipEntry entry;
  entry.flags = header.flags;
  entry.fields = header.entry;
  uint64_t offset = header.localHeaderOffset;
  bool fromZip64Field = ApplyCentralZip64(record.extra, header.extraLength, &entry.fields, &offset);
  EntryPosition position = directory.Position(offset, fromZip64Field);
  entry.position = position.value;
  entry.positioned = position.known;
  entry.name = NameOf(header.flags, record.name, header.nameLength, record.extra,
                      header.extraLength, HostOf(header), policy);
  return entry;
}

ZipEntry EntryOfLocalHeader(const zip::LocalHeader& header, uint64_t position, const uint8_t* name,
                            const uint8_t* extra, const NamePolicy& policy) {
  ZipEntry entry;
  entry.position = position;
  entry.flags = header.flags;
  entry.fields = header.entry;
  ApplyLocalZip64(extra, header.extraLength, &entry.fields);
  entry.name = NameOf(header.flags, name, header.nameLength, extra, header.extraLength,
                      kHostUnknown, policy);
  return entry;
}

bool NameTurnsOnHost(const EntryName& name, const NamePolicy& policy) {
  // Only the automatic reading asks which system wrote the name.
  return policy.unflagged == UnflaggedNames::Automatic &&
         name.encoding == NameEncoding::CodePage && HasNonAscii(name.bytes, name.length);
}

bool NameTurnsOnPolicy(const EntryName& name) {
  bool unflagged =
      name.encoding == NameEncoding::CodePage || name.encoding == NameEncoding::Utf8ByHost;
  return unflagged && HasNonAscii(name.bytes, name.length);
}

void DecideNameByPolicy(EntryName* name, const NamePolicy& policy) {
  if (!NameTurnsOnPolicy(*name)) return;
  DecideUnflagged(name, kHostUnknown, policy);
}

void DecideNameByHost(EntryName* name, uint16_t host, const NamePolicy& policy) {
  if (name->encoding != NameEncoding::CodePage) return;
  DecideUnflagged(name, host, policy);
}
