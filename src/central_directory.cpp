#include "central_directory.h"

#include "spi_api.h"
#include "work_buffer.h"

namespace {

// The backward search reads windows of 1024 bytes. The first ends 18 bytes
// before the end of the file, so that it holds the signature of an end record
// without comment in its last 4 bytes; each next one ends 4 bytes inside the
// one before, so that no signature is lost across a boundary. A window that
// would begin before the file begins at its start and is the last. 65
// windows reach an end record with the longest comment the format allows.
constexpr DWORD kWindowSize = 1024;
constexpr DWORD kWindowOverlap = zip::kSignatureSize;
constexpr DWORD kFirstWindowEndFromFileEnd = zip::kEndRecordBodySize;
constexpr int kMaxWindows = 65;

// Offset of the first end-record signature in window[0..size), or -1.
long FirstSignatureIn(const uint8_t* window, DWORD size) {
  for (DWORD k = 0; k + zip::kSignatureSize <= size; ++k) {
    if (window[k] == 0x50 && zip::HasSignature(window + k, zip::kEndRecordSignature)) {
      return static_cast<long>(k);
    }
  }
  return -1;
}

// Searches the tail of a file of `fileSize` bytes (at least an end record's
// size) window by window from its end; the first window that holds the
// signature decides, and within it the occurrence nearest its start.
bool SearchEndRecordBackwards(ArchiveFile& file, DWORD fileSize) {
  uint8_t window[kWindowSize];
  DWORD end = fileSize - kFirstWindowEndFromFileEnd;
  for (int n = 0; n < kMaxWindows; ++n) {
    bool last = end <= kWindowSize;
    DWORD start = last ? 0 : end - kWindowSize;
    file.MoveTo(start);
    DWORD got = file.Read(window, end - start);
    long k = FirstSignatureIn(window, got);
    if (k >= 0) {
      file.MoveTo(start + static_cast<DWORD>(k) + zip::kSignatureSize);
      return true;
    }
    if (last || got < end - start) return false;  // the file's start, or it shrank
    end = start + kWindowOverlap;
  }
  return false;
}

}  // namespace

bool LocateEndRecord(ArchiveFile& file) {
  // Without an archive comment the end record is the file's last 22 bytes.
  DWORD recordStart = file.Move(-static_cast<LONG>(zip::kEndRecordSize), FILE_END);
  uint8_t signature[zip::kSignatureSize];
  if (file.Read(signature, sizeof signature) < sizeof signature) return false;
  if (zip::HasSignature(signature, zip::kEndRecordSignature)) return true;
  // A file shorter than an end record was read from its start (the move was
  // refused); only its first four bytes count.
  if (recordStart == INVALID_SET_FILE_POINTER) return false;
  return SearchEndRecordBackwards(file, recordStart + zip::kEndRecordSize);
}

bool LocateCentralDirectory(ArchiveFile& file, CentralDirectory* directory) {
  if (!LocateEndRecord(file)) return false;
  uint8_t body[zip::kEndRecordBodySize];
  file.ReadZeroFilled(body, sizeof body);
  zip::EndRecord end = zip::ParseEndRecordBody(body);
  // Back over the directory and the end record, in 32-bit arithmetic as the
  // sizes are recorded. A move before the start of the file is refused: the
  // file then stays after the end record, and the refusal's report stands as
  // the directory's start in the shift.
  LONG back = static_cast<LONG>(0u - (end.directorySize + static_cast<uint32_t>(zip::kEndRecordSize)));
  DWORD start = file.Move(back, FILE_CURRENT);
  directory->ArchiveShift = static_cast<int32_t>(start - end.directoryOffset);
  directory->RecordedSize = end.directorySize;
  return true;
}

namespace {

// Scans a copy of the directory, from the file's position to its end, for the
// header at `position`.
int FindCentralSizes(ArchiveFile& file, const CentralDirectory& directory, uint32_t position,
                     zip::EntryFields* fields) {
  WorkBuffer copy;
  if (!copy.Allocate(file.BytesToEnd())) return SpiNoMemory;
  MemorySource source(copy.Data(), file.Read(copy.Data(), static_cast<DWORD>(copy.Size())));
  WalkCentralDirectory(source, [&](const zip::CentralHeader& header) {
    source.Skip(header.nameLength);
    if (directory.Position(header) != position) return true;
    fields->crc32 = header.entry.crc32;
    fields->compressedSize = header.entry.compressedSize;
    fields->uncompressedSize = header.entry.uncompressedSize;
    return false;
  });
  return SpiOk;
}

}  // namespace

int LookUpCentralSizes(ArchiveFile& file, uint32_t position, zip::EntryFields* fields) {
  DWORD resume = file.Position();
  CentralDirectory directory;
  int result = SpiOk;
  if (LocateCentralDirectory(file, &directory)) {
    result = FindCentralSizes(file, directory, position, fields);
  }
  file.MoveTo(resume);
  return result;
}
