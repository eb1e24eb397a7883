// Turning the fields of a ZIP header into the host's fileInfo record.
#ifndef TOLVA_ENTRY_RECORD_H
#define TOLVA_ENTRY_RECORD_H

#include <cstddef>
#include <cstdint>

#include "spi_api.h"
#include "zip_format.h"

// Writes method, position, sizes, timestamp, path, filename and crc into
// `record` in place. The record is not cleared first: a method that is
// neither stored nor deflated, and the parts of path and filename that the
// name does not reach, keep the bytes the record held.
void FillEntryRecord(fileInfo* record, uint32_t position, const zip::EntryFields& fields,
                     const uint8_t* name, size_t nameLength);

// Seconds from 1970-01-01 00:00:00 to the DOS date and time, both counted on
// the archive's wall clock (no time-zone shift). A date or time that names no
// valid moment gives 0; a moment past 2038-01-19 03:14:07 gives 0x7FFFFFFF,
// since hosts pass the value to a 32-bit localtime that rejects negatives.
int32_t DosDateTimeToSeconds(uint16_t dosDate, uint16_t dosTime);

// Splits the entry name at its last slash or backslash, skipping the trail
// bytes of double-byte characters of the ANSI code page. The directory part,
// every separator written as a backslash, goes to `path` (at most 199 bytes,
// then a zero byte, which is all that a name without one writes there); the
// part after it to `filename` (at most its last 199 bytes, then a zero byte),
// which is not written when the name ends with a separator or is empty. Cuts
// fall on character boundaries.
void SplitEntryName(const uint8_t* name, size_t nameLength, fileInfo* record);

#endif
