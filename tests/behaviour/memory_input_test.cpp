// Archives the host holds in memory: listed, looked up by name and
// extracted from the image with the same answers as from the file, never
// reading a byte past the image (each sits right before a page no read may
// touch); streamed entries decoded to their stream's end; entries that do not
// fit the bytes handed over refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guarded_image.h"
#include "spi_checks.h"

namespace {

using namespace spitest;
using namespace ziptest;

// With bit 0 of the flag clear, the source argument is a path; with it set, it is the address of
// an archive image and `len` is the number of bytes readable there.
constexpr unsigned kMemoryInput = 1;
// The entry is read from the image and comes back as a memory block through the slot, so no file
// is touched at either end.
constexpr unsigned kMemoryToMemory = kMemoryInput | kSpiOutputToMemory;

// The raw answer of an export: its result and the block it handed over.
struct Answer {
  int result = 0;
  // The slot as the export left it, kept so that a failure can be checked for a null slot; the
  // contents are read from `block`.
  HLOCAL slot = nullptr;
  Bytes block;
};

Answer Took(int result, HLOCAL slot) {
  Answer a;
  a.result = result;
  a.slot = slot;
  a.block = TakeHandedOver(slot);
  return a;
}

Answer ListFile(const std::string& file, bool wide) {
  HLOCAL slot = Sentinel();
  // Widens byte by byte, which gives the right path only while `file` is plain ASCII.
  WString w(file.begin(), file.end());
  int r = wide ? Spi().GetArchiveInfoW(w.c_str(), 0, 0, &slot)
               : Spi().GetArchiveInfo(file.c_str(), 0, 0, &slot);
  return Took(r, slot);
}

// The image's address stands where ListFile passes the path. `len` must be the whole image,
// because the directory is found from its end.
Answer ListImage(const GuardedImage& image, bool wide) {
  HLOCAL slot = Sentinel();
  SpiLongPtr len = static_cast<SpiLongPtr>(image.Size());
  int r = wide ? Spi().GetArchiveInfoW(image.AtW(0), len, kMemoryInput, &slot)
               : Spi().GetArchiveInfo(image.At(0), len, kMemoryInput, &slot);
  return Took(r, slot);
}

Answer GetFromFile(const std::string& file, uint64_t position, bool wide) {
  HLOCAL slot = Sentinel();
  WString w(file.begin(), file.end());
  PositionArg at = static_cast<PositionArg>(position);
  // For a file, the argument that carries `len` in GetFromImage carries the entry's position.
  // GetFileW declares its destination as a wide string even for memory output, hence the cast of
  // the slot's address; GetFile takes it as it is.
  int r = wide ? Spi().GetFileW(w.c_str(), at, reinterpret_cast<LPWSTR>(&slot), kFileToMemory,
                                nullptr, 0)
               : Spi().GetFile(file.c_str(), at, &slot, kFileToMemory, nullptr, 0);
  return Took(r, slot);
}

// GetFile from the image, `src` at `offset` and `len` as given.
Answer GetFromImage(const GuardedImage& image, size_t offset, SpiLongPtr len, bool wide = false,
                    ProgressCallback progress = nullptr) {
  HLOCAL slot = Sentinel();
  // The final 7 is the callback data, which CountProgress expects to receive unchanged. With a
  // null callback it plays no part.
  int r = wide ? Spi().GetFileW(image.AtW(offset), len, reinterpret_cast<LPWSTR>(&slot),
                                kMemoryToMemory, progress, 7)
               : Spi().GetFile(image.At(offset), len, &slot, kMemoryToMemory, progress, 7);
  return Took(r, slot);
}

// Bytes from `offset` to the image's end: what a host that knows where the
// entry starts hands over.
SpiLongPtr ToEnd(const GuardedImage& image, size_t offset) {
  // `offset` must not exceed the image's size: the subtraction is unsigned and would wrap. An
  // offset equal to the size gives 0.
  return static_cast<SpiLongPtr>(image.Size() - offset);
}

template <class Record>
std::vector<Record> RecordsOf(const Answer& listing) {
  // The block must hold a whole number of records, since the copy below takes its full byte size.
  // Three entries give four records, and dropping the last leaves three; an empty block from a
  // failed listing gives an empty vector.
  std::vector<Record> records(listing.block.size() / sizeof(Record));
  if (!records.empty()) std::memcpy(records.data(), listing.block.data(), listing.block.size());
  if (!records.empty()) records.pop_back();  // the terminator
  return records;
}

// The kinds of archive the other suites read.
struct Sample {
  const char* what;
  Archive archive;
};

std::vector<Sample> Samples() {
  std::vector<Sample> samples;
  Archive classic;
  // A directory, a stored file, a deflated file with a backslash as separator and a deflated file
  // without contents. Three of the later samples are copies of this one with other end records,
  // extra fields or a prefix.
  classic.entries = {Stored("docs/", {}), Stored("docs/a.txt", ToBytes("stored bytes")),
                     Deflated("docs\\b.txt", Text(70000)), Deflated("empty.z", {})};
  classic.comment = ToBytes("an archive comment");
  samples.push_back({"classic", classic});

  Archive keepsClassic = classic;
  keepsClassic.zip64 = Zip64End::KeepClassicFields;
  for (Entry& e : keepsClassic.entries) e.zip64Sizes = e.zip64Offset = true;
  samples.push_back(
      {"Zip64 end records keeping the classic fields, Zip64 extra fields", keepsClassic});
  Archive atMaximum = classic;
  atMaximum.zip64 = Zip64End::ClassicFieldsAtMaximum;
  samples.push_back({"Zip64 end records, classic fields at their maximum", atMaximum});

  Archive streamed;
  // The plain entry comes last, so its position lies behind two streamed entries and what follows
  // their data.
  streamed.entries = {Streamed(Deflated("s/one.txt", Text(200000))),
                      Streamed(Deflated("s/two.bin", PseudoRandom(3000))),
                      Deflated("plain.txt", Text(100))};
  samples.push_back({"streamed", streamed});

  Archive utf8;
  // The last character before the extension takes four bytes in UTF-8 and so a surrogate pair in
  // the W records. Flag bit 11 below is what marks the name as UTF-8.
  Entry flagged = Deflated("\xE5\x86\x99\xE7\x9C\x9F/\xF0\x9F\x98\x80.png", PseudoRandom(500));
  flagged.flags |= 0x0800;
  Entry pathField = Stored("caf_.txt", ToBytes("x"));
  // The header name carries no UTF-8 flag; the extra field supplies the real one. Such a field
  // holds a checksum of the header name, so the first argument must equal the entry's own name or
  // the field does not apply.
  pathField.centralExtra = UnicodePathExtra("caf_.txt", "caf\xC3\xA9.txt");
  utf8.entries = {flagged, pathField};
  samples.push_back({"UTF-8 names", utf8});

  Archive stub = classic;
  stub.prefix = Bytes(1000, 0x90);
  // The first entry has offset 0 in the directory but lies at byte 1000. The extraction test uses
  // the listed position as an offset into the image, so listed positions have to include the
  // prefix.
  stub.offsetsCountPrefix = false;
  samples.push_back({"program stub, offsets not counting it", stub});
  return samples;
}

TEST(MemoryInput, ListsAndFindsByNameAsFromTheFile) {
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.what);
    Bytes bytes = sample.archive.Build();
    std::string file = PutArchive("memory-list.zip", bytes);
    GuardedImage image(bytes);
    for (bool wide : {false, true}) {
      SCOPED_TRACE(wide ? "W" : "classic");
      Answer fromFile = ListFile(file, wide);
      Answer fromImage = ListImage(image, wide);
      // Stops here on failure, as two failed listings would also compare equal.
      ASSERT_EQ(fromFile.result, SpiOk);
      EXPECT_EQ(fromImage.result, SpiOk);
      EXPECT_TRUE(fromImage.block == fromFile.block);
    }
    for (const fileInfo& r : RecordsOf<fileInfo>(ListFile(file, false))) {
      std::string name = Path(r) + Filename(r);
      SCOPED_TRACE(name);
      for (unsigned flag : {0u, 0x80u}) {
        // Both records start with the same fill, so bytes the export leaves unwritten cannot make
        // them differ.
        fileInfo a = FilledRecord(0x11), b = FilledRecord(0x11);
        int ra = Spi().GetFileInfo(file.c_str(), 0, name.c_str(), flag, &a);
        // The two flag bits combine: 0x80 with memory input gives 0x81, a lookup in the image
        // without regard to case.
        int rb = Spi().GetFileInfo(image.At(0), static_cast<SpiLongPtr>(image.Size()),
                                   name.c_str(), flag | kMemoryInput, &b);
        EXPECT_EQ(ra, SpiOk);
        EXPECT_EQ(rb, SpiOk);
        EXPECT_TRUE(SameRecord(a, b));
      }
    }
    for (const fileInfoW& r : RecordsOf<fileInfoW>(ListFile(file, true))) {
      WString name = WString(r.path) + WString(r.filename);
      fileInfoW a{}, b{};
      WString w(file.begin(), file.end());
      EXPECT_EQ(Spi().GetFileInfoW(w.c_str(), 0, name.c_str(), 0, &a), SpiOk);
      EXPECT_EQ(Spi().GetFileInfoW(image.AtW(0), static_cast<SpiLongPtr>(image.Size()),
                                   name.c_str(), kMemoryInput, &b),
                SpiOk);
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    }
  }
}

