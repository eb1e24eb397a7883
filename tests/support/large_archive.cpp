/*
 * Writes archives of several gigabytes quickly by seeking over runs of zeros instead of writing
 * them. WriteLargeArchive puts out the stub, then each entry's local header, data and optional
 * descriptor, noting the outcome in a Written. The central headers and end records are built from
 * those notes afterwards. Both header builders and the descriptor ask SizesMarked, which keeps
 * their choice of Zip64 fields in agreement.
 */
#include "large_archive.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace ziptest {

namespace {

constexpr uint64_t kSigned32Limit = 0x7FFFFFFF;    // Zip64Past2GiB marks a value past this
constexpr uint64_t kUnsigned32Limit = 0xFFFFFFFF;  // StreamedZip64Past4GiB, a size past this
constexpr uint32_t kMarker = 0xFFFFFFFF;
constexpr uint16_t kTime = 0x6000;  // 12:00:00


// Tracks its own 64-bit position, counting skipped bytes as well as written ones. Skip only moves
// the file position, so the gap becomes part of the file once something is written after it; here
// headers always follow. Any failure ends the program with status 2, so callers check nothing.
class SparseFile {
 public:
  explicit SparseFile(const std::string& path) : path_(path), f_(std::fopen(path.c_str(), "wb")) {
    if (f_ == nullptr) Fail("cannot create");
  }
  ~SparseFile() {
    if (std::fclose(f_) != 0) Fail("cannot close");
  }
  void Write(const Bytes& b) {
    if (!b.empty() && std::fwrite(b.data(), 1, b.size(), f_) != b.size()) Fail("cannot write");
    at_ += b.size();
  }
  void Skip(uint64_t n) {
    at_ += n;
#ifdef _WIN32
    if (_fseeki64(f_, static_cast<__int64>(at_), SEEK_SET) != 0) Fail("cannot seek");
#else
    if (fseeko(f_, static_cast<off_t>(at_), SEEK_SET) != 0) Fail("cannot seek");
#endif
  }
  uint64_t At() const { return at_; }

 private:
  [[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "large archive %s: %s\n", path_.c_str(), what);
    std::exit(2);
  }
  std::string path_;
  std::FILE* f_;
  uint64_t at_ = 0;
};

struct Written {
  LargeEntryPlace place;
  uint64_t recorded = 0;  // the local header's offset as the archive records it
  uint64_t size = 0;
  uint16_t method = 0;
  bool streamed = false;
};

// In the streamed style an offset that no longer fits 32 bits marks the sizes too, even for a tiny
// entry. OffsetMarked follows the same answer there, so sizes and offset are marked together or
// not at all.
bool SizesMarked(LargeStyle style, const Written& w) {
  uint64_t limit = style == LargeStyle::Zip64Past2GiB ? kSigned32Limit : kUnsigned32Limit;
  return w.size > limit || w.place.compressedSize > limit ||
         (style == LargeStyle::StreamedZip64Past4GiB && w.recorded >= kUnsigned32Limit);
}

bool OffsetMarked(LargeStyle style, const Written& w) {
  if (style == LargeStyle::StreamedZip64Past4GiB) return SizesMarked(style, w);
  return w.recorded > kSigned32Limit;
}

Bytes Zip64Values(std::initializer_list<uint64_t> values) {
  Bytes data;
  for (uint64_t v : values) Put64(data, v);
  return ExtraField(1, data);
}

// A streamed entry leaves CRC-32 and sizes zero here, as its data descriptor carries them.
// Otherwise both sizes move to the extra field together, even if only one is past the limit.
Bytes LocalHeaderOf(const LargeEntry& e, const Written& w, LargeStyle style) {
  bool zip64 = !w.streamed && SizesMarked(style, w);
  HeaderRecord h;
  h.versionNeeded = zip64 ? 45 : 20;
  h.flags = w.streamed ? 0x0008 : 0;
  h.method = w.method;
  h.dosTime = kTime;
  h.dosDate = DosDate(2024, 5, 6);
  if (!w.streamed) {
    h.crc = w.place.crc;
    h.compressedSize = zip64 ? kMarker : static_cast<uint32_t>(w.place.compressedSize);
    h.uncompressedSize = zip64 ? kMarker : static_cast<uint32_t>(w.size);
  }
  h.name = e.name;
  if (zip64) h.extra = Zip64Values({w.size, w.place.compressedSize});
  return LocalHeader(h);
}

Bytes CentralHeaderOf(const LargeEntry& e, const Written& w, LargeStyle style) {
  bool sizes = SizesMarked(style, w);
  bool offset = OffsetMarked(style, w);
  HeaderRecord h;
  h.versionMadeBy = h.versionNeeded = 45;
  h.flags = w.streamed ? 0x0008 : 0;
  h.method = w.method;
  h.dosTime = kTime;
  h.dosDate = DosDate(2024, 5, 6);
  h.crc = w.place.crc;
  h.compressedSize = sizes ? kMarker : static_cast<uint32_t>(w.place.compressedSize);
  h.uncompressedSize = sizes ? kMarker : static_cast<uint32_t>(w.size);
  h.name = e.name;
  // The extra field holds just the values whose classic fields are marked, in the fixed order
  // size, compressed size, offset. A reader finds them by position, so an unmarked value must not
  // appear.
  if (sizes && offset) {
    h.extra = Zip64Values({w.size, w.place.compressedSize, w.recorded});
  } else if (sizes) {
    h.extra = Zip64Values({w.size, w.place.compressedSize});
  } else if (offset) {
    h.extra = Zip64Values({w.recorded});
  }
  h.localHeaderOffset = offset ? kMarker : static_cast<uint32_t>(w.recorded);
  return CentralHeader(h);
}

// start is the directory's offset with the stub already subtracted. The Zip64 end record directly
// follows the directory, which is why its locator points at start + size. In the 2 GiB style the
// classic fields keep real values while they fit: a directory at 3 GiB gets a Zip64 record and
// also 0xC0000000 in the classic offset.
Bytes EndRecords(uint64_t count, uint64_t start, uint64_t size, LargeStyle style) {
  uint64_t limit = style == LargeStyle::Zip64Past2GiB ? kSigned32Limit : kUnsigned32Limit;
  bool zip64 = count >= 0xFFFF || start > limit || size > limit;
  Bytes out;
  if (zip64) {
    out = Zip64EndRecord(count, size, start);
    Bytes locator = Zip64Locator(start + size);
    out.insert(out.end(), locator.begin(), locator.end());
  }
  bool max = zip64 && style == LargeStyle::StreamedZip64Past4GiB;
  EndRecordFields end;
  end.entries = max || count > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(count);
  end.entriesOnDisk = end.entries;
  end.directorySize = max || size > kUnsigned32Limit ? kMarker : static_cast<uint32_t>(size);
  end.directoryOffset = max || start > kUnsigned32Limit ? kMarker : static_cast<uint32_t>(start);
  Bytes record = EndRecord(end);
  out.insert(out.end(), record.begin(), record.end());
  return out;
}

}  // namespace

