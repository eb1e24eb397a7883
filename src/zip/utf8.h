// UTF-8 as entry names hold it.
#ifndef TOLVA_ZIP_UTF8_H
#define TOLVA_ZIP_UTF8_H

#include <cstddef>
#include <cstdint>

// True when bytes[0..length) is UTF-8 by the system's strict reading (no
// overlong forms, no surrogates, nothing past U+10FFFF). An empty string is
// not taken as a name.
bool IsValidUtf8(const uint8_t* bytes, size_t length);

#endif
