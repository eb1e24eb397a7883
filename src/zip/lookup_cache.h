// What only the central header of an entry tells, through a cache of the
// last archive's table: the CRC-32 and sizes of entries written by streaming
// writers (their local headers hold zeros) and the host system that wrote
// the entry ("version made by", which a local header does not record).
// Walking the directory on every GetFile and GetFileInfo makes extracting
// every entry quadratic in their number. One walk instead builds a table of
// every local header position the directory names, with the CRC-32, sizes
// and host of the FIRST central header (in directory order) at that
// position, and later calls on the same file look the position up in it.
//
// The table lives in memory only, from the process heap: no file handle is
// kept, so the host may rename, rewrite or delete the archive at any time.
// Each call knows the table's file by what it can ask of the open file
// without reading the directory: which file it is (its volume's serial
// number and its index there, so that no file is ever answered from
// another's table, however alike in size, times and end record), its size,
// its creation, last-write and change times (a rewrite in place moves the
// last two), and the directory its end records name (CentralDirectory,
// compared whole). A source without an identity, such as an image in
// memory, is never cached. A rewrite in place that changes none of these
// (same size, same end record, within one tick of the file system's clock)
// is not seen.
#ifndef TOLVA_ZIP_LOOKUP_CACHE_H
#define TOLVA_ZIP_LOOKUP_CACHE_H

#include <cstdint>

#include "zip/archive_file.h"
#include "zip/directory_reader.h"
#include "zip/zip_format.h"

// What the first central header at a position says.
struct CentralFacts {
  uint32_t crc32 = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint16_t host = 0;  // "version made by"'s high byte
};

// What a lookup of an entry's central header came to.
enum class CentralSizes {
  Found,        // *facts holds what the first central header says
  NoHeader,     // no central header has the position: *facts is unchanged
  NoEndRecord,  // no directory to look in (LookUpCentralSizes only)
  NoMemory,     // the walk ran out of memory before it reached the header
};

// Takes what the first central header whose position is `position` says
// into *facts; `directory` is what LocateCentralDirectory found
// in `file`. The answer is the same whichever way it is reached:
//   - the cached table is this file's: it answers, and nothing is read;
//   - this file's directory is known to be too large for a table: it is
//     walked up to the header, as without a cache;
//   - the file cannot tell its identity or times: the same walk, and nothing
//     cached;
//   - otherwise the whole directory is walked once, answering on the way.
//     Its table replaces the cached one when it is complete: the walk
//     reached the directory's end with every read delivering what the file
//     held, the table's memory could be had, and the file was the same after
//     the walk as before it. A directory of more headers than the bound
//     (16 MiB of table, 524,288 headers) leaves a mark instead, so that
//     later calls do not build in vain.
// The table's own memory failing costs the cache, never the answer.
// Callers may be on several threads at once: a table is looked up under a
// shared lock, built outside any lock and swapped in under the exclusive one.
CentralSizes LookUpCentralSizesCached(ArchiveFile& file, const CentralDirectory& directory,
                                      uint64_t position, CentralFacts* facts);

// Frees the cached table. For the unloading of the plug-in, and for tests
// that need a call to build its table afresh.
void ReleaseLookupCache();

#endif
