// What the host reads of a ZIP archive itself, to say in the user's terms
// why the plug-in failed or what it could not say: whether the file has an
// end record at all, and an entry's local header (its flags and its name's
// real length), through the plug-in's own description of the records. The
// plug-in stays the only reader of the entries' data.
#ifndef SPIHOST_ZIP_PROBE_H
#define SPIHOST_ZIP_PROBE_H

#include <windows.h>

#include <cstdint>
#include <string>

#include "zip/zip_format.h"

// Whether the file holds an end-of-central-directory signature where a
// reader looks for one: in its last 22 + 65,535 bytes.
bool HasEndRecord(const std::wstring& path);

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
