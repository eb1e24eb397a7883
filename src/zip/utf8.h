// UTF-8 as entry names hold it.
#ifndef TOLVA_ZIP_UTF8_H
#define TOLVA_ZIP_UTF8_H

#include <cstddef>
#include <cstdint>

// The character at bytes[0..length) by the system's strict reading (no
// overlong forms, no surrogates, nothing past U+10FFFF, no cut sequence):
// its byte count, with the character in *c, or 0 when the bytes there are
// not UTF-8. `length` is at least 1.
size_t DecodeUtf8Character(const uint8_t* bytes, size_t length, char32_t* c);

// True when bytes[0..length) is UTF-8 by that reading. An empty string is
// not taken as a name.
bool IsValidUtf8(const uint8_t* bytes, size_t length);

// True when some byte is above 0x7F: the name is more than ASCII.
bool HasNonAscii(const uint8_t* bytes, size_t length);

#endif
