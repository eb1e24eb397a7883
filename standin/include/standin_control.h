// Test-side knobs of the kernel32 stand-in: in-memory files, the code page of
// the lead-byte test, fault injection and the counters that leak checks read.
// Counters and faults are process-wide and guarded by one lock, so threads may
// call the stand-in at once; tests that inject faults should run alone.
#ifndef TOLVA_STANDIN_CONTROL_H
#define TOLVA_STANDIN_CONTROL_H

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

// The UTF-8 form of a UTF-16 name, under which CreateFileW looks it up.
std::string Utf8FromUtf16(const char16_t* wide);

// Serves `bytes` under `name` to CreateFileA until RemoveFile or Reset.
void ServeFile(const std::string& name, std::vector<uint8_t> bytes);
void RemoveFile(const std::string& name);
// Moves the served file `from` to the name `to`, in place of what was served
// there: as a rename over a file, `to` then names another file (the index
// GetFileInformationByHandle reports is `from`'s), with `from`'s bytes and
// times.
void RenameOver(const std::string& from, const std::string& to);
// Marks a served file as held open for writing by another process: opening it
// for reading with FILE_SHARE_READ then fails, as on Windows.
void HoldForWriting(const std::string& name, bool held);

// 0 or 1252: no lead bytes. 932: Shift-JIS lead bytes 81-9F and E0-FC.
// 936, 949, 950: lead bytes 81-FE.
void SetCodePage(unsigned codePage);

// Makes the k-th LocalAlloc/LocalReAlloc from now fail (1 = the next one);
// 0 turns it off. Returns nothing; AllocationCalls() tells how many were made.
void FailAllocation(long k);
// Makes every LocalAlloc/LocalReAlloc of more than `bytes` fail, as a
// machine with that much memory free would; 0 lifts the limit. Lets hostile
// archives that claim gigabytes be tried without the test taking them.
void SetAllocationLimit(uint64_t bytes);
// Makes the k-th ReadFile from now deliver at most `deliver` bytes.
void ShortRead(long k, uint32_t deliver);

long AllocationCalls();  // LocalAlloc, LocalReAlloc, HeapAlloc and HeapReAlloc calls so far
long ReadCalls();        // ReadFile calls so far
long LiveBlocks();       // blocks allocated and not yet freed
long OpenHandles();      // file handles opened and not yet closed
bool LockedBlocks();     // some live block is still locked

// Makes files in the folder at `path` (a real one) impossible to create or
// move into, as in a folder the process may not write; false lifts it.
void MarkReadOnlyFolder(const std::string& path, bool readOnly);
// Makes the k-th WriteFile from now fail after writing half of its bytes,
// as a disk that fills up does; 0 turns it off.
void FailWrite(long k);

// Forgets served files, faults and counters (live blocks and handles stay
// counted, so a leak is not hidden by a reset).
void Reset();

// A name served for the first time, or again after RemoveFile, is a new file
// with an index of its own; serving it again rewrites the same file.
//
// The times GetFileInformationByHandleEx reports for a served file, in
// FILETIME units. A name served for the first time is a new file: all three
// are the stand-in clock's next tick. Serving it again is a rewrite in
// place: the last-write and change times move on, the creation time stays.
// The clock never goes back, not even on Reset, so a name served again in a
// later test is a changed file. A handle reports the file as it was when it
// was opened. SetFileTimes makes changes the clock did not see.
struct FileTimes {
  uint64_t creation = 0;
  uint64_t lastWrite = 0;
  uint64_t change = 0;
};
FileTimes TimesOf(const std::string& name);
void SetFileTimes(const std::string& name, const FileTimes& times);
// HeapAlloc blocks not yet freed, counted apart from LiveBlocks: memory the
// plug-in keeps between calls, not working memory of one call. HeapAlloc and
// HeapReAlloc count among AllocationCalls and fail as FailAllocation and
// SetAllocationLimit say, like the local allocations.
long HeapBlocks();

}  // namespace standin

#endif
