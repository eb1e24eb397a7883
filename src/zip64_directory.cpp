// The Zip64 end record: kept apart from the classic path, which pays only
// the look at the locator's signature in bytes it has already read.
#include "central_directory.h"

namespace {

// Reads a Zip64 end record at `position`. False when it is not there.
bool ReadZip64EndRecord(ArchiveFile& file, uint64_t position, zip::Zip64EndRecord* record) {
  uint8_t bytes[zip::kZip64EndRecordSize];
  if (!file.MoveTo(position) || file.Read(bytes, sizeof bytes) < sizeof bytes) return false;
  return zip::ParseZip64EndRecord(bytes, record);
}

}  // namespace

bool LocateZip64Directory(ArchiveFile& file, uint64_t endRecord, const uint8_t* locatorBytes,
                          CentralDirectory* directory) {
  zip::Zip64Locator locator;
  if (!zip::ParseZip64Locator(locatorBytes, &locator)) return false;
  uint64_t locatorAt = endRecord - zip::kZip64LocatorSize;
  // Right before the locator, where every writer puts it; or where the
  // locator says, for a record with extensible data after it. The locator's
  // offset does not count a program stub the other offsets ignore, so the
  // first place is tried first.
  zip::Zip64EndRecord record;
  uint64_t recordAt = locatorAt - zip::kZip64EndRecordSize;
  bool found = locatorAt >= zip::kZip64EndRecordSize && ReadZip64EndRecord(file, recordAt, &record);
  if (!found && locator.endRecordOffset < locatorAt) {
    recordAt = locator.endRecordOffset;
    found = ReadZip64EndRecord(file, recordAt, &record);
  }
  if (!found) return false;
  // The directory ends where the Zip64 end record begins. One that claims to
  // reach back before the start of the file is not there: the walk starts
  // right after the end record, as it does for a classic directory whose
  // move back is refused.
  directory->Zip64 = true;
  directory->RecordedSize = record.directorySize;
  directory->Zip64RecordedOffset = record.directoryOffset;
  if (record.directorySize > recordAt) {
    directory->Start = endRecord + zip::kEndRecordSize;
    directory->ArchiveShift = 0;
    return true;
  }
  directory->Start = recordAt - record.directorySize;
  directory->ArchiveShift = static_cast<int64_t>(directory->Start - record.directoryOffset);
  return true;
}