TEST(MemoryInput, ExtractsEveryEntryAsFromTheFile) {
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.what);
    Bytes bytes = sample.archive.Build();
    std::string file = PutArchive("memory-get.zip", bytes);
    GuardedImage image(bytes);
    for (const fileInfo& r : RecordsOf<fileInfo>(ListFile(file, false))) {
      SCOPED_TRACE(Path(r) + Filename(r));
      size_t at = static_cast<size_t>(r.position);
      for (bool wide : {false, true}) {
        Answer fromFile = GetFromFile(file, r.position, wide);
        ASSERT_EQ(fromFile.result, SpiOk);
        // A host that hands over the bytes from the entry to the image's
        // end, and one that passes the whole image's size (as API checkers do)
        // with `src` past its start: well-formed entries read the same.
        for (SpiLongPtr len : {ToEnd(image, at), static_cast<SpiLongPtr>(image.Size())}) {
          SCOPED_TRACE(len);
          // With the whole size as `len`, the claimed range runs `at` bytes past the image: for
          // 5000 bytes and an entry at 1000, it ends at 6000. A read that trusted `len` beyond the
          // entry would hit the guarded page.
          Answer fromImage = GetFromImage(image, at, len, wide);
          EXPECT_EQ(fromImage.result, SpiOk);
          EXPECT_TRUE(fromImage.block == fromFile.block);
        }
      }
    }
  }
}

