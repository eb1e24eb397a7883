// Writes the fuzzer's crafted seeds, so that it starts from inputs that
// already reach every export's end. There is one small archive per reading
// path of the plug-in: stored and deflated data, directories, a stub in
// front with and without counted offsets, streamed entries, double-byte
// names, long names, odd methods and dates, and comments that push the end
// record back. Others hold Zip64 end records and extra fields as current
// writers make them, UTF-8 names flagged or in Unicode Path fields, cut
// data, Deflate64 entries, entries of every compression method with a
// library (plain, streamed, cut, and with a header that names a large
// dictionary), and encrypted ones. With --deflate64 it writes the Deflate64
// fuzzer's seeds instead.
// Usage: tolva_fuzz_seeds [--deflate64] DIR
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "deflate64_writer.h"
#include "method_streams.h"
#include "zip_builder.h"

using namespace ziptest;

namespace {

struct Seed {
  std::string name;
  Bytes bytes;
};

Bytes Text(size_t n, char c) { return ToBytes(std::string(n, c)); }

Archive Plain() {
  Archive a;
  a.entries.push_back(Stored("docs/readme.txt", ToBytes("hello, world\n")));
  a.entries.push_back(Deflated("src\\main.c", Text(600, 'x')));
  a.entries.push_back(Stored("empty/", {}));
  return a;
}

Archive WithStub(bool offsetsCountPrefix) {
  Archive a = Plain();
  a.prefix = ToBytes("MZ stub of a self-extractor...........");
  a.offsetsCountPrefix = offsetsCountPrefix;
  return a;
}

Archive StreamedEntries() {
  Archive a;
  a.entries.push_back(Streamed(Deflated("log/streamed.txt", Text(300, 'y'))));
  a.entries.push_back(Streamed(Stored("raw.bin", Text(40, 'z'))));
  return a;
}

Archive ShiftJis() {
  Archive a;
  a.prefix = {0x01};  // an odd first byte: the fuzzer runs this one under code page 932
  // 0x95 0x5C is one character whose trail byte is a backslash.
  a.entries.push_back(Stored("\x95\x5C\\\x83\x65\x83\x58\x83\x67.txt", ToBytes("sjis")));
  a.entries.push_back(Deflated("\x8C\x8E\x95\x5C/\x95\x5C", Text(50, 'q')));
  return a;
}

// Names that differ from one another in more than case although a
// linguistic comparison takes them for the same: a lookup without regard to
// case must tell them apart. `oddFirstByte` runs the seed under code page 932.
Archive LookAlikeNames(bool oddFirstByte) {
  Archive a;
  if (oddFirstByte) {
    a.prefix = {0x01};
    for (const char* name : {"a\x81\x5B.txt", "a\x81\x5C.txt", "a\xB0.txt", "\x93\xFA\x81\x58",
                             "\x83\x4A\x81\x4A", "\x83\x4A\xDE", "1\x87\x70", "1mm"}) {
      a.entries.push_back(Stored(name, ToBytes("j")));
    }
    return a;
  }
  for (const char* name : {"a\xAD" "b.txt", "ab.txt", "encyclop\xE6" "dia", "Encyclopaedia",
                           "c\x9Cur", "\xFEorn", "a\x88" "b", "a^b"}) {
    a.entries.push_back(Stored(name, ToBytes("w")));
  }
  return a;
}

Archive LongNames() {
  Archive a;
  a.entries.push_back(
      Stored(std::string(230, 'd') + "/" + std::string(250, 'f') + ".txt", ToBytes("l")));
  a.entries.push_back(Stored(std::string(20, 'a') + "\\" + std::string(20, 'b') + "/", {}));
  return a;
}

Archive OddMethodsAndDates() {
  Archive a;
  Entry unknown = Stored("method12.bz2", Text(30, 'm'));
  unknown.method = 97;
  unknown.dosDate = DosDate(2107, 12, 31);
  unknown.dosTime = DosTime(23, 59, 58);
  a.entries.push_back(unknown);
  Entry empty = Deflated("empty.def", {});
  empty.dosDate = DosDate(2024, 2, 29);
  a.entries.push_back(empty);
  Entry invalid = Stored("invalid-date", ToBytes("d"));
  invalid.dosDate = 0;
  invalid.dosTime = 0xFFFF;
  a.entries.push_back(invalid);
  return a;
}

Archive LyingSizes() {
  Archive a;
  Entry big = Deflated("bomb.txt", Text(4000, 0));
  big.uncompressedSize = 100000;  // claims more than the stream gives
  a.entries.push_back(big);
  Entry shortStored = Stored("short.txt", Text(10, 's'));
  shortStored.compressedSize = 50;  // more than the file holds
  shortStored.uncompressedSize = 60;
  a.entries.push_back(shortStored);
  return a;
}

Archive ManyEntries() {
  Archive a;
  for (int i = 0; i < 24; ++i) a.entries.push_back(Stored("d/" + std::to_string(i), ToBytes("e")));
  return a;
}

Archive LongComment() {
  Archive a;
  a.entries.push_back(Stored("c.txt", ToBytes("c")));
  a.comment = Text(2500, '#');
  return a;
}

Archive CommentWithSignature() {
  Archive a;
  a.entries.push_back(Stored("c.txt", ToBytes("c")));
  a.comment = ToBytes(std::string("before PK\x05\x06 after", 17));
  return a;
}

// --- archives past the classic limits, as writers make them ---

uint32_t Le32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

Bytes Values64(std::initializer_list<uint64_t> values) {
  Bytes data;
  for (uint64_t v : values) Put64(data, v);
  return data;
}

// How the end of the archive says where its directory is.
enum class Tail {
  KeepClassicFields,       // Zip64 end record and locator; the classic record keeps
                           // its real size and offset, its counts 0xFFFF
  ClassicFieldsAtMaximum,  // the same, with every classic field at its largest
  Extensible,   // a Zip64 end record with data after it: the locator's offset finds it
  LocatorOnly,  // a locator with no Zip64 end record anywhere
  SizePastStart,  // a Zip64 directory that would begin before the file: the walk
                  // starts after the end record, in a comment holding a copy of
                  // the first central header
};

// The archive with a Zip64 tail in place of its end record (no comment).
Bytes WithZip64Tail(const Archive& a, Tail tail) {
  Bytes out = a.Build();
  const size_t end = out.size() - 22;
  uint16_t count = static_cast<uint16_t>(out[end + 10] | out[end + 11] << 8);
  uint32_t size = Le32(out, end + 12), offset = Le32(out, end + 16);
  out.resize(end);
  const uint64_t uncounted = a.offsetsCountPrefix ? 0 : a.prefix.size();
  const uint64_t recordAt = out.size() - uncounted;  // as the locator records it
  Bytes comment;
  if (tail == Tail::SizePastStart) {
    size_t first = out.size() - size;
    auto field = [&](size_t at) {
      return size_t{out[first + at]} | size_t{out[first + at + 1]} << 8;
    };
    size_t length = 46 + field(28) + field(30) + field(32);  // name, extra, comment
    comment.assign(out.begin() + first, out.begin() + first + length);
  }
  if (tail != Tail::LocatorOnly) {
    Bytes extensible = tail == Tail::Extensible ? ToBytes("extensible data") : Bytes{};
    Bytes record = Zip64EndRecord(count, tail == Tail::SizePastStart ? uint64_t{1} << 40 : size,
                                  offset, extensible);
    out.insert(out.end(), record.begin(), record.end());
  }
  Bytes locator = Zip64Locator(recordAt);
  out.insert(out.end(), locator.begin(), locator.end());
  bool atMax = tail == Tail::ClassicFieldsAtMaximum;
  EndRecordFields fields;
  fields.disk = fields.directoryDisk = atMax ? 0xFFFF : 0;
  fields.entriesOnDisk = fields.entries = 0xFFFF;
  fields.directorySize = atMax ? 0xFFFFFFFF : size;
  fields.directoryOffset = atMax ? 0xFFFFFFFF : offset;
  fields.comment = comment;
  Bytes record = EndRecord(fields);
  out.insert(out.end(), record.begin(), record.end());
  return out;
}

// Sets the local header offset of the first `count` central headers of
// `zip` to 0xFFFFFFFF: their Zip64 extra fields must already carry it.
void MarkCentralOffsets(Bytes& zip, size_t count) {
  for (size_t k = 0; k + 46 <= zip.size() && count > 0; ++k) {
    if (Le32(zip, k) != 0x02014B50) continue;
    for (int i = 0; i < 4; ++i) zip[k + 42 + i] = 0xFF;
    --count;
  }
}

// Entries whose sizes are marked in both headers, as a writer that does not
// know the sizes in advance writes them; their offsets are marked too when
// `markOffsets` (the extra fields then name `positions`).
Archive Zip64Entries(const std::vector<uint32_t>& positions, bool markOffsets) {
  Archive a = Plain();
  for (size_t i = 0; i < a.entries.size(); ++i) {
    Entry& e = a.entries[i];
    uint64_t size = e.uncompressedSize, compressed = e.compressedSize;
    e.localExtra = ExtraField(0x0001, Values64({size, compressed}));
    e.localUncompressedSize = e.localCompressedSize = 0xFFFFFFFF;
    e.uncompressedSize = e.compressedSize = 0xFFFFFFFF;
    e.centralExtra = ExtraField(0x0001, markOffsets ? Values64({size, compressed, positions[i]})
                                                    : Values64({size, compressed}));
  }
  return a;
}

// Positions and sizes a 32-bit record cannot carry.
// - The first entry's local header is said to be past 4 GiB: it is left out
//   of the listing once its offset is marked.
// - The second's size is 5 GiB in its central header (reported as
//   0xFFFFFFFF). Its local header marks only the compressed size, so the
//   field's second value is taken.
// - The third's local size is 5 GiB (GetFile gives 4). Only its central
//   compressed size is marked, which its central field alone then holds.
Archive FarEntries() {
  Archive a = Plain();
  a.entries[0].centralExtra = ExtraField(0x0001, Values64({uint64_t{5} << 32}));
  Entry& deflated = a.entries[1];
  deflated.localExtra =
      ExtraField(0x0001, Values64({deflated.uncompressedSize, deflated.compressedSize}));
  deflated.localCompressedSize = 0xFFFFFFFF;
  deflated.localUncompressedSize = deflated.uncompressedSize;
  deflated.centralExtra = ExtraField(0x0001, Values64({uint64_t{5} << 30}));
  deflated.uncompressedSize = 0xFFFFFFFF;
  a.entries[2].localExtra = ExtraField(0x0001, Values64({uint64_t{5} << 30, 0}));
  a.entries[2].localUncompressedSize = 0xFFFFFFFF;
  a.entries[2].centralExtra = ExtraField(0x0001, Values64({0}));
  a.entries[2].compressedSize = 0xFFFFFFFF;
  return a;
}

// --- UTF-8 names ---

// Names that only a UTF-8 reading gets right: characters the code pages
// have and lack, look-alikes of the separators, a character beyond the
// 16-bit range, and byte strings that are not UTF-8 at all.
const char* const kUtf8Names[] = {
    "caf\xC3\xA9/\xC3\xBC.png",                                      // café/ü.png
    "\xE5\x86\x99\xE7\x9C\x9F/\xE5\xA4\x8F/\xE3\x81\x82.jpg",        // 写真/夏/あ.jpg
    "full\xEF\xBC\x8Fwidth\xE2\x88\x95slash\xC2\xA5yen.txt",         // U+FF0F, U+2215, U+00A5
    "\xE2\x82\xAC\xC5\x93\xC2\x81 \xF0\x9F\x98\x80.gif",             // € œ U+0081 and an emoji
    "overlong\xC0\xAF.txt",                                          // not UTF-8: stays bytes
    "surrogate\xED\xA0\x80/cut\xE3\x81",
};

Archive Utf8Flagged(uint8_t lead) {
  Archive a;
  a.prefix = {lead};
  for (const char* name : kUtf8Names) {
    Entry e = Stored(name, ToBytes(name));
    e.flags |= 0x0800;
    a.entries.push_back(e);
  }
  return a;
}

// Names as macOS's Archive Utility and Info-ZIP on Linux write them: no flag
// bit 11, "version made by" from Unix or OS X, UTF-8 decomposed or composed,
// streamed or not; beside them the same bytes from an MS-DOS host, invalid
// UTF-8 from Unix, and code-page names with stray lead bytes.
Archive UnflaggedNames(uint8_t lead) {
  Archive a;
  a.prefix = {lead};
  struct Named {
    const char* name;
    uint16_t madeBy;
    bool streamed;
  };
  const Named names[] = {
      {"\xE5\x86\x99\xE7\x9C\x9F/\xE3\x81\x8B\xE3\x82\x99.png", 0x0315, true},
      {"Cafe\xCC\x81/re\xCC\x81sume\xCC\x81.txt", 0x131E, false},
      {"caf\xC3\xA9.txt", 0x0315, false},
      {"caf\xC3\xA9.txt", 0x0014, false},
      {"caf\xE9.txt", 0x0315, false},
      {"\x91/\x89\xE6.png", 0x0014, false},
      {"\x89\xE6\x91.png", 0x0A14, true},
      {"\xF0\x9F\x98\x80/\xE1\x84\x80\xE1\x85\xA1.png", 0x0315, false},
  };
  for (const Named& n : names) {
    Entry e = Stored(n.name, ToBytes(n.name));
    e.madeBy = n.madeBy;
    a.entries.push_back(n.streamed ? Streamed(e) : e);
  }
  return a;
}

// The UTF-8 name in an Info-ZIP Unicode Path field, beside a name in
// another encoding; the field is ignored when its CRC-32 is not the name's,
// its version is not 1 or its UTF-8 is not valid.
Archive UnicodePathNames(uint8_t lead) {
  Archive a;
  a.prefix = {lead};
  struct Named {
    const char* header;
    const char* utf8;
    uint8_t version;
    bool crcMatches;
  };
  const Named names[] = {
      {"cafe/u.png", "caf\xC3\xA9/\xC3\xBC.png", 1, true},
      {"\x8E\xCA\x90\x5E/\x89\xC4.jpg", "\xE5\x86\x99\xE7\x9C\x9F/\xE5\xA4\x8F.jpg", 1, true},
      {"stale.txt", "fr\xC3\xA9sh.txt", 1, false},
      {"v2.txt", "v\xC3\xA9rsion2.txt", 2, true},
      {"bad.txt", "b\xC3\x28.txt", 1, true},
  };
  for (const Named& n : names) {
    Entry e = Stored(n.header, ToBytes(n.utf8));
    Bytes data{n.version};
    Put32(data, Crc32(ToBytes(n.header)) ^ (n.crcMatches ? 0 : 1));
    Bytes utf8 = ToBytes(n.utf8);
    data.insert(data.end(), utf8.begin(), utf8.end());
    e.localExtra = e.centralExtra = ExtraField(0x7075, data);
    a.entries.push_back(e);
  }
  return a;
}

// Cut data: a deflate stream whose sizes match the bytes written, which end
// before the stream does, with room left in the block; and stored data
// whose sizes claim more than the whole file holds.
Archive CutData() {
  Archive a;
  Entry e = Deflated("cut.txt", ToBytes(std::string(200, 'c') + "tail of the stream"));
  e.data.resize(e.data.size() / 2);
  e.compressedSize = static_cast<uint32_t>(e.data.size());
  a.entries.push_back(e);
  Entry stored = Stored("cut.bin", ToBytes("only these bytes"));
  stored.compressedSize = stored.uncompressedSize = 4000;
  a.entries.push_back(stored);
  return a;
}

// Deflate64 entries, plain and streamed: length code 285 with its 16 extra
// bits and a distance past 32 KiB (code 31).
Archive Deflate64Entries() {
  std::vector<Token> far = Literals(Text(200, 'd'));
  far.push_back(Match(40000, 200));
  far.push_back(Match(300, 50000));
  Archive a;
  a.entries.push_back(Deflate64("far.bin", far));
  a.entries.push_back(Streamed(Deflate64("streamed/short.txt", Literals(Text(20, 's')))));
  return a;
}

// One method's entries: whole, streamed (flag bit 3), cut in half, and the
// stream with bytes after its end.
Archive MethodEntries(uint16_t method, const Bytes& stream, const Bytes& contents) {
  Archive a;
  a.entries.push_back(Compressed("whole.txt", method, stream, contents));
  a.entries.push_back(Streamed(Compressed("streamed.txt", method, stream, contents)));
  Bytes cut(stream.begin(), stream.begin() + stream.size() / 2);
  a.entries.push_back(Compressed("cut.txt", method, cut, contents));
  Bytes trailing = stream;
  trailing.insert(trailing.end(), {'P', 'K', 7, 8, 1, 2, 3, 4});
  a.entries.push_back(Compressed("trailing.txt", method, trailing, contents));
  return a;
}

// ZipCrypto (flag bit 0) and AES (method 99) entries, never decoded.
Archive Encrypted() {
  Archive a;
  Entry zipCrypto = Stored("zipcrypto.bin", Text(52, 'z'));
  zipCrypto.flags = 0x0001;
  Entry aes = Stored("aes.bin", Text(40, 'a'));
  aes.method = 99;
  aes.flags = 0x0001;
  a.entries = {zipCrypto, aes};
  return a;
}

void AddMethodSeeds(std::vector<Seed>* seeds) {
  Bytes contents = ToBytes(std::string(300, 'm') + "ethod seed text, text, text, text.\n");
  for (int i = 0; i < 200; ++i) contents.push_back(static_cast<uint8_t>(i * 7));
  Bytes lzma = LzmaZipStream(contents, true);
  SetLzmaDictionary(&lzma, 0xFFFFFFFFu);
  Bytes xz = XzStream(contents);
  SetXzDictionaryByte(&xz, 40);
  Bytes bzip2 = Bzip2Stream(contents, 1);
  seeds->push_back({"method-bzip2.zip", MethodEntries(12, bzip2, contents).Build()});
  seeds->push_back({"method-lzma.zip", MethodEntries(14, lzma, contents).Build()});
  seeds->push_back({"method-lzma-no-end-marker.zip",
                    MethodEntries(14, LzmaZipStream(contents, false), contents).Build()});
  seeds->push_back({"method-zstd.zip", MethodEntries(93, ZstdFrame(contents), contents).Build()});
  seeds->push_back({"method-xz.zip", MethodEntries(95, xz, contents).Build()});
  seeds->push_back({"encrypted.zip", Encrypted().Build()});
  // A first byte with bit 1 set: every call again with each allocation
  // failing in turn, the decoders' own among them.
  Archive faults = MethodEntries(95, xz, contents);
  for (Entry e : MethodEntries(12, bzip2, contents).entries) {
    e.name = "b" + e.name;
    faults.entries.push_back(e);
  }
  faults.entries.push_back(Compressed("zstd.txt", 93, ZstdFrame(contents), contents));
  faults.entries.push_back(Compressed("lzma.txt", 14, lzma, contents));
  faults.prefix = {0x02};
  seeds->push_back({"faults-methods-2.zip", faults.Build()});
}

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  seeds.push_back({"plain.zip", Plain().Build()});
  seeds.push_back({"empty.zip", Archive{}.Build()});
  seeds.push_back({"stub-counted.zip", WithStub(true).Build()});
  seeds.push_back({"stub-shifted.zip", WithStub(false).Build()});
  seeds.push_back({"streamed.zip", StreamedEntries().Build()});
  seeds.push_back({"shift-jis.zip", ShiftJis().Build()});
  seeds.push_back({"long-names.zip", LongNames().Build()});
  seeds.push_back({"look-alike-names-1252.zip", LookAlikeNames(false).Build()});
  seeds.push_back({"look-alike-names-932.zip", LookAlikeNames(true).Build()});
  seeds.push_back({"odd-methods-dates.zip", OddMethodsAndDates().Build()});
  seeds.push_back({"lying-sizes.zip", LyingSizes().Build()});
  seeds.push_back({"many-entries.zip", ManyEntries().Build()});
  seeds.push_back({"long-comment.zip", LongComment().Build()});
  seeds.push_back({"comment-signature.zip", CommentWithSignature().Build()});
  // A first byte with bit 1 set makes the fuzzer repeat every call with each
  // allocation failing in turn; bit 0 selects code page 932.
  for (uint8_t lead : {0x02, 0x03}) {
    std::string suffix = std::to_string(lead) + ".zip";
    Archive plain = Plain();
    plain.prefix = {lead};
    seeds.push_back({("faults-plain-" + suffix), plain.Build()});
    Archive streamed = StreamedEntries();
    streamed.prefix = {lead};
    seeds.push_back({("faults-streamed-" + suffix), streamed.Build()});
    Archive many = ManyEntries();
    many.prefix = {lead};
    seeds.push_back({("faults-many-" + suffix), many.Build()});
  }
  // Bit 2 makes the file shrink after the listing, to the share of its
  // length the second byte gives.
  for (uint8_t share : {0x40, 0xC0}) {
    Archive shrinking = Plain();
    shrinking.prefix = {0x04, share};
    seeds.push_back({"shrinking-" + std::to_string(share) + ".zip", shrinking.Build()});
  }
  // A directory recorded 256 bytes further on than it lies: the shift is
  // negative, and the offsets before it wrap around in 32 bits to
  // positions just under 4 GiB, which are listed.
  Archive wrapping = Plain();
  Bytes plain = wrapping.Build();
  wrapping.directoryOffset = Le32(plain, plain.size() - 6) + 256;
  seeds.push_back({"shift-wraps.zip", wrapping.Build()});
  Archive noEnd = Plain();
  noEnd.endRecord = false;
  seeds.push_back({"no-end-record.zip", noEnd.Build()});

