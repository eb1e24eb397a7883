#include "zip/end_record.h"

#include <cstring>

bool SameDirectory(const CentralDirectory& a, const CentralDirectory& b) {
  // A field added to CentralDirectory changes its size: it belongs here too.
  static_assert(sizeof(CentralDirectory) == 72, "every field of CentralDirectory is compared");
  return a.start == b.start && a.archiveShift == b.archiveShift && a.zip64 == b.zip64 &&
         a.recordedSize == b.recordedSize && a.endRecordPosition == b.endRecordPosition &&
         std::memcmp(a.endRecord, b.endRecord, sizeof a.endRecord) == 0 &&
         a.zip64RecordedOffset == b.zip64RecordedOffset;
}

namespace {

// The backward search reads windows of 1024 bytes. The first ends 18 bytes
// before the end of the file, so that it holds the signature of an end record
// without comment in its last 4 bytes; each next one ends 4 bytes inside the
// one before, so that no signature is lost across a boundary. A window that
// would begin before the file begins at its start and is the last. 65
// windows reach an end record with the longest comment the format allows.
constexpr uint64_t kWindowSize = 1024;
constexpr uint64_t kWindowOverlap = zip::kSignatureSize;
constexpr uint64_t kFirstWindowEndFromFileEnd = zip::kEndRecordBodySize;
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
// size) window by window from its end. The first window that holds the
// signature decides, and within it the occurrence nearest its start. That is
// the occurrence the interface's classic reading takes, so an archive whose
// comment holds a copy of the signature lists the same entries either way.
bool SearchEndRecordBackwards(ArchiveFile& file, uint64_t fileSize, uint64_t* found) {
  uint8_t window[kWindowSize];
  uint64_t end = fileSize - kFirstWindowEndFromFileEnd;
  for (int n = 0; n < kMaxWindows; ++n) {
    bool last = end <= kWindowSize;
    uint64_t start = last ? 0 : end - kWindowSize;
    DWORD wanted = static_cast<DWORD>(end - start);
    file.MoveTo(start);
    DWORD got = file.Read(window, wanted);
    long k = FirstSignatureIn(window, got);
    if (k >= 0) {
      *found = start + static_cast<uint64_t>(k);
      return true;
    }
    if (last || got < wanted) return false;  // the file's start, or it shrank
    end = start + kWindowOverlap;
  }
  return false;
}

// Finds the end record's signature and stores its position in *found.
bool LocateEndRecord(ArchiveFile& file, uint64_t* found) {
  // Without an archive comment the end record is the file's last 22 bytes. A
  // file shorter than that is read from its start; only its first four
  // bytes count.
  uint64_t size = file.Size();
  uint64_t recordStart = size >= zip::kEndRecordSize ? size - zip::kEndRecordSize : 0;
  file.MoveTo(recordStart);
  uint8_t signature[zip::kSignatureSize];
  if (file.Read(signature, sizeof signature) < sizeof signature) return false;
  *found = recordStart;
  if (zip::HasSignature(signature, zip::kEndRecordSignature)) return true;
  if (size < zip::kEndRecordSize) return false;
  return SearchEndRecordBackwards(file, size, found);
}

// The classic directory starts where a move back from the end of the end
// record's read lands: that read ends at the record's end, or at the file's
// end in a file shorter than the record. The move goes back over the
// recorded directory size and the record itself, in 32-bit arithmetic as the
// sizes are recorded. A move that would reach back before the start of the
// file is refused, and the walk starts where the read ended. The shift is
// then taken against 0xFFFFFFFF, what the system reports for a refused move,
// so that such an archive's entries keep the positions that the interface's
// classic reading gives them, which hosts hand back.
void PlaceClassicDirectory(uint64_t afterRecord, const zip::EndRecord& end,
                           CentralDirectory* directory) {
  int32_t back =
      static_cast<int32_t>(0u - (end.directorySize + static_cast<uint32_t>(zip::kEndRecordSize)));
  int64_t start = static_cast<int64_t>(afterRecord) + back;
  uint32_t reported = 0xFFFFFFFFu;
  if (start >= 0) {
    directory->start = static_cast<uint64_t>(start);
    reported = static_cast<uint32_t>(start);
  } else {
    directory->start = afterRecord;
  }
  directory->archiveShift = static_cast<int32_t>(reported - end.directoryOffset);
  directory->recordedSize = end.directorySize;
}


// What the look behind a Zip64 locator found.
enum class Zip64Search {
  Found,     // the Zip64 end record: *directory holds what it says
  NoRecord,  // no Zip64 end record where the locator's record would stand
};

// Reads a Zip64 end record at `position`. False when it is not there.
bool ReadZip64EndRecord(ArchiveFile& file, uint64_t position, zip::Zip64EndRecord* record) {
  uint8_t bytes[zip::kZip64EndRecordSize];
  if (!file.MoveTo(position) || file.Read(bytes, sizeof bytes) < sizeof bytes) return false;
  return zip::ParseZip64EndRecord(bytes, record);
}

// The Zip64 end record named by `locator`, which stands right before the end
// record at `endRecord`.
Zip64Search LocateZip64Directory(ArchiveFile& file, uint64_t endRecord,
                                 const zip::Zip64Locator& locator, CentralDirectory* directory) {
  uint64_t locatorAt = endRecord - zip::kZip64LocatorSize;
  // The record is looked for right before the locator first, where every
  // writer puts it. The locator's offset does not count a program stub that
  // the other offsets ignore, so it comes second: it finds a record that has
  // extensible data after it.
  zip::Zip64EndRecord record;
  uint64_t recordAt = locatorAt - zip::kZip64EndRecordSize;
  bool found = locatorAt >= zip::kZip64EndRecordSize && ReadZip64EndRecord(file, recordAt, &record);
  if (!found && locator.endRecordOffset < locatorAt) {
    recordAt = locator.endRecordOffset;
    found = ReadZip64EndRecord(file, recordAt, &record);
  }
  if (!found) return Zip64Search::NoRecord;
  directory->zip64 = true;
  directory->recordedSize = record.directorySize;
  directory->zip64RecordedOffset = record.directoryOffset;
  // The directory ends where the Zip64 end record begins. A directory that
  // claims to reach back before the start of the file is not there. The walk
  // then starts right after the end record, as it does for a classic
  // directory whose move back is refused.
  if (record.directorySize > recordAt) {
    directory->start = endRecord + zip::kEndRecordSize;
    directory->archiveShift = 0;
    return Zip64Search::Found;
  }
  directory->start = recordAt - record.directorySize;
  directory->archiveShift = static_cast<int64_t>(directory->start - record.directoryOffset);
  return Zip64Search::Found;
}

}  // namespace

