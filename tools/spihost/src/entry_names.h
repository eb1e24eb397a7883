// Entry names as the host sees them (path + filename of a record) and the
// rule that keeps extraction inside its directory. Names are bytes of the
// ANSI code page: every split here steps over a double-byte character whole,
// so a trail byte 0x5C of Shift-JIS is never taken for a separator.
#ifndef SPIHOST_ENTRY_NAMES_H
#define SPIHOST_ENTRY_NAMES_H

#include <string>
#include <vector>

#include "spi_api.h"

// path + filename, each read up to its zero byte (or the end of its field).
std::string EntryName(const fileInfo& record);

// A directory entry: a path and no filename (the name ended in a separator).
bool IsDirectoryEntry(const fileInfo& record);

// Where the separators ('\' or '/') of a name or path stand.
std::vector<size_t> SeparatorPositions(const std::string& name);

// path, then a '\' unless it ends in a separator already, then name.
std::string JoinPath(const std::string& path, const std::string& name);

// The name with every separator turned into '/', as ZIP writes them.
std::string WithSlashes(const std::string& name);

// The parts of a name between separators ('\' or '/'); empty parts and "."
// parts are dropped.
std::vector<std::string> NameComponents(const std::string& name);

// Why a name may not be written under the extraction directory, or null when
// it may: an empty name, an absolute path, a drive letter or any other ':',
// a ".." part (or a part of dots and spaces, which Windows trims to one),
// a device name such as NUL or COM1.
const char* RefusalReason(const std::string& name);

#endif
