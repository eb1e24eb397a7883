// Entries as the host keeps them, whichever record the plug-in filled, their
// names (path + filename) and the rule that keeps extraction inside its
// directory. Names are bytes of the ANSI code page when the classic exports
// gave them, UTF-8 when the W exports did (see UsingUnicode). Every split
// here steps over a character whole, so a trail byte 0x5C of Shift-JIS is
// never taken for a separator.
#ifndef SPIHOST_ENTRY_NAMES_H
#define SPIHOST_ENTRY_NAMES_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/spi_api.h"

// One listed entry: the record's fields, numbers widened to 64 bits, names
// read up to their zero (or the end of their field).
struct Entry {
  unsigned char method[8] = {};
  uint64_t position = 0;
  uint64_t compsize = 0;
  uint64_t filesize = 0;
  int64_t timestamp = 0;
  uint32_t crc = 0;
  std::string path;
  std::string filename;
};

Entry EntryFromRecord(const fileInfo& record);
Entry EntryFromRecord(const fileInfoW& record);

// path + filename.
std::string EntryName(const Entry& entry);

// A directory entry: a path and no filename (the name ended in a separator).
bool IsDirectoryEntry(const Entry& entry);

// The length in bytes of the character at name[i], in the names' encoding.
size_t NameCharLength(const std::string& name, size_t i);

// A name (or a part of one) in UTF-16, for the system calls.
std::wstring WideName(const std::string& name);

// Where the separators ('\' or '/') of a name or path stand.
std::vector<size_t> SeparatorPositions(const std::string& name);

// path, then a '\' unless it ends in a separator already, then name.
std::wstring JoinPath(const std::wstring& path, const std::wstring& name);

// The name with every separator turned into '/', as ZIP writes them.
std::string WithSlashes(const std::string& name);

// The parts of a name between separators ('\' or '/'); empty parts and "."
// parts are dropped.
std::vector<std::string> NameComponents(const std::string& name);

// Whether a name is the extraction directory itself ("./", as bsdtar
// writes a tree's top): parts of "." only, not absolute.
bool NamesTheDestination(const std::string& name);

// Why a name may not be written under the extraction directory, or null when
// it may: an empty name, an absolute path, a drive letter or any other ':',
// a ".." part (or a part of dots and spaces, which Windows trims to one),
// a device name such as NUL or COM1.
const char* RefusalReason(const std::string& name);

#endif
