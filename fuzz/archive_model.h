// The fuzzer's own reading of an archive, from its bytes in memory: which
// entries the listing must show, what the local header at a position holds,
// what data GetFile must hand over, and how names come out in the ANSI code
// page. It follows the plug-in's documented reading without sharing its
// code: the end-record search by windows, the move back over the directory,
// the Zip64 end record behind its locator, the Zip64 and Unicode Path extra
// fields, and the walk until a signature fails. So the harness can tell the
// exact outcome every call must have, not only that the call survived.
#ifndef TOLVA_FUZZ_ARCHIVE_MODEL_H
#define TOLVA_FUZZ_ARCHIVE_MODEL_H

#include <cstdint>
#include <optional>
#include <vector>

namespace model {

struct Fields {
  uint16_t method = 0;
  uint16_t dosTime = 0;
  uint16_t dosDate = 0;
  uint32_t crc = 0;
  uint64_t compressedSize = 0;  // with the Zip64 extra field's value in place
  uint64_t uncompressedSize = 0;
};

// An entry's name as its header gives it: the header's bytes (zero-filled
// past the file's end), or the UTF-8 name (flag bit 11 on those bytes, a
// Unicode Path extra field written for them, or unflagged bytes that a Unix
// or OS X host wrote as valid UTF-8 beyond ASCII).
struct Name {
  std::vector<uint8_t> bytes;
  bool utf8 = false;
};

struct ListedEntry {
  // The recorded local offset plus the archive shift: in 32-bit arithmetic
  // for a classic entry (its offset in its 32-bit field) of a directory
  // without a Zip64 end record, in 64 bits otherwise, where a sum below zero
  // or past 64 bits names no position (`positioned` false) and the entry is
  // in no record, never wrapped.
  uint64_t position = 0;
  bool positioned = true;
  Fields fields;
  Name name;
  uint8_t host = 0;  // "version made by"'s high byte
};

struct LocalEntry {
  uint16_t flags = 0;
  Fields fields;          // sizes and CRC-32 already taken from the directory for flag bit 3
  Name name;
  uint64_t dataStart = 0;  // where the entry's data begins
};

// The record's method name of a method number (zero-padded, 8 bytes), or
// null for a method the plug-in does not decode.
const char* MethodName(uint16_t method);

// Whether GetFile refuses the entry before reading it: encrypted (flag bit
// 0, or AES's method 99), or of a method the plug-in does not decode.
bool Refused(const LocalEntry& entry);

// The timestamp a record must carry: seconds since 1970 of the DOS date and
// time read as UTC, 0 when they name no moment (the 32-bit record then
// holds at most 0x7FFFFFFF).
int64_t Timestamp(uint16_t dosDate, uint16_t dosTime);

// UTF-8 read strictly: no overlong forms, no surrogates, nothing past
// U+10FFFF, no sequence cut short. False for anything else.
bool DecodeUtf8(const std::vector<uint8_t>& bytes, std::vector<uint32_t>* codePoints);

// A UTF-8 name's characters composed to NFC (by ICU, not by the plug-in's
// table). False when the name holds a character newer than the plug-in's
// Unicode version (14.0), which the two may read apart.
bool ComposedName(const std::vector<uint32_t>& codePoints, std::vector<uint32_t>* composed);

// A name as it must reach the record under ANSI code page `codePage` (1252
// or 932), a UTF-8 name composed first. Exact when the model can tell every
// byte: names that are not UTF-8 (or not valid UTF-8, which stay as their
// bytes), UTF-8 names of ASCII alone, and any UTF-8 name in code page 1252,
// whose table the model holds. In code page 932 a UTF-8 name with other
// characters is known only by its code points: each one beyond ASCII
// becomes '_' or one or two bytes of the code page, never a separator.
// `known` is false for a name ComposedName cannot tell.
struct AnsiName {
  bool known = true;
  bool exact = true;
  std::vector<uint8_t> bytes;       // exact
  std::vector<uint32_t> codePoints; // not exact
};
AnsiName ToAnsi(const Name& name, unsigned codePage);

bool IsLeadByte(uint8_t b, unsigned codePage);
// Whether b may follow a lead byte as its trail (932: 40-7E, 80-FC). A lead
// byte before anything else stands alone.
bool IsTrailByte(uint8_t b, unsigned codePage);

// The W record's name, as UTF-16 units with backslashes and slashes as they
// are: a UTF-8 name composed, exactly; any other in the OEM code page (437
// beside 1252, 932 beside 932), by its shape: each ASCII byte its own unit,
// each other byte (or lead and trail byte) one unit the model cannot tell
// (kAnyUnit), never a separator. Not `known` as for AnsiName.
constexpr uint32_t kAnyUnit = 0xFFFFFFFFu;
struct WideName {
  bool known = true;
  std::vector<uint32_t> units;
};
WideName ToWide(const Name& name, unsigned codePage);

// Whether a W record's path and filename fields (200 units each) hold
// `name` split and cut as the plug-in splits UTF-16 names. On a mismatch
// *why says which field differed.
bool WideFieldsHold(const char16_t* path, const char16_t* filename, const WideName& name,
                    const char** why);

// The two parts a record's path and filename fields must hold for a name of
// code-page bytes, without their zero bytes; a part the name does not have
// is not written at all.
struct NameParts {
  std::optional<std::vector<uint8_t>> path;
  std::optional<std::vector<uint8_t>> filename;
};
NameParts SplitName(const std::vector<uint8_t>& name, unsigned codePage);

// Whether `path` and `filename` (the record's two fields, 200 bytes each)
// can hold a name of `codePoints` converted to code page 932 as AnsiName
// describes, split and cut on character boundaries. `background` is what the
// fields held before; `pathAlwaysEnded`: a name without a separator still
// writes the path's zero byte. On a mismatch *why says what differed.
bool FieldsHoldConvertedName(const uint8_t* path, const uint8_t* filename,
                             const std::vector<uint32_t>& codePoints, uint8_t background,
                             bool pathAlwaysEnded, const char** why);

// Whether GetFileInfo's `wanted` name (a C string, '/' or '\' between the
// parts) names the entry the listing shows as path + filename (C strings),
// compared byte for byte or, with `ignoreCase`, as Windows' file systems
// compare names in `codePage`: in UTF-16, unit by unit, each upper-cased,
// so that only case differs (a soft hyphen is a character, 'ae' is not
// U+00E6, look-alikes stay apart).
bool NamesEntry(const char* wanted, const char* listed, bool ignoreCase, unsigned codePage);

// What GetFile must come to for an entry, its block aside: result 0 with the
// bytes, 3 for cut or bad data, 4 when the decoder has no memory.
struct ExpectedData {
  int result = 0;
  std::vector<uint8_t> data;
};

class Archive {
 public:
  explicit Archive(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  // The listing's entries (those a record whose positions go up to
  // `positionLimit` can point at: 4 GiB - 1 in the 32-bit record), or
  // nothing when no end record is found (result 3).
  std::optional<std::vector<ListedEntry>> Listing(uint64_t positionLimit) const;
  // The directory's entries that the listing leaves out: those past
  // `positionLimit` or with no position, which no record can point at (nor
  // any lookup by name find).
  std::vector<ListedEntry> LeftOut(uint64_t positionLimit) const;
  // The local header at `position` as GetFileInfo and GetFile read it, or
  // nothing when it is not there (result 3).
  std::optional<LocalEntry> LocalHeaderAt(uint64_t position) const;
  // The data of an entry whose uncompressed size the block can take: a
  // stored entry's bytes (cut when the file holds fewer than its sizes ask),
  // or a deflated entry's compressed bytes (those the file holds, no more
  // than the header claims) decoded by zlib as raw deflate in one pass into
  // a zeroed area of the uncompressed size; the other methods' bytes the
  // same way through the plug-in's own decoder for the method (its answers
  // for valid streams are taken as truth: the fuzzer looks for crashes,
  // leaks and wrong results around them, not for a second decoder).
  ExpectedData Data(const LocalEntry& entry) const;

  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  struct Directory {
    uint64_t start = 0;  // where the walk begins
    int64_t shift = 0;
    bool zip64 = false;
  };
  // Copies `count` bytes from `pos`, zeros past the file's end.
  std::vector<uint8_t> ReadAt(uint64_t pos, uint64_t count) const;
  bool Holds(uint64_t pos, uint64_t count) const;
  std::optional<uint64_t> EndRecordAt() const;
  std::optional<uint64_t> SearchBackwards() const;
  std::optional<Directory> Locate() const;
  bool LocateZip64(uint64_t endRecord, Directory* directory) const;
  // Every central header of the walk, however far its position.
  std::optional<std::vector<ListedEntry>> Walk() const;

  std::vector<uint8_t> bytes_;
};

}  // namespace model

#endif
