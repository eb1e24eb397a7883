// One archive entry as the core reads it, before any host record is filled:
// where its local header is, its fields with the Zip64 values in place, and
// its name as bytes with their encoding. Built from a central header (the
// listing, lookups) or from a local header (GetFileInfo, GetFile).
#ifndef TOLVA_ZIP_ZIP_ENTRY_H
#define TOLVA_ZIP_ZIP_ENTRY_H

#include <cstddef>
#include <cstdint>

#include "zip/directory_reader.h"
#include "zip/zip_format.h"

// Which encoding a name has. Decided in one place (NameOf in zip_entry.cpp)
// for every header a name is read from.
enum class NameEncoding : uint8_t {
  CodePage,     // bytes of the reader's code page, as the format's classic names are
  Ansi,         // unflagged, beyond ASCII, read from the ANSI code page as the policy asks
  ChosenCodePage,  // unflagged, beyond ASCII, read from EntryName::codePage as the policy asks
  Utf8Flagged,  // flag bit 11 says UTF-8 (the bytes may still not be UTF-8)
  UnicodePath,  // the valid UTF-8 of a Unicode Path extra field written for these name bytes
  Utf8ByHost,   // unflagged, from a Unix or OS X host, valid UTF-8 beyond ASCII
  Utf8ByPolicy,  // unflagged, valid UTF-8 beyond ASCII, read as UTF-8 as the policy asks
};

inline bool IsUtf8(NameEncoding encoding) {
  switch (encoding) {
    case NameEncoding::CodePage:
    case NameEncoding::Ansi:
    case NameEncoding::ChosenCodePage:
      return false;
    case NameEncoding::Utf8Flagged:
    case NameEncoding::UnicodePath:
    case NameEncoding::Utf8ByHost:
    case NameEncoding::Utf8ByPolicy:
      return true;
  }
  return false;
}

// How names are read that say nothing of their encoding (no flag bit 11, no
// matching Unicode Path field). A value, so that a setting can choose.
// Names of ASCII alone read the same every way and stay CodePage.
enum class UnflaggedNames : uint8_t {
  // UTF-8 when a Unix or OS X host wrote them as valid UTF-8 holding more
  // than ASCII (such systems' file names are UTF-8), else the code page.
  Automatic,
  Ansi,      // the system's ANSI code page: the classic records keep the bytes
  Oem,       // the system's OEM code page
  Utf8,      // UTF-8 whatever the host, where they are valid UTF-8 (else the code page)
  CodePage,  // the code page NamePolicy::codePage
};

struct NamePolicy {
  UnflaggedNames unflagged = UnflaggedNames::Automatic;
  uint16_t codePage = 0;  // for UnflaggedNames::CodePage: a code page the system has
};

// The host system of "version made by" (its high byte), and the value for a
// header that records none (a local header whose central header is unknown).
constexpr uint16_t kHostUnknown = 0x100;
inline uint16_t HostOf(const zip::CentralHeader& header) { return header.versionMadeBy >> 8; }

struct EntryName {
  const uint8_t* bytes = nullptr;
  size_t length = 0;
  NameEncoding encoding = NameEncoding::CodePage;
  uint16_t codePage = 0;  // for ChosenCodePage: CP_OEMCP, or the code page's number
};

struct ZipEntry {
  uint64_t position = 0;  // absolute offset of the local header
  // False for a central header whose offset and the archive's shift name no
  // position in a file: no record points at it and no lookup finds it.
  bool positioned = true;
  uint16_t flags = 0;
  zip::EntryFields fields;
  EntryName name;  // points into the header's bytes: valid as long as they are
};

// The entry of a central header: position after the archive shift
// (CentralDirectory::Position), sizes and offset from the Zip64 extra field
// where the header holds the marker, and the name with its encoding.
ZipEntry EntryOfCentralHeader(const CentralRecord& record, const CentralDirectory& directory,
                              const NamePolicy& policy);

// The entry of a local header at `position`, whose name and extra field are
// at `name` and `extra`: in a local header both sizes stand in the Zip64
// extra field when either holds the marker. A local header records no host
// system: when NameTurnsOnHost says the name's encoding depends on one, the
// caller finds the central header's and calls DecideNameByHost.
ZipEntry EntryOfLocalHeader(const zip::LocalHeader& header, uint64_t position, const uint8_t* name,
                            const uint8_t* extra, const NamePolicy& policy);

// Whether `name`, decided without a host system, would be read otherwise
// with one: an unflagged name beyond ASCII, under a policy that asks.
bool NameTurnsOnHost(const EntryName& name, const NamePolicy& policy);

// Decides such a name again with the host system of its central header
// (kHostUnknown when there is none).
void DecideNameByHost(EntryName* name, uint16_t host, const NamePolicy& policy);

// Whether another policy could read `name`, decided under the automatic
// one, otherwise: it says nothing of its encoding and holds more than ASCII.
bool NameTurnsOnPolicy(const EntryName& name);

// Decides such a name again under `policy`, which is not the automatic one
// (and so asks no host system).
void DecideNameByPolicy(EntryName* name, const NamePolicy& policy);

#endif
