// The start shared by GetFileInfo and GetFile: the archive opened and the
// local header at a given offset read, with the sizes and CRC-32 of an entry
// written by a streaming writer taken from its central header.
#ifndef TOLVA_LOCAL_ENTRY_H
#define TOLVA_LOCAL_ENTRY_H

#include "archive_file.h"
#include "zip_format.h"

// Opens `archive` into *file and reads the local header at `offset` from the
// start (a negative offset is a refused move: the header is then read at the
// start of the file). When the header says its CRC-32 and sizes follow the
// data, they are taken from the central header at the same position, if one
// is there. On SpiOk the file stands just past the fixed part of the header,
// at the entry's name. Results:
//   SpiOk         the header is in *header;
//   SpiReadError  the archive cannot be opened;
//   SpiCorrupt    no local header signature at the offset, or the signature
//                 or the fixed part comes back short;
//   SpiNoMemory   the central directory could not be held for the lookup.
int OpenLocalEntry(LPCSTR archive, LONG offset, ArchiveFile* file, zip::LocalHeader* header);

#endif