DirectorySearch LocateCentralDirectory(ArchiveFile& file, CentralDirectory* directory) {
  uint64_t endRecord = 0;
  if (!LocateEndRecord(file, &endRecord)) return DirectorySearch::NoEndRecord;
  // One read takes the end record's body and the 20 bytes in front of it,
  // where a Zip64 locator stands when there is one.
  uint8_t bytes[zip::kZip64LocatorSize + zip::kEndRecordSize];
  uint64_t from = endRecord >= zip::kZip64LocatorSize ? endRecord - zip::kZip64LocatorSize : 0;
  size_t bodyAt = static_cast<size_t>(endRecord - from) + zip::kSignatureSize;
  file.MoveTo(from);
  DWORD got = file.ReadZeroFilled(bytes, static_cast<DWORD>(bodyAt + zip::kEndRecordBodySize));
  PlaceClassicDirectory(from + got, zip::ParseEndRecordBody(bytes + bodyAt), directory);
  directory->endRecordPosition = endRecord;
  std::memcpy(directory->endRecord, bytes + bodyAt - zip::kSignatureSize, zip::kEndRecordSize);
  // The classic path pays only the look at the locator's signature, in bytes
  // it has already read.
  zip::Zip64Locator locator;
  if (endRecord < zip::kZip64LocatorSize || !zip::ParseZip64Locator(bytes, &locator)) {
    return DirectorySearch::Classic;
  }
  switch (LocateZip64Directory(file, endRecord, locator, directory)) {
    case Zip64Search::Found:
      return DirectorySearch::Zip64;
    case Zip64Search::NoRecord:
      // A locator that names no record is taken for bytes that happen to
      // look like one, such as the end of an entry's data: the classic end
      // record's directory stands.
      return DirectorySearch::Classic;
  }
  return DirectorySearch::Classic;
}
