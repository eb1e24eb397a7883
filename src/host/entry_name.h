// Entry names between the archive's encoding and the host's, in one
// pipeline: a UTF-8 name (flagged, from a Unicode Path field, or by its host
// system) is decoded strictly and composed to Unicode Normalization Form C,
// then converted (to the ANSI code page for the classic records, to UTF-16
// for the W records); a code-page name is read as its bytes, or decoded from
// the OEM code page for the W records. The records' cuts come after this
// (entry_record.h), on the converted name.
#ifndef TOLVA_HOST_ENTRY_NAME_H
#define TOLVA_HOST_ENTRY_NAME_H

#include <cstddef>
#include <cstdint>

#include "common/work_buffer.h"
#include "host/code_page.h"
#include "zip/zip_entry.h"

// Working memory for converting names, taken once per call and only when a
// name needs it.
class NameConverter {
 public:
  NameConverter() : ansi_(CP_ACP), oem_(CP_OEMCP) {}

  // The name as bytes of the ANSI code page, in *ansi (which may point into
  // the converter's memory until the next call). Names of ASCII alone and
  // names of the ANSI or the reader's code page are taken as they are.
  // UTF-8 names are composed, and names of a code page a policy chose
  // decoded from it; then they are converted character by character, each
  // character the code page lacks (or would only approximate) becoming one
  // '_', and anything but U+002F and U+005C that would come out as a
  // separator too. A name that is not valid UTF-8 stays as its bytes. False
  // when the memory cannot be had.
  bool ToAnsi(const EntryName& name, EntryName* ansi);
  // The name in UTF-16, in *wide (*length units, in the converter's memory
  // until the next call): UTF-8 names composed; a name a policy gave a code
  // page from that one; all others (and UTF-8 names that are not valid
  // UTF-8) from the OEM code page. A lead byte without a trail byte after
  // it, or a pair the code page leaves unassigned, is one '_'. False when
  // the memory cannot be had.
  bool ToWide(const EntryName& name, const WCHAR** wide, size_t* length);
  // A host's UTF-16 name composed, zero-terminated, in *composed (the name
  // itself when it is in NFC already, else the converter's memory until the
  // next call). False when the memory cannot be had.
  bool ComposeWide(const WCHAR* name, const WCHAR** composed);

  // The ANSI code page's bytes, for splitting the converted name.
  const CodePageBytes& AnsiBytes() const { return ansi_; }

 private:
  // The composed UTF-16 of a UTF-8 name, in wide_; *units 0 and true when
  // the name is not UTF-8.
  bool Utf8ToWide(const uint8_t* bytes, size_t length, size_t* units);
  // The rest of such a name from `bytes` on, composed, after the `kept`
  // units already in wide_.
  bool ComposeRest(const uint8_t* bytes, size_t length, size_t kept, size_t* units);
  // A name of a code page (the OEM one, the ANSI one, or the one the policy
  // chose), in wide_: a lead byte without a trail byte after it, or a pair
  // the code page leaves unassigned, is one '_'.
  bool PageToWide(const EntryName& name, size_t* units);
  const CodePageBytes& PageOf(const EntryName& name, UINT* codePage);
  // A name of a chosen code page, through UTF-16 into the ANSI code page.
  bool ChosenToAnsi(const EntryName& name, EntryName* ansi);
  bool WideToAnsi(const WCHAR* wide, size_t units, EntryName* ansi);
  // One character in the ANSI code page, asked of the system once per call:
  // the names of one archive share most of their characters.
  size_t CharacterToAnsiOnce(const WCHAR* c, int units, uint8_t* out);

  struct AnsiCharacter {
    char32_t character = 0;  // 0: none yet (ASCII is never looked up)
    uint8_t length = 0;
    uint8_t bytes[2] = {};
  };
  AnsiCharacter ansiCache_[256];

  CodePageBytes ansi_;
  CodePageBytes oem_;
  CodePageBytes chosen_;  // the last code page a policy chose by number
  WorkBuffer wide_;
  WorkBuffer bytes_;
  WorkBuffer points_;
};

#endif
