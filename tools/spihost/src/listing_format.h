// How `list` shows records: aligned text lines, or JSON lines.
#ifndef SPIHOST_LISTING_FORMAT_H
#define SPIHOST_LISTING_FORMAT_H

#include <cstdint>
#include <string>

#include "entry_names.h"

// The 8 method bytes as text ("Deflate"), "-" when all zero (the plug-in did
// not know the method), else the 16 hex digits of the bytes.
std::string MethodText(const unsigned char (&method)[8]);

// Seconds since 1970 as "YYYY-MM-DD HH:MM:SS", UTC; "-" for 0, the
// plug-in's word for a DOS date and time that name no valid moment (a DOS
// date cannot name 1970).
std::string DateTimeText(int64_t timestamp);

// The archive comment's bytes as text to print: with the W exports UTF-8
// (a comment that is not UTF-8 is read in the OEM code page, as names
// without the UTF-8 flag are), with the classic ones the bytes as they are;
// lines end in "\n", and the trailing ones are dropped.
std::string CommentText(const std::string& bytes);

std::string ListHeader();
std::string ListRule();
// An entry's line: '/' between the parts of its name, or with `backslash`
// the record's own '\'; `unnamed` stands in the method column when the
// record's field is empty.
std::string ListLine(const Entry& entry, bool backslash, const std::string& unnamed);
std::string ListTotal(uint64_t compsize, uint64_t filesize, size_t entries);

// One JSON object with every field of the record, in the record's order.
// Names from the W exports are their characters (UTF-8; a lone surrogate as
// its \uXXXX escape). Names from the classic exports are the bytes as they
// are, read as Latin-1: a byte of 0x80 and above is \u0080-\u00FF, so a
// reader gets the bytes back by encoding the string as Latin-1. The crc is a
// number, like the sizes. Separators as in ListLine.
std::string JsonLine(const Entry& entry, bool backslash);

#endif
