#include "zip/local_entry.h"

#include <cstring>

#include "zip/directory_reader.h"
#include "zip/lookup_cache.h"

namespace {

Outcome ReadLocalHeader(ArchiveFile& file, uint64_t position, const NamePolicy& policy,
                        LocalEntry* local) {
  uint8_t* bytes = local->first;
  if (!file.MoveTo(position)) return Outcome::NoLocalHeader;  // no file reaches that far
  // A file is read ahead, to save a second read for most headers. An image
  // costs nothing to read twice, and its host may say it is longer than it
  // is, so it is read no further than the header reaches.
  DWORD firstRead = file.IsImage() ? zip::kLocalHeaderSize : kLocalHeaderFirstRead;
  DWORD got = file.Read(bytes, firstRead);
  if (got < zip::kLocalHeaderSize || !zip::HasSignature(bytes, zip::kLocalHeaderSignature)) {
    return Outcome::NoLocalHeader;
  }
  zip::LocalHeader header = zip::ParseLocalHeaderBody(bytes + zip::kSignatureSize);
  size_t whole = zip::kLocalHeaderSize + header.nameLength + header.extraLength;
  if (whole > kLocalHeaderFirstRead) {
    if (!local->longer.Allocate(whole)) return Outcome::NoMemory;
    bytes = local->longer.Data();
    std::memcpy(bytes, local->first, got);
  }
  if (got == firstRead && whole > got) {
    got += file.Read(bytes + got, static_cast<DWORD>(whole - got));
  }
  if (got < whole) std::memset(bytes + got, 0, whole - got);
  const uint8_t* name = bytes + zip::kLocalHeaderSize;
  local->entry = EntryOfLocalHeader(header, position, name, name + header.nameLength, policy);
  local->dataStart = position + whole;
  return Outcome::Ok;
}

}  // namespace

CentralSizes LookUpCentralSizes(ArchiveFile& file, uint64_t position, CentralFacts* facts) {
  CentralDirectory directory;
  if (LocateCentralDirectory(file, &directory) == DirectorySearch::NoEndRecord) {
    return CentralSizes::NoEndRecord;
  }
  return LookUpCentralSizesCached(file, directory, position, facts);
}

Outcome ReadLocalEntry(ArchiveFile& file, uint64_t position, const NamePolicy* policy,
                       LocalEntry* local) {
  NamePolicy unused;
  Outcome outcome = ReadLocalHeader(file, position, policy != nullptr ? *policy : unused, local);
  if (outcome != Outcome::Ok) return outcome;
  ZipEntry& entry = local->entry;
  // Streaming writers put zeros here and the real values after the data; the
  // central directory has them, and the host system that wrote the name.
  // Other entries never pay for the lookup.
  bool streamed = (entry.flags & zip::kFlagDataDescriptor) != 0;
  bool needsHost = policy != nullptr && NameTurnsOnHost(entry.name, *policy);
  if (!streamed && !needsHost) return Outcome::Ok;
  // With no central header to take them from (an image handed over from its
  // entry on has no directory behind it), the local header's own values
  // stand: the entry is read as it describes itself, and its name as one
  // from no known host.
  uint16_t host = kHostUnknown;
  CentralFacts facts;
  CentralSizes found =
      file.IsImage() ? CentralSizes::NoHeader : LookUpCentralSizes(file, position, &facts);
  switch (found) {
    case CentralSizes::Found:
      if (streamed) {
        entry.fields.crc32 = facts.crc32;
        entry.fields.compressedSize = facts.compressedSize;
        entry.fields.uncompressedSize = facts.uncompressedSize;
      }
      host = facts.host;
      break;
    case CentralSizes::NoHeader:
    case CentralSizes::NoEndRecord:
      break;
    case CentralSizes::NoMemory:
      return Outcome::NoMemory;
  }
  if (needsHost) DecideNameByHost(&entry.name, host, *policy);
  return Outcome::Ok;
}
