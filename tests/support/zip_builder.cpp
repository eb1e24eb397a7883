#include "zip_builder.h"

#include <zlib.h>

#include <stdexcept>

namespace ziptest {

namespace {

void Put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void PutBytes(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }
void PutString(Bytes& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

void PutLocalHeader(Bytes& out, const Entry& e) {
  const std::string& name = e.localName ? *e.localName : e.name;
  PutString(out, "PK\x03\x04");
  Put16(out, 20);
  Put16(out, e.flags);
  Put16(out, e.localMethod ? *e.localMethod : e.method);
  Put16(out, e.dosTime);
  Put16(out, e.dosDate);
  Put32(out, e.localCrc ? *e.localCrc : e.crc);
  Put32(out, e.localCompressedSize ? *e.localCompressedSize : e.compressedSize);
  Put32(out, e.localUncompressedSize ? *e.localUncompressedSize : e.uncompressedSize);
  Put16(out, static_cast<uint32_t>(name.size()));
  Put16(out, static_cast<uint32_t>(e.localExtra.size()));
  PutString(out, name);
  PutBytes(out, e.localExtra);
}

void PutCentralHeader(Bytes& out, const Entry& e, uint32_t offset) {
  PutString(out, std::string("PK\x01\x02", 4));
  Put16(out, 20);  // made by
  Put16(out, 20);  // needed
  Put16(out, e.flags);
  Put16(out, e.method);
  Put16(out, e.dosTime);
  Put16(out, e.dosDate);
  Put32(out, e.crc);
  Put32(out, e.compressedSize);
  Put32(out, e.uncompressedSize);
  Put16(out, static_cast<uint32_t>(e.name.size()));
  Put16(out, static_cast<uint32_t>(e.centralExtra.size()));
  Put16(out, static_cast<uint32_t>(e.comment.size()));
  Put16(out, 0);  // disk
  Put16(out, 0);  // internal attributes
  Put32(out, 0);  // external attributes
  Put32(out, offset);
  PutString(out, e.name);
  PutBytes(out, e.centralExtra);
  PutBytes(out, e.comment);
}

}  // namespace

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

uint32_t Crc32(const Bytes& data) {
  return static_cast<uint32_t>(
      crc32(0L, data.empty() ? Z_NULL : data.data(), static_cast<uInt>(data.size())));
}

Bytes DeflateRaw(const Bytes& data, int level) {
  z_stream s{};
  if (deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  Bytes out(deflateBound(&s, static_cast<uLong>(data.size())) + 16);
  static Bytef none[1];
  s.next_in = data.empty() ? none : const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

uint16_t DosDate(unsigned year, unsigned month, unsigned day) {
  return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}
uint16_t DosTime(unsigned hour, unsigned minute, unsigned second) {
  return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

Entry Stored(const std::string& name, const Bytes& contents) {
  Entry e;
  e.name = name;
  e.data = contents;
  e.crc = Crc32(contents);
  e.compressedSize = e.uncompressedSize = static_cast<uint32_t>(contents.size());
  return e;
}

Entry Deflated(const std::string& name, const Bytes& contents, int level) {
  Entry e;
  e.name = name;
  e.method = 8;
  e.data = DeflateRaw(contents, level);
  e.crc = Crc32(contents);
  e.compressedSize = static_cast<uint32_t>(e.data.size());
  e.uncompressedSize = static_cast<uint32_t>(contents.size());
  return e;
}

Entry Streamed(Entry e) {
  e.flags |= 0x0008;
  e.localCrc = 0;
  e.localCompressedSize = 0;
  e.localUncompressedSize = 0;
  e.descriptor = true;
  return e;
}

Bytes Archive::Build(std::vector<uint32_t>* positions) const {
  Bytes out = prefix;
  uint32_t recordedBase = offsetsCountPrefix ? 0 : static_cast<uint32_t>(prefix.size());
  std::vector<uint32_t> offsets;
  for (const Entry& e : entries) {
    offsets.push_back(static_cast<uint32_t>(out.size()));
    PutLocalHeader(out, e);
    PutBytes(out, e.data);
    if (e.descriptor) {
      PutString(out, std::string("PK\x07\x08", 4));
      Put32(out, e.crc);
      Put32(out, e.compressedSize);
      Put32(out, e.uncompressedSize);
    }
  }
  uint32_t directoryStart = static_cast<uint32_t>(out.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    PutCentralHeader(out, entries[i], offsets[i] - recordedBase);
  }
  uint32_t size = static_cast<uint32_t>(out.size()) - directoryStart;
  if (endRecord) {
    PutString(out, std::string("PK\x05\x06", 4));
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put32(out, directorySize ? *directorySize : size);
    Put32(out, directoryOffset ? *directoryOffset : directoryStart - recordedBase);
    Put16(out, commentLength ? *commentLength : static_cast<uint32_t>(comment.size()));
    PutBytes(out, comment);
  }
  if (positions != nullptr) *positions = offsets;
  return out;
}

}  // namespace ziptest