// Gives the CRC-32 of count zero bytes without running through them all. For 5 GiB + 3 MiB + 7
// bytes it combines five gibibyte pieces and three mebibyte pieces, then runs crc32 over the last
// 7. That remainder is below 1 MiB, so it fits the buffer.
uint32_t Crc32OfZeros(uint64_t count) {
  static const Bytes kMebibyte(1 << 20, 0);
  uLong mebibyte = crc32(0, kMebibyte.data(), static_cast<uInt>(kMebibyte.size()));
  // Doubled up to a gibibyte, then combined piece by piece (zlib's lengths
  // are a long, 32 bits on Windows).
  uLong gibibyte = mebibyte;
  // Step i joins two runs of 2^i MiB; ten steps reach 1,024 MiB.
  for (int i = 0; i < 10; ++i) gibibyte = crc32_combine(gibibyte, gibibyte, (1L << 20) << i);
  uLong crc = crc32(0, Z_NULL, 0);
  for (; count >= (uint64_t(1) << 30); count -= uint64_t(1) << 30) {
    crc = crc32_combine(crc, gibibyte, 1L << 30);
  }
  for (; count >= (1u << 20); count -= 1u << 20) crc = crc32_combine(crc, mebibyte, 1L << 20);
  crc = crc32(crc, kMebibyte.data(), static_cast<uInt>(count));
  return static_cast<uint32_t>(crc);
}

std::vector<LargeEntryPlace> WriteLargeArchive(const std::string& path,
                                               const std::vector<LargeEntry>& entries,
                                               LargeStyle style, uint64_t stub) {
  SparseFile file(path);
  Bytes stubBytes(stub, 0);
  if (stub >= 2) stubBytes[0] = 'M', stubBytes[1] = 'Z';
  file.Write(stubBytes);
  std::vector<Written> written;
  for (const LargeEntry& e : entries) {
    Written w;
    w.place.position = file.At();
    // position counts from the start of the file, recorded from the end of the stub. With a
    // 512-byte stub the first entry has position 512 and recorded 0.
    w.recorded = file.At() - stub;
    w.size = e.Size();
    w.method = e.deflate ? 8 : 0;
    w.streamed = e.streamed || style == LargeStyle::StreamedZip64Past4GiB;
    Bytes data = e.deflate ? DeflateRaw(e.contents) : e.contents;
    w.place.crc = e.zeros > 0 ? Crc32OfZeros(e.zeros) : Crc32(e.contents);
    w.place.compressedSize = e.zeros > 0 ? e.zeros : data.size();
    // The header is built from w, so the CRC-32 and compressed size have to be worked out before
    // this.
    file.Write(LocalHeaderOf(e, w, style));
    if (e.zeros > 0) {
      file.Skip(e.zeros);
    } else {
      file.Write(data);
    }
    if (w.streamed) {
      file.Write(DataDescriptor(w.place.crc, w.place.compressedSize, w.size,
                                SizesMarked(style, w)));
    }
    written.push_back(w);
  }
  uint64_t start = file.At();
  for (size_t i = 0; i < entries.size(); ++i)
    file.Write(CentralHeaderOf(entries[i], written[i], style));
  // start was taken before the central headers went out, so the distance from it to the current
  // position is the directory's size.
  file.Write(EndRecords(entries.size(), start - stub, file.At() - start, style));
  std::vector<LargeEntryPlace> places;
  for (const Written& w : written) places.push_back(w.place);
  return places;
}

}  // namespace ziptest