  // The extra fields are as long whatever they hold: a first build tells
  // where the local headers are.
  std::vector<uint32_t> positions(3, 0);
  Zip64Entries(positions, true).Build(&positions);
  seeds.push_back(
      {"zip64-python.zip", WithZip64Tail(Zip64Entries(positions, false), Tail::KeepClassicFields)});
  Bytes go = WithZip64Tail(Zip64Entries(positions, true), Tail::ClassicFieldsAtMaximum);
  MarkCentralOffsets(go, positions.size());
  seeds.push_back({"zip64-go.zip", go});
  Archive stub = WithStub(false);
  seeds.push_back({"zip64-stub-shifted.zip", WithZip64Tail(stub, Tail::KeepClassicFields)});
  seeds.push_back({"zip64-extensible.zip", WithZip64Tail(Plain(), Tail::Extensible)});
  seeds.push_back({"zip64-locator-only.zip", WithZip64Tail(Plain(), Tail::LocatorOnly)});
  seeds.push_back({"zip64-size-past-start.zip", WithZip64Tail(Plain(), Tail::SizePastStart)});
  Bytes far = WithZip64Tail(FarEntries(), Tail::KeepClassicFields);
  MarkCentralOffsets(far, 1);
  seeds.push_back({"zip64-far.zip", far});
  // Offsets from the Zip64 extra field shifted past 4 GiB by an uncounted
  // stub in a classic archive, and below the file's start by a directory
  // offset recorded 256 bytes too far in a Zip64 one: never wrapped.
  Archive behindStub = WithStub(false);
  behindStub.entries[0].centralExtra = ExtraField(0x0001, Values64({0xFFFFFFF0u}));
  Bytes stubbed = behindStub.Build();
  MarkCentralOffsets(stubbed, 1);
  seeds.push_back({"zip64-offset-behind-stub.zip", stubbed});
  Archive below = Plain();
  below.entries[0].centralExtra = ExtraField(0x0001, Values64({16}));
  Bytes belowPlain = WithZip64Tail(below, Tail::KeepClassicFields);
  below.directoryOffset = Le32(belowPlain, belowPlain.size() - 6) + 256;
  Bytes belowStart = WithZip64Tail(below, Tail::KeepClassicFields);
  MarkCentralOffsets(belowStart, 1);
  seeds.push_back({"zip64-offset-below-start.zip", belowStart});
  // An even first byte reads the names in code page 1252, an odd one in 932.
  for (uint8_t lead : {0x00, 0x01}) {
    std::string suffix = std::string(lead == 0 ? "1252" : "932") + ".zip";
    seeds.push_back({"utf8-flagged-" + suffix, Utf8Flagged(lead).Build()});
    seeds.push_back({"utf8-unicode-path-" + suffix, UnicodePathNames(lead).Build()});
    seeds.push_back({"utf8-unflagged-" + suffix, UnflaggedNames(lead).Build()});
  }
  seeds.push_back({"cut-data.zip", CutData().Build()});
  seeds.push_back({"deflate64.zip", Deflate64Entries().Build()});
  AddMethodSeeds(&seeds);
  return seeds;
}

}  // namespace

