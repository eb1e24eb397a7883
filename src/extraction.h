// Reading one entry's data into the movable block handed to the host.
#ifndef TOLVA_EXTRACTION_H
#define TOLVA_EXTRACTION_H

#include <windows.h>

#include "archive_file.h"
#include "zip_format.h"

// Reads the data of the entry whose local header was just read (the file
// stands at its name) into a new movable block of exactly the uncompressed
// size, and stores the block's handle in *dest. Method 0 is copied, every
// other method decoded as raw deflate, straight into the block. Bytes that
// neither the file nor the decoder delivered are zero. The file is closed
// once the data is read. Results:
//   SpiOk        the block is complete, its handle in *dest, unlocked;
//   SpiNoMemory  no block, or no room for the compressed bytes: *dest null;
//   SpiCorrupt   the decoder reported an error: *dest null.
int ExtractEntry(ArchiveFile& file, const zip::LocalHeader& header, HLOCAL* dest);

#endif
