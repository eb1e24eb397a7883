#include "zip/local_entry.h"

#include "zip/directory_reader.h"
#include "zip/lookup_cache.h"

#include <cstring>

namespace {

Outcome ReadLocalHeader(ArchiveFile& file, uint64_t position, LocalEntry* local) {
  uint8_t* bytes = local->first;
  if (!file.MoveTo(position)) return Outcome::NoLocalHeader;  // no file reaches that far
  DWORD got = file.Read(bytes, kLocalHeaderFirstRead);
  if (got < zip::kLocalHeaderSize || !zip::HasSignature(bytes, zip::kLocalHeaderSignature)) {
    return Outcome::NoLocalHeader;
  }
  zip::LocalHeader header = zip::ParseLocalHeaderBody(bytes + zip::kSignatureSize);
  size_t whole = zip::kLocalHeaderSize + header.nameLength + header.extraLength;
  if (whole > kLocalHeaderFirstRead) {
    if (!local->longer.Allocate(whole)) return Outcome::NoMemory;
    bytes = local->longer.Data();
    std::memcpy(bytes, local->first, got);
    if (got == kLocalHeaderFirstRead) {
      got += file.Read(bytes + got, static_cast<DWORD>(whole - got));
    }
  }
  if (got < whole) std::memset(bytes + got, 0, whole - got);
  const uint8_t* name = bytes + zip::kLocalHeaderSize;
  local->entry = EntryOfLocalHeader(header, position, name, name + header.nameLength);
  local->dataStart = position + whole;
  return Outcome::Ok;
}

}  // namespace

CentralSizes LookUpCentralSizes(ArchiveFile& file, uint64_t position, zip::EntryFields* fields) {
  CentralDirectory directory;
  if (LocateCentralDirectory(file, &directory) == DirectorySearch::NoEndRecord) {
    return CentralSizes::NoEndRecord;
  }
  return LookUpCentralSizesCached(file, directory, position, fields);
}

Outcome ReadLocalEntry(ArchiveFile& file, uint64_t position, LocalEntry* local) {
  Outcome outcome = ReadLocalHeader(file, position, local);
  if (outcome != Outcome::Ok) return outcome;
  // Streaming writers put zeros here and the real values after the data; the
  // central directory has them. Other entries never pay for the lookup.
  if ((local->entry.flags & zip::kFlagDataDescriptor) == 0) return Outcome::Ok;
  switch (LookUpCentralSizes(file, position, &local->entry.fields)) {
    case CentralSizes::Found:
      return Outcome::Ok;
    case CentralSizes::NoHeader:
    case CentralSizes::NoEndRecord:
      // With no central header to take them from, the local header's own
      // values stand: the entry is read as it describes itself.
      return Outcome::Ok;
    case CentralSizes::NoMemory:
      return Outcome::NoMemory;
  }
  return Outcome::NoMemory;
}