// The Deflate64 fuzzer's inputs: the block's size in units of 8 bytes (two
// bytes), then a stream: zlib's plain deflate (stored, fixed and dynamic
// blocks), and Deflate64 streams written token by token.
Bytes WithRoom(size_t room, const Bytes& stream) {
  size_t units = (room + 7) / 8;
  Bytes out = {static_cast<uint8_t>(units), static_cast<uint8_t>(units >> 8)};
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

std::vector<Seed> Deflate64Seeds() {
  Bytes text;
  for (int i = 0; i < 300; ++i) {
    Bytes line = ToBytes("line " + std::to_string(i * 7919 % 1000) + " of the seed text\n");
    text.insert(text.end(), line.begin(), line.end());
  }
  std::vector<Token> far = Literals(Bytes(text.begin(), text.begin() + 500));
  far.push_back(Match(65538, 500));
  far.push_back(Match(258, 65536));
  far.push_back(Match(20, 33000));
  Bytes farBytes = Expand(far);
  std::vector<Seed> seeds;
  seeds.push_back({"zlib-stored", WithRoom(text.size(), DeflateRaw(text, 0))});
  seeds.push_back({"zlib-fast", WithRoom(text.size(), DeflateRaw(text, 1))});
  seeds.push_back({"zlib-best", WithRoom(text.size(), DeflateRaw(text, 9))});
  seeds.push_back({"zlib-small-block", WithRoom(64, DeflateRaw(text, 6))});
  seeds.push_back({"deflate64-far", WithRoom(farBytes.size(), FixedDeflate64(far))});
  seeds.push_back({"deflate64-literals", WithRoom(40, FixedDeflate64(Literals(Text(40, 'L'))))});
  return seeds;
}

int main(int argc, char** argv) {
  bool deflate64 = argc == 3 && std::string(argv[1]) == "--deflate64";
  if (argc != 2 && !deflate64) {
    std::fprintf(stderr, "usage: %s [--deflate64] DIR\n", argv[0]);
    return 2;
  }
  for (const Seed& seed : deflate64 ? Deflate64Seeds() : Seeds()) {
    std::string path = std::string(argv[argc - 1]) + "/" + seed.name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.bytes.data()),
              static_cast<std::streamsize>(seed.bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
