// Entry names between the archive's encoding and the host's: flagged UTF-8
// names turned into the ANSI code page, so that a record's path and filename
// hold what the host can show, and only a real slash or backslash ever
// becomes a separator.
#ifndef TOLVA_ENTRY_NAME_H
#define TOLVA_ENTRY_NAME_H

#include <cstddef>
#include <cstdint>

#include "common/work_buffer.h"
#include "zip/zip_entry.h"

// Working memory for converting names, taken once per call and only when a
// name needs it.
class NameConverter {
 public:
  // The name as bytes of the ANSI code page, in *ansi (which may point into
  // the converter's memory until the next call). Code-page names and UTF-8
  // names of ASCII alone are taken as they are; other UTF-8 names are
  // converted character by character, each character the code page lacks
  // (or would only approximate) becoming one '_'. A name that is not valid
  // UTF-8 stays as its bytes. False when the memory cannot be had.
  bool ToAnsi(const EntryName& name, EntryName* ansi);
  // The name in UTF-16, in *wide (*length units, in the converter's memory
  // until the next call): UTF-8 names from UTF-8, all others (and UTF-8
  // names that are not valid UTF-8) from the OEM code page, each double-byte
  // character whole. False when the memory cannot be had.
  bool ToWide(const EntryName& name, const WCHAR** wide, size_t* length);

 private:
  bool Reserve(size_t length, bool withBytes);

  WorkBuffer wide_;
  WorkBuffer bytes_;
};

#endif
