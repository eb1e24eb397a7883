#include "large_archive.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>

namespace ziptest {

namespace {

constexpr uint64_t kSigned32Limit = 0x7FFFFFFF;    // Zip64Past2GiB marks a value past this
constexpr uint64_t kUnsigned32Limit = 0xFFFFFFFF;  // StreamedZip64Past4GiB, a size past this
constexpr uint32_t kMarker = 0xFFFFFFFF;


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
  uint64_t size = 0;
  uint16_t method = 0;
  bool streamed = false;
};

bool SizesMarked(LargeStyle style, const Written& w) {
  uint64_t limit = style == LargeStyle::Zip64Past2GiB ? kSigned32Limit : kUnsigned32Limit;
  return w.size > limit || w.place.compressedSize > limit ||
         (style == LargeStyle::StreamedZip64Past4GiB && w.place.position >= kUnsigned32Limit);
}

bool OffsetMarked(LargeStyle style, const Written& w) {
  if (style == LargeStyle::StreamedZip64Past4GiB) return SizesMarked(style, w);
  return w.place.position > kSigned32Limit;
}

Bytes LocalHeader(const LargeEntry& e, const Written& w, LargeStyle style) {
  bool zip64 = !w.streamed && SizesMarked(style, w);
  Bytes extra;
  if (zip64) {
    Put16(extra, 1);
    Put16(extra, 16);
    Put64(extra, w.size);
    Put64(extra, w.place.compressedSize);
  }
  Bytes h;
  PutString(h, "PK\x03\x04");
  Put16(h, zip64 ? 45 : 20);
  Put16(h, w.streamed ? 0x0008 : 0);
  Put16(h, w.method);
  Put16(h, 0x6000);                 // 12:00:00
  Put16(h, DosDate(2024, 5, 6));
  Put32(h, w.streamed ? 0 : w.place.crc);
  Put32(h, w.streamed ? 0 : zip64 ? kMarker : static_cast<uint32_t>(w.place.compressedSize));
  Put32(h, w.streamed ? 0 : zip64 ? kMarker : static_cast<uint32_t>(w.size));
  Put16(h, static_cast<uint32_t>(e.name.size()));
  Put16(h, static_cast<uint32_t>(extra.size()));
  PutString(h, e.name);
  h.insert(h.end(), extra.begin(), extra.end());
  return h;
}

Bytes Descriptor(const Written& w, LargeStyle style) {
  Bytes d;
  PutString(d, std::string("PK\x07\x08", 4));
  Put32(d, w.place.crc);
  if (SizesMarked(style, w)) {
    Put64(d, w.place.compressedSize);
    Put64(d, w.size);
  } else {
    Put32(d, static_cast<uint32_t>(w.place.compressedSize));
    Put32(d, static_cast<uint32_t>(w.size));
  }
  return d;
}

Bytes CentralHeader(const LargeEntry& e, const Written& w, LargeStyle style) {
  bool sizes = SizesMarked(style, w);
  bool offset = OffsetMarked(style, w);
  Bytes values;
  if (sizes) {
    Put64(values, w.size);
    Put64(values, w.place.compressedSize);
  }
  if (offset) Put64(values, w.place.position);
  Bytes h;
  PutString(h, std::string("PK\x01\x02", 4));
  Put16(h, 45);
  Put16(h, 45);
  Put16(h, w.streamed ? 0x0008 : 0);
  Put16(h, w.method);
  Put16(h, 0x6000);
  Put16(h, DosDate(2024, 5, 6));
  Put32(h, w.place.crc);
  Put32(h, sizes ? kMarker : static_cast<uint32_t>(w.place.compressedSize));
  Put32(h, sizes ? kMarker : static_cast<uint32_t>(w.size));
  Put16(h, static_cast<uint32_t>(e.name.size()));
  Put16(h, values.empty() ? 0 : static_cast<uint32_t>(values.size() + 4));
  Put16(h, 0);
  Put16(h, 0);
  Put16(h, 0);
  Put32(h, 0);
  Put32(h, offset ? kMarker : static_cast<uint32_t>(w.place.position));
  PutString(h, e.name);
  if (!values.empty()) {
    Put16(h, 1);
    Put16(h, static_cast<uint32_t>(values.size()));
    h.insert(h.end(), values.begin(), values.end());
  }
  return h;
}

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
  PutString(out, std::string("PK\x05\x06", 4));
  Put32(out, 0);
  Put16(out, max || count > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(count));
  Put16(out, max || count > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(count));
  Put32(out, max || size > kUnsigned32Limit ? kMarker : static_cast<uint32_t>(size));
  Put32(out, max || start > kUnsigned32Limit ? kMarker : static_cast<uint32_t>(start));
  Put16(out, 0);
  return out;
}

}  // namespace

uint32_t Crc32OfZeros(uint64_t count) {
  static const Bytes kMebibyte(1 << 20, 0);
  uLong mebibyte = crc32(0, kMebibyte.data(), static_cast<uInt>(kMebibyte.size()));
  // Doubled up to a gibibyte, then combined piece by piece (zlib's lengths
  // are a long, 32 bits on Windows).
  uLong gibibyte = mebibyte;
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
                                               LargeStyle style) {
  SparseFile file(path);
  std::vector<Written> written;
  for (const LargeEntry& e : entries) {
    Written w;
    w.place.position = file.At();
    w.size = e.Size();
    w.method = e.deflate ? 8 : 0;
    w.streamed = e.streamed || style == LargeStyle::StreamedZip64Past4GiB;
    Bytes data = e.deflate ? DeflateRaw(e.contents) : e.contents;
    w.place.crc = e.zeros > 0 ? Crc32OfZeros(e.zeros) : Crc32(e.contents);
    w.place.compressedSize = e.zeros > 0 ? e.zeros : data.size();
    file.Write(LocalHeader(e, w, style));
    if (e.zeros > 0) {
      file.Skip(e.zeros);
    } else {
      file.Write(data);
    }
    if (w.streamed) file.Write(Descriptor(w, style));
    written.push_back(w);
  }
  uint64_t start = file.At();
  for (size_t i = 0; i < entries.size(); ++i)
    file.Write(CentralHeader(entries[i], written[i], style));
  file.Write(EndRecords(entries.size(), start, file.At() - start, style));
  std::vector<LargeEntryPlace> places;
  for (const Written& w : written) places.push_back(w.place);
  return places;
}

}  // namespace ziptest
