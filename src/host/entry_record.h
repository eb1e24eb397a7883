// Turning an entry of the core into the host's fileInfo record.
#ifndef TOLVA_HOST_ENTRY_RECORD_H
#define TOLVA_HOST_ENTRY_RECORD_H

#include <cstddef>
#include <cstdint>
#include <limits>

#include "host/code_page.h"
#include "host/spi_api.h"
#include "zip/zip_entry.h"

// Seconds from 1970-01-01 00:00:00 to the DOS date and time, both counted on
// the archive's wall clock (no time-zone shift). A date or time that names no
// valid moment gives 0.
int64_t DosDateTimeToSeconds(uint16_t dosDate, uint16_t dosTime);

// Splits the entry name at its last slash or backslash, skipping the trail
// bytes of double-byte characters of the ANSI code page (`ansi`): a lead
// byte takes the next byte as its trail only when it is one, so a 0x5C trail
// stays inside its character and a '/' or '\' after a lone lead byte still
// separates. The directory part, every separator written as a backslash,
// goes to `path`: at most 199 bytes, then a zero byte (a name without a
// directory part writes only the zero). The part after it goes to
// `filename`: at most its last 199 bytes, then a zero byte. `filename` is
// not written when the name ends with a separator or is empty. Cuts fall on
// character boundaries.
void SplitEntryName(const uint8_t* name, size_t nameLength, const CodePageBytes& ansi,
                    fileInfo* record);

// The same for a name in UTF-16, at unit boundaries that never split a
// surrogate pair: only U+002F and U+005C separate.
void SplitEntryName(const WCHAR* name, size_t nameLength, fileInfoW* record);

// Whether the record's position field can hold the entry's position: an
// entry it cannot point at is left out of a listing.
inline bool PositionFits(uint64_t position) {
  return position <= std::numeric_limits<decltype(fileInfo::position)>::max();
}

// Writes method, position, sizes, timestamp, path, filename and crc of
// `entry` into `record` in place, the name from `ansiName` (the entry's name
// in the ANSI code page, whose bytes `ansi` describes). The record is not
// cleared first: the method field of a method the method table does not
// name, and the parts of path and filename that the name does not reach,
// keep the bytes the record held. A size the field
// cannot hold is its largest value; a timestamp past what it holds, its
// largest value, since hosts pass it to a localtime that rejects negatives.
void FillEntryRecord(fileInfo* record, const ZipEntry& entry, const EntryName& ansiName,
                     const CodePageBytes& ansi);
// The same for the Unicode record, the name in UTF-16.
void FillEntryRecord(fileInfoW* record, const ZipEntry& entry, const WCHAR* name, size_t length);

#endif
