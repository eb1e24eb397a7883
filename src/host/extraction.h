// Reading one entry's data into the movable block handed to the host.
#ifndef TOLVA_HOST_EXTRACTION_H
#define TOLVA_HOST_EXTRACTION_H

#include "zip/archive_file.h"
#include "host/host_block.h"
#include "common/outcome.h"
#include "zip/zip_entry.h"

// Reads the data of `entry`, which begins at `dataStart`, into a new block
// of exactly its uncompressed size in `block`. Method 0 is copied; every
// other method is decoded straight into the block by its decoder in the
// method table (decode/methods.h), a method without one as raw deflate.
// Bytes that neither the file nor the decoder delivered are zero. The file
// is closed once the data is read. Outcomes:
//   Ok        the block is complete and unlocked (not yet handed over);
//   NoMemory  no block, or no room for the compressed bytes or the decoder;
//   BadData   the decoder found invalid data;
//   CutData   a stored entry's file holds fewer data bytes than the block
//             takes from it, or the compressed bytes ran out before the
//             stream's end while the block had room.
Outcome ExtractEntry(ArchiveFile& file, const ZipEntry& entry, uint64_t dataStart,
                     HostBlock* block);

#endif
