// One archive entry as the core reads it, before any host record is filled:
// where its local header is, its fields with the Zip64 values in place, and
// its name as bytes with their encoding. Built from a central header (the
// listing, lookups) or from a local header (GetFileInfo, GetFile).
#ifndef TOLVA_ZIP_ENTRY_H
#define TOLVA_ZIP_ENTRY_H

#include <cstddef>
#include <cstdint>

#include "zip/directory_reader.h"
#include "zip/zip_format.h"

enum class NameEncoding : uint8_t {
  CodePage,  // bytes of the reader's code page, as the format's classic names are
  Utf8,      // flagged UTF-8 (bit 11), or taken from a Unicode Path extra field
};

struct EntryName {
  const uint8_t* bytes = nullptr;
  size_t length = 0;
  NameEncoding encoding = NameEncoding::CodePage;
};

struct ZipEntry {
  uint64_t position = 0;  // absolute offset of the local header
  uint16_t flags = 0;
  zip::EntryFields fields;
  EntryName name;  // points into the header's bytes: valid as long as they are
};

// The entry of a central header: position after the archive shift, sizes
// and offset from the Zip64 extra field where the header holds the marker,
// and the name with its encoding.
ZipEntry EntryOfCentralHeader(const CentralRecord& record, const CentralDirectory& directory);

// The entry of a local header at `position`, whose name and extra field are
// at `name` and `extra`: in a local header both sizes stand in the Zip64
// extra field when either holds the marker.
ZipEntry EntryOfLocalHeader(const zip::LocalHeader& header, uint64_t position, const uint8_t* name,
                    const uint8_t* extra);

#endif
