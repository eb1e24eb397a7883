/*
 * Builds ZIP archives in memory from entries whose header fields need not agree with their data.
 * Stored, Deflated and Streamed prepare consistent entries, which a test may then alter.
 * Archive::Build writes each local header with its data, then the central directory from the
 * offsets noted on the way, then the end records, as each part needs positions known only after
 * the one before. The private Put functions settle overrides and Zip64 markers into plain field
 * records, and the public record functions turn those into bytes without checking them.
 */
#include "zip_builder.h"

#include <zlib.h>

#include <stdexcept>

namespace ziptest {

// Only the low 16 bits are written, so a length of 65537 is stored as 1. 0x1234 becomes the bytes
// 34 12.
void Put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void Put64(Bytes& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}
void PutString(Bytes& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

namespace {

void PutBytes(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }

constexpr uint32_t kMarker = 0xFFFFFFFF;

// The Zip64 extra field of the local header (both sizes) or of the central
// one (sizes and offset, those marked), then the entry's own extras.
Bytes LocalExtra(const Entry& e) {
  if (!e.zip64Sizes) return e.localExtra;
  Bytes values;
  // The order is fixed by the format: uncompressed size first, the reverse of the header's own
  // fields. The local overrides apply here because the 32-bit fields hold only the marker. The
  // field takes 4 + 16 = 20 bytes.
  Put64(values, e.localUncompressedSize ? *e.localUncompressedSize : e.uncompressedSize);
  Put64(values, e.localCompressedSize ? *e.localCompressedSize : e.compressedSize);
  Bytes extra = ExtraField(1, values);
  PutBytes(extra, e.localExtra);
  return extra;
}

// A reader tells which values are present from the markers in the header, so the conditions here
// must match those in PutCentralHeader. With only the offset marked, the field is 4 + 8 = 12
// bytes.
Bytes CentralExtra(const Entry& e, uint32_t offset) {
  if (!e.zip64Sizes && !e.zip64Offset) return e.centralExtra;
  Bytes values;
  if (e.zip64Sizes) {
    Put64(values, e.uncompressedSize);
    Put64(values, e.compressedSize);
  }
  if (e.zip64Offset) Put64(values, offset);
  Bytes extra = ExtraField(1, values);
  PutBytes(extra, e.centralExtra);
  return extra;
}

void PutLocalHeader(Bytes& out, const Entry& e) {
  HeaderRecord h;
  h.flags = e.flags;
  h.method = e.localMethod ? *e.localMethod : e.method;
  h.dosTime = e.dosTime;
  h.dosDate = e.dosDate;
  h.crc = e.localCrc ? *e.localCrc : e.crc;
  // The marker wins over a local override, which LocalExtra then writes in the Zip64 field.
  h.compressedSize = e.zip64Sizes            ? kMarker
                     : e.localCompressedSize ? *e.localCompressedSize
                                             : e.compressedSize;
  h.uncompressedSize = e.zip64Sizes              ? kMarker
                       : e.localUncompressedSize ? *e.localUncompressedSize
                                                 : e.uncompressedSize;
  h.name = e.localName ? *e.localName : e.name;
  h.extra = LocalExtra(e);
  PutBytes(out, LocalHeader(h));
}

void PutCentralHeader(Bytes& out, const Entry& e, uint32_t offset) {
  HeaderRecord h;
  // Version 4.5 is the first with Zip64, so a single marked value is enough to ask for it.
  h.versionNeeded = e.zip64Sizes || e.zip64Offset ? 45 : 20;
  h.versionMadeBy = e.madeBy ? *e.madeBy : h.versionNeeded;
  h.flags = e.flags;
  h.method = e.method;
  h.dosTime = e.dosTime;
  h.dosDate = e.dosDate;
  h.crc = e.crc;
  h.compressedSize = e.zip64Sizes ? kMarker : e.compressedSize;
  h.uncompressedSize = e.zip64Sizes ? kMarker : e.uncompressedSize;
  h.name = e.name;
  h.extra = CentralExtra(e, offset);
  h.comment = e.comment;
  h.localHeaderOffset = e.zip64Offset ? kMarker : offset;
  PutBytes(out, CentralHeader(h));
}

// The Zip64 end record (56 bytes and any extensible data) and its locator.
void PutZip64End(Bytes& out, const Archive& a, uint64_t directoryStart, uint64_t size,
                 uint32_t recordedBase, Layout* layout) {
  uint64_t count = a.entries.size();
  // Taken before anything is written, since the locator has to name this place. With
  // zip64LocatorOnly no record follows, so unless overridden the offset leads to the locator
  // itself.
  layout->zip64EndRecord = static_cast<uint32_t>(out.size());
  if (!a.zip64LocatorOnly) {
    PutBytes(out, Zip64EndRecord(
                      count, a.directorySize ? *a.directorySize : size,
                      a.directoryOffset ? *a.directoryOffset : directoryStart - recordedBase,
                      a.zip64Extensible));
  }
  layout->zip64Locator = static_cast<uint32_t>(out.size());
  // Like the other recorded offsets, this one leaves out an uncounted prefix: with 100 such bytes,
  // a record at 500 is recorded as 400.
  PutBytes(out, Zip64Locator(a.zip64RecordOffset ? *a.zip64RecordOffset
                                                 : layout->zip64EndRecord - recordedBase));
}

}  // namespace

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

uint32_t Crc32(const Bytes& data) {
  return static_cast<uint32_t>(
      crc32(0L, data.empty() ? Z_NULL : data.data(), static_cast<uInt>(data.size())));
}

Bytes DeflateRaw(const Bytes& data, int level) {
  z_stream s{};
  // Negative window bits make zlib leave out its header and trailer.
  if (deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // Room for the whole result, because deflate is called just once and anything but Z_STREAM_END
  // counts as failure.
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
  // Seven bits of years since 1980, four of month, five of day: 17 May 2024 is 44 << 9 | 5 << 5 |
  // 17 = 0x58B1. Years before 1980 cannot be expressed.
  return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}
uint16_t DosTime(unsigned hour, unsigned minute, unsigned second) {
  // Seconds are kept in steps of two, so 13:45:31 becomes 13 << 11 | 45 << 5 | 15 = 0x6DAF and
  // reads back as 13:45:30.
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

// Only the local overrides become zero; the entry's own CRC-32 and sizes stay, as Build takes the
// descriptor and the central header from them. Call it on an entry whose values are already worked
// out.
Entry Streamed(Entry e) {
  e.flags |= 0x0008;
  e.localCrc = 0;
  e.localCompressedSize = 0;
  e.localUncompressedSize = 0;
  e.descriptor = true;
  return e;
}

namespace {

// The fields both headers share, from "version needed" to the extra field's
// length.
void PutSharedHeaderFields(Bytes& out, const HeaderRecord& h) {
  Put16(out, h.versionNeeded);
  Put16(out, h.flags);
  Put16(out, h.method);
  Put16(out, h.dosTime);
  Put16(out, h.dosDate);
  Put32(out, h.crc);
  Put32(out, h.compressedSize);
  Put32(out, h.uncompressedSize);
  // The lengths come from the strings themselves, so a header's variable parts can be found even
  // when its other fields lie.
  Put16(out, static_cast<uint32_t>(h.name.size()));
  Put16(out, static_cast<uint32_t>(h.extra.size()));
}

}  // namespace

Bytes LocalHeader(const HeaderRecord& h) {
  Bytes out;
  PutString(out, "PK\x03\x04");
  PutSharedHeaderFields(out, h);
  PutString(out, h.name);
  PutBytes(out, h.extra);
  return out;
}

Bytes CentralHeader(const HeaderRecord& h) {
  Bytes out;
  PutString(out, std::string("PK\x01\x02", 4));
  Put16(out, h.versionMadeBy);
  PutSharedHeaderFields(out, h);
  // The three lengths stand together in the fixed 46 bytes, and the name, extra fields and comment
  // follow in that same order.
  Put16(out, static_cast<uint32_t>(h.comment.size()));
  Put16(out, 0);  // disk
  Put16(out, 0);  // internal attributes
  Put32(out, 0);  // external attributes
  Put32(out, h.localHeaderOffset);
  PutString(out, h.name);
  PutBytes(out, h.extra);
  PutBytes(out, h.comment);
  return out;
}

Bytes DataDescriptor(uint32_t crc, uint64_t compressedSize, uint64_t uncompressedSize,
                     bool zip64Sizes) {
  Bytes out;
  PutString(out, std::string("PK\x07\x08", 4));
  Put32(out, crc);
  if (zip64Sizes) {
    Put64(out, compressedSize);
    Put64(out, uncompressedSize);
  } else {
    Put32(out, static_cast<uint32_t>(compressedSize));
    Put32(out, static_cast<uint32_t>(uncompressedSize));
  }
  return out;
}

Bytes EndRecord(const EndRecordFields& f) {
  Bytes out;
  PutString(out, std::string("PK\x05\x06", 4));
  Put16(out, f.disk);
  Put16(out, f.directoryDisk);
  Put16(out, f.entriesOnDisk);
  Put16(out, f.entries);
  Put32(out, f.directorySize);
  Put32(out, f.directoryOffset);
  // An override changes the field alone; the whole comment is still written, so the two can
  // disagree.
  Put16(out, f.commentLength ? *f.commentLength : static_cast<uint32_t>(f.comment.size()));
  PutBytes(out, f.comment);
  return out;
}

Bytes Zip64EndRecord(uint64_t entries, uint64_t directorySize, uint64_t directoryOffset,
                     const Bytes& extensible) {
  Bytes out;
  PutString(out, std::string("PK\x06\x06", 4));
  // The fixed part is 56 bytes, less the 4-byte signature and this 8-byte field: 44. Ten
  // extensible bytes make it 54.
  Put64(out, 44 + extensible.size());  // the record's size after this field
  Put16(out, 45);                      // made by, needed: 4.5, Zip64
  Put16(out, 45);
  Put32(out, 0);                       // this disk, the directory's disk
  Put32(out, 0);
  Put64(out, entries);                 // on this disk, in all
  Put64(out, entries);
  Put64(out, directorySize);
  Put64(out, directoryOffset);
  PutBytes(out, extensible);
  return out;
}

Bytes Zip64Locator(uint64_t recordOffset) {
  Bytes out;
  PutString(out, std::string("PK\x06\x07", 4));
  Put32(out, 0);  // the record's disk
  Put64(out, recordOffset);
  Put32(out, 1);  // disks in all
  return out;
}

Bytes ExtraField(uint16_t id, const Bytes& data) {
  Bytes out;
  Put16(out, id);
  Put16(out, static_cast<uint32_t>(data.size()));
  PutBytes(out, data);
  return out;
}

Bytes UnicodePathExtra(const std::string& forName, const std::string& utf8, uint8_t version) {
  Bytes data{version};
  // The sum ties the field to the header's name. Passing a `forName` other than that name gives a
  // stale field, which readers are meant to ignore.
  Put32(data, Crc32(ToBytes(forName)));
  PutString(data, utf8);
  return ExtraField(0x7075, data);
}

Bytes Archive::Build(std::vector<uint32_t>* positions) const {
  Layout layout;
  Bytes out = Build(&layout);
  if (positions != nullptr) *positions = layout.localHeaders;
  return out;
}

Bytes Archive::Build(Layout* layout) const {
  Bytes out = prefix;
  // Subtracted from each offset the archive records, but not from those in `layout`, which count
  // from the first byte of the file. With an uncounted 100-byte prefix the first entry is reported
  // at 100 and recorded as 0.
  uint32_t recordedBase = offsetsCountPrefix ? 0 : static_cast<uint32_t>(prefix.size());
  std::vector<uint32_t>& offsets = layout->localHeaders;
  // A reused Layout must not keep the entries of an earlier build. Its Zip64 positions are not
  // cleared: without a Zip64 end they stay as they were.
  offsets.clear();
  for (const Entry& e : entries) {
    offsets.push_back(static_cast<uint32_t>(out.size()));
    PutLocalHeader(out, e);
    // The data goes in whole, whatever compressedSize claims, so a false size leaves the later
    // records where `layout` says they are.
    PutBytes(out, e.data);
    if (e.descriptor) PutBytes(out, DataDescriptor(e.crc, e.compressedSize, e.uncompressedSize));
  }
  uint32_t directoryStart = static_cast<uint32_t>(out.size());
  layout->directory = directoryStart;
  for (size_t i = 0; i < entries.size(); ++i) {
    PutCentralHeader(out, entries[i], offsets[i] - recordedBase);
  }
  // Measured before the Zip64 records are added, as they do not belong to the directory.
  uint32_t size = static_cast<uint32_t>(out.size()) - directoryStart;
  if (zip64 != Zip64End::None) PutZip64End(out, *this, directoryStart, size, recordedBase, layout);
  layout->endRecord = static_cast<uint32_t>(out.size());
  if (endRecord) {
    bool atMaximum = zip64 == Zip64End::ClassicFieldsAtMaximum;
    EndRecordFields end;
    // The field has 16 bits: 70000 entries are given as 0xFFFF, and a Zip64 end record, when
    // written, holds the full count.
    end.entries = atMaximum || entries.size() > 0xFFFF ? 0xFFFF
                                                       : static_cast<uint16_t>(entries.size());
    end.entriesOnDisk = end.entries;
    // At maximum the overrides have no effect here and show only in the Zip64 end record; with
    // KeepClassicFields they go into both.
    end.directorySize = atMaximum ? kMarker : directorySize ? *directorySize : size;
    end.directoryOffset = atMaximum         ? kMarker
                          : directoryOffset ? *directoryOffset
                                            : directoryStart - recordedBase;
    end.commentLength = commentLength;
    end.comment = comment;
    PutBytes(out, EndRecord(end));
  }
  return out;
}

}  // namespace ziptest
