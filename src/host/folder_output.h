// GetFile's output to a folder: the entry's bytes written to a file named as
// the host's record names it, through a temporary file in the same folder
// that takes the name only once it is whole, so that a failure at any point
// leaves no partial file behind.
#ifndef TOLVA_HOST_FOLDER_OUTPUT_H
#define TOLVA_HOST_FOLDER_OUTPUT_H

#include <windows.h>

#include <cstdint>

#include "common/outcome.h"
#include "common/work_buffer.h"

// A UTF-16 string of the call's own, zero-terminated: a folder given in the
// ANSI code page, or a record's file name.
class WideString {
 public:
  // False when the memory cannot be had (OutOfMemory then tells) or the
  // bytes are not of the code page.
  bool FromAnsi(LPCSTR text);
  bool FromWide(const WCHAR* text, size_t length);
  bool OutOfMemory() const { return outOfMemory_; }
  const WCHAR* Get() const { return reinterpret_cast<const WCHAR*>(units_.Data()); }
  size_t Length() const { return length_; }

 private:
  bool Reserve(size_t units);

  WorkBuffer units_;
  size_t length_ = 0;
  bool outOfMemory_ = false;
};

// True when `folder` names an existing folder.
bool IsFolder(const WCHAR* folder);

// True when `name` may be a file's name in a folder, and names that file
// alone: not empty, "." or "..", no character a Windows file name cannot
// hold (controls, < > : " / \ | ? *), no '.' or ' ' at its end, and no
// device (CON, NUL, AUX, PRN, CONIN$, CONOUT$, COM1-9 and LPT1-9, with ¹ ² ³
// too) before its first '.', whatever the case and the spaces after it.
bool IsFileName(const WCHAR* name, size_t length);

// Writes `size` bytes at `data` to `folder`\`name`, replacing a file of that
// name, with the modification time of the DOS date and time taken as local
// time (an invalid one leaves the time of the write). Outcomes: Ok;
// WriteFailed (the temporary file could not be made, written or moved into
// place; nothing is left behind); NoMemory (for the paths).
Outcome WriteIntoFolder(const WCHAR* folder, const WCHAR* name, const uint8_t* data,
                        uint64_t size, uint16_t dosDate, uint16_t dosTime);

#endif
