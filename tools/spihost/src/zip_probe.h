// What the host reads of a ZIP archive itself, to say in the user's terms
// why the plug-in failed or what it could not say: the end records (found at
// all, split, their counts, the comment), and an entry's local header (its
// flags and its name's real length), through the plug-in's own description
// of the records. The plug-in stays the only reader of the entries' data.
#ifndef SPIHOST_ZIP_PROBE_H
#define SPIHOST_ZIP_PROBE_H

#include <windows.h>

#include <cstdint>
#include <string>

#include "zip/zip_format.h"

// What the archive's end record (and the Zip64 end record its locator
// names) say of the whole archive.
struct ArchiveFacts {
  bool found = false;     // an end record in the last 22 + 65,535 bytes
  bool zip64 = false;     // a Zip64 end record behind a locator
  bool split = false;     // a part of a split set: a disk number or count per part
  uint32_t part = 0;      // this part's number, 0 for the first
  uint64_t entries = 0;   // the directory's entry count
  uint64_t directorySize = 0;
  uint64_t bytesBefore = 0;  // the bytes before the (Zip64) end record
  std::string comment;    // the archive comment's bytes
};

// The end record nearest the end of the file whose comment ends where the
// file does (else the last one found there).
ArchiveFacts ReadArchiveFacts(const std::wstring& path);

// The fields of a local file header that the host uses.
struct LocalHeader {
  bool found = false;  // a local header signature stands at the position
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t nameLength = 0;
  std::string name;  // its bytes
  bool Encrypted() const { return (flags & zip::kFlagEncrypted) != 0; }
  // Bit 11: the writer marks the name as UTF-8.
  bool Utf8Name() const { return (flags & zip::kFlagUtf8Name) != 0; }
};

// The archive, open for reading the local headers of its entries; when it
// cannot be opened every header reads as not found.
class ZipProbe {
 public:
  explicit ZipProbe(const std::wstring& path);
  ~ZipProbe();
  ZipProbe(const ZipProbe&) = delete;
  ZipProbe& operator=(const ZipProbe&) = delete;
  LocalHeader HeaderAt(uint64_t position) const;

 private:
  HANDLE file_;
};

#endif
