#include "local_entry.h"

#include "central_directory.h"
#include "spi_api.h"

namespace {

bool ReadLocalHeader(ArchiveFile& file, LONG offset, zip::LocalHeader* header) {
  file.Move(offset, FILE_BEGIN);
  uint8_t signature[zip::kSignatureSize];
  if (file.Read(signature, sizeof signature) < sizeof signature ||
      !zip::HasSignature(signature, zip::kLocalHeaderSignature)) {
    return false;
  }
  uint8_t body[zip::kLocalHeaderBodySize];
  if (file.Read(body, sizeof body) < sizeof body) return false;
  *header = zip::ParseLocalHeaderBody(body);
  return true;
}

}  // namespace

int OpenLocalEntry(LPCSTR archive, LONG offset, ArchiveFile* file, zip::LocalHeader* header) {
  if (!file->Open(archive)) return SpiReadError;
  if (!ReadLocalHeader(*file, offset, header)) return SpiCorrupt;
  // Streaming writers put zeros here and the real values after the data; the
  // central directory has them. Other entries never pay for the lookup.
  if ((header->flags & zip::kFlagDataDescriptor) == 0) return SpiOk;
  return LookUpCentralSizes(*file, static_cast<uint32_t>(offset), &header->entry);
}
