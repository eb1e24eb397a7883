#include "zip/local_entry.h"

#include "zip/directory_reader.h"
#include "zip/lookup_cache.h"

#include <cstring>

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
  if (file.IsImage()) {
    // An image handed over from its entry on has no directory behind it.
    if (needsHost) DecideNameByHost(&entry.name, kHostUnknown, *policy);
    return Outcome::Ok;
  }
  CentralFacts facts;
  switch (LookUpCentralSizes(file, position, &facts)) {
    case CentralSizes::Found:
      if (streamed) {
        entry.fields.crc32 = facts.crc32;
        entry.fields.compressedSize = facts.compressedSize;
        entry.fields.uncompressedSize = facts.uncompressedSize;
      }
      if (needsHost) DecideNameByHost(&entry.name, facts.host, *policy);
      return Outcome::Ok;
    case CentralSizes::NoHeader:
    case CentralSizes::NoEndRecord:
      // With no central header to take them from, the local header's own
      // values stand: the entry is read as it describes itself, and its name
      // as one from no known host.
      if (needsHost) DecideNameByHost(&entry.name, kHostUnknown, *policy);
      return Outcome::Ok;
    case CentralSizes::NoMemory:
      return Outcome::NoMemory;
  }
  return Outcome::NoMemory;
}
