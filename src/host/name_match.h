// GetFileInfo by name: whether the name a host asks for is the name a record
// shows (its path and filename together). The host may write '/' or '\'
// between the parts. Without regard to case, names compare as Windows' file
// systems compare them: unit by unit in UTF-16, each unit upper-cased by the
// system's case table and nothing else folded, so that only names that
// differ in case match (no character is ignored, none equals two).
#ifndef TOLVA_HOST_NAME_MATCH_H
#define TOLVA_HOST_NAME_MATCH_H

#include "host/spi_api.h"

// A name of the ANSI code page: without regard to case, each character (a
// double-byte one whole) goes through the code page to UTF-16 first; one
// that does not convert compares as its bytes, equal only to the same bytes.
// A slash is a backslash unless it is the second byte of a double-byte
// character.
bool NamesRecord(LPCSTR wanted, const fileInfo& record, bool ignoreCase);

// A name in UTF-16.
bool NamesRecord(LPCWSTR wanted, const fileInfoW& record, bool ignoreCase);

#endif