// An image of one entry's local header and data, then what follows it.
Bytes EntryImage(const Entry& entry, const Bytes& after = {}) {
  Archive a;
  a.entries = {entry};
  a.endRecord = false;
  Layout layout;
  Bytes bytes = a.Build(&layout);
  // Cutting at the directory's offset keeps the local header, the data and, for a streamed entry,
  // its descriptor if it has one.
  bytes.resize(layout.directory);  // no directory: the host hands over the entry alone
  return Concat(bytes, after);
}

// A descriptor with 8-byte sizes takes 4 + 4 + 8 + 8 = 24 bytes, against 16 for the signed form
// with 4-byte sizes, so a reader has to tell the two apart.
Bytes Descriptor64(uint32_t crc, uint64_t compressed, uint64_t uncompressed) {
  Bytes out = ToBytes(std::string("PK\x07\x08", 4));
  Put32(out, crc);
  Put64(out, compressed);
  Put64(out, uncompressed);
  return out;
}

TEST(MemoryInput, StreamedEntriesDecodeToTheStreamsEnd) {
  Bytes large = Text(1 << 20);  // far more than the first block a stream is decoded into
  Entry deflated = Streamed(Deflated("s.txt", large));
  Entry noDescriptor = deflated;
  // Serves as the base for the cases that append a descriptor of their own, unsigned or Zip64.
  noDescriptor.descriptor = false;
  Entry lying = deflated;
  // The stream decodes to 1048576 bytes while the descriptor says 1048577, so the entry must be
  // refused although its stream is intact.
  lying.uncompressedSize += 1;
  Entry zip64 = noDescriptor;
  Bytes raw = DeflateRaw(large);
  Entry empty = Streamed(Deflated("e", {}));
  Entry bad = deflated;
  bad.data = Bytes(64, 0xFF);  // block type 3: not deflate
  Entry lzma = Streamed(Stored("l", ToBytes("lzma without end marker")));
  lzma.method = 14;

  struct Case {
    const char* what;
    Bytes image;
    int result;
    Bytes data;
  } cases[] = {
      {"signed descriptor, then the directory would follow",
       EntryImage(deflated, ToBytes(std::string("PK\x01\x02", 4))), SpiOk, large},
      {"signed descriptor at the image's end", EntryImage(deflated), SpiOk, large},
      {"descriptor without signature",
       Concat(EntryImage(noDescriptor), [&] {
         Bytes d;
         Put32(d, deflated.crc);
         Put32(d, deflated.compressedSize);
         Put32(d, deflated.uncompressedSize);
         return d;
       }()),
       SpiOk, large},
      {"no descriptor", EntryImage(noDescriptor), SpiOk, large},
      {"Zip64 descriptor",
       EntryImage(zip64, Descriptor64(deflated.crc, raw.size(), large.size())), SpiOk, large},
      {"descriptor giving another size", EntryImage(lying), SpiCorrupt, {}},
      {"empty stream", EntryImage(empty), SpiOk, {}},
      {"not a deflate stream", EntryImage(bad), SpiCorrupt, {}},
      {"stream cut by the image's end",
       [&] {
         Bytes b = EntryImage(noDescriptor);
         // Nothing follows the stream in this image, so the cut removes the second half of the
         // compressed data and leaves the header whole.
         b.resize(b.size() - raw.size() / 2);
         return b;
       }(),
       SpiCorrupt, {}},
      {"stored: no end to find", EntryImage(Streamed(Stored("s", ToBytes("abc")))), SpiCorrupt,
       {}},
      {"LZMA without its end marker", EntryImage(lzma), SpiCorrupt, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    GuardedImage image(k.image);
    for (bool wide : {false, true}) {
      Answer a = GetFromImage(image, 0, ToEnd(image, 0), wide);
      EXPECT_EQ(a.result, k.result);
      // Checked on failure only: a success may have an empty block too, as the empty stream does.
      if (k.result != SpiOk) EXPECT_EQ(a.slot, nullptr);
      EXPECT_EQ(a.block.size(), k.data.size());
      EXPECT_TRUE(a.block == k.data);
    }
  }
}

TEST(MemoryInput, EntryThatDoesNotFitTheBytesHandedOverIsCorrupt) {
  Bytes text = Text(5000);
  Entry stored = Stored("stored-entry.txt", text);  // name at 30-45, extra at 46-85
  // The fixed part takes 30 bytes, the name 16 and this field 40, so the data starts at 86. The
  // lengths kept below (20, 35, 80) each end inside a different part.
  stored.localExtra = Bytes(40, 0x55);
  Bytes storedImage = EntryImage(stored);
  Bytes deflatedImage = EntryImage(Deflated("deflated-entry.txt", text));
  struct Case {
    const char* what;
    // A reference, so both images must outlive the table.
    const Bytes& bytes;
    size_t kept;  // bytes of the image handed over
  } cases[] = {
      {"no bytes", storedImage, 0},
      {"within the fixed part", storedImage, 20},
      {"within the name", storedImage, 35},
      {"within the extra field", storedImage, 80},
      {"one stored byte short", storedImage, storedImage.size() - 1},
      {"deflated data cut", deflatedImage, deflatedImage.size() - 20},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The shortened bytes get an image of their own, which puts the guarded page right after the
    // last byte kept. Passing a smaller `len` for the full image would let an overrun go
    // unnoticed.
    GuardedImage image(Bytes(k.bytes.begin(), k.bytes.begin() + k.kept));
    Answer a = GetFromImage(image, 0, ToEnd(image, 0));
    EXPECT_EQ(a.result, SpiCorrupt);
    EXPECT_EQ(a.slot, nullptr);
  }
  // A negative `len` hands over no bytes.
  GuardedImage whole(storedImage);
  // The image itself is complete, so the negative `len` is the only reason for refusal.
  EXPECT_EQ(GetFromImage(whole, 0, -1).result, SpiCorrupt);
}

TEST(MemoryInput, GetFileInfoFindsOnlyByName) {
  Archive a;
  a.entries = {Stored("Dir/Name.txt", ToBytes("abc"))};
  GuardedImage image(a.Build());
  SpiLongPtr len = static_cast<SpiLongPtr>(image.Size());
  // No name, an empty one, another file, the right name in another case without bit 7, and a name
  // one character short. The cast gives the list a single element type.
  for (const char* name : {static_cast<const char*>(nullptr), "", "Dir/Other.txt", "dir/name.txt",
                           "Dir/Name.tx"}) {
    SCOPED_TRACE(name == nullptr ? "null" : name);
    fileInfo r = FilledRecord(0x3C);
    EXPECT_EQ(Spi().GetFileInfo(image.At(0), len, name, kMemoryInput, &r), SpiOtherError);
    // A lookup that finds nothing must leave the caller's record as it was.
    EXPECT_TRUE(SameRecord(r, FilledRecord(0x3C)));
  }
  fileInfo r{};
  // The name refused above is found once bit 7 is set, so case was all that kept it from matching.
  EXPECT_EQ(Spi().GetFileInfo(image.At(0), len, "dir/name.txt", kMemoryInput | 0x80, &r), SpiOk);
  EXPECT_EQ(Filename(r), "Name.txt");
  fileInfoW w;
  std::memset(&w, 0x3C, sizeof w);
  fileInfoW before = w;
  EXPECT_EQ(Spi().GetFileInfoW(image.AtW(0), len, nullptr, kMemoryInput, &w), SpiOtherError);
  EXPECT_EQ(std::memcmp(&w, &before, sizeof w), 0);
}

// The callback is a plain function, so its state is global and each case must reset both variables
// before extracting.
int g_progressCalls = 0;
int g_stopOnCall = 0;
int SPI_API CountProgress(int, int, CallbackData lData) {
  EXPECT_EQ(lData, 7);
  // Counts before comparing, so the first call is number 1 and a `g_stopOnCall` of 0 never stops.
  // A nonzero return asks for the abort.
  return ++g_progressCalls == g_stopOnCall ? 1 : 0;
}

TEST(MemoryInput, ProgressAndAbortAsFromTheFile) {
  GuardedImage image(EntryImage(Deflated("p.txt", Text(3000))));
  struct Case {
    int stopOnCall;
    int result;
    int calls;
    // Whether the full contents are still handed over. Stopping on call 1 yields no block;
    // stopping on call 2, the last one, reports the abort yet delivers all 3000 bytes.
    bool block;
  } cases[] = {{0, SpiOk, 2, true}, {1, SpiAborted, 1, false}, {2, SpiAborted, 2, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.stopOnCall);
    g_progressCalls = 0;
    g_stopOnCall = k.stopOnCall;
    Answer a = GetFromImage(image, 0, ToEnd(image, 0), false, CountProgress);
    EXPECT_EQ(a.result, k.result);
    EXPECT_EQ(g_progressCalls, k.calls);
    EXPECT_EQ(a.block == Text(3000), k.block);
  }
}

}  // namespace
