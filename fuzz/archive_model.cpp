#include "archive_model.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace model {

namespace {

constexpr uint8_t kLocalSignature[4] = {0x50, 0x4B, 0x03, 0x04};
constexpr uint8_t kCentralSignature[4] = {0x50, 0x4B, 0x01, 0x02};
constexpr uint8_t kEndSignature[4] = {0x50, 0x4B, 0x05, 0x06};
constexpr uint64_t kRefused = 0xFFFFFFFFu;  // SetFilePointer's refusal, and its limit

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

Fields ParseFields(const uint8_t* p) {  // method, time, date, CRC-32, sizes
  Fields f;
  f.method = Le16(p);
  f.dosTime = Le16(p + 2);
  f.dosDate = Le16(p + 4);
  f.crc = Le32(p + 6);
  f.compressedSize = Le32(p + 10);
  f.uncompressedSize = Le32(p + 14);
  return f;
}

// A relative move as SetFilePointer makes it: refused before the start or
// at 4 GiB and beyond, leaving the position. False when refused.
bool MoveBy(uint64_t* pos, int64_t distance) {
  int64_t target = static_cast<int64_t>(*pos) + distance;
  if (target < 0 || static_cast<uint64_t>(target) >= kRefused) return false;
  *pos = static_cast<uint64_t>(target);
  return true;
}

bool IsLeadByte(uint8_t b, unsigned codePage) {
  return codePage == 932 && ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC));
}

}  // namespace

int32_t Timestamp(uint16_t dosDate, uint16_t dosTime) {
  std::tm t{};
  t.tm_year = 80 + (dosDate >> 9);
  t.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
  t.tm_mday = dosDate & 0x1F;
  t.tm_hour = dosTime >> 11;
  t.tm_min = (dosTime >> 5) & 0x3F;
  t.tm_sec = (dosTime & 0x1F) * 2;
  std::tm asked = t;
  time_t seconds = timegm(&t);
  // timegm carries an impossible field over into the next one (31 April is
  // 1 May), so a moment that does not come back as asked was not valid.
  if (t.tm_year != asked.tm_year || t.tm_mon != asked.tm_mon || t.tm_mday != asked.tm_mday ||
      t.tm_hour != asked.tm_hour || t.tm_min != asked.tm_min || t.tm_sec != asked.tm_sec) {
    return 0;
  }
  return seconds > INT32_MAX ? INT32_MAX : static_cast<int32_t>(seconds);
}

NameParts SplitName(const std::vector<uint8_t>& name, unsigned codePage) {
  constexpr size_t kRoom = 199;  // each field keeps one byte for its zero
  struct Char {
    size_t offset, width;
  };
  std::vector<Char> chars;
  for (size_t i = 0; i < name.size(); i += chars.back().width) {
    chars.push_back({i, IsLeadByte(name[i], codePage) ? size_t{2} : size_t{1}});
  }
  size_t directoryEnd = 0;  // just past the last separator, 0 for none
  for (const Char& c : chars) {
    if (c.width == 1 && (name[c.offset] == '/' || name[c.offset] == '\\'))
      directoryEnd = c.offset + 1;
  }
  NameParts parts;
  if (directoryEnd > 0) {
    std::vector<uint8_t> path;
    for (const Char& c : chars) {
      if (c.offset >= directoryEnd || path.size() + c.width > kRoom) break;
      for (size_t k = 0; k < c.width; ++k) {
        uint8_t b = name[c.offset + k];
        path.push_back(c.width == 1 && b == '/' ? '\\' : b);
      }
    }
    parts.path = path;
  }
  if (directoryEnd < name.size()) {
    size_t start = directoryEnd;
    if (name.size() - start > kRoom) {
      for (const Char& c : chars) {
        if (c.offset >= name.size() - kRoom && c.offset >= directoryEnd) {
          start = c.offset;
          break;
        }
      }
    }
    parts.filename = std::vector<uint8_t>(name.begin() + static_cast<long>(start), name.end());
  }
  return parts;
}

uint32_t Archive::ReadAt(uint64_t* pos, uint8_t* out, uint32_t count) const {
  uint64_t available = *pos < bytes_.size() ? bytes_.size() - *pos : 0;
  uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(available, count));
  if (n > 0) std::memcpy(out, bytes_.data() + *pos, n);
  if (n < count) std::memset(out + n, 0, count - n);
  *pos += n;
  return n;
}

std::optional<uint64_t> Archive::SearchBackwards() const {
  uint64_t end = bytes_.size() - 18;
  for (int window = 0; window < 65; ++window) {
    bool last = end <= 1024;
    uint64_t start = last ? 0 : end - 1024;
    for (uint64_t k = start; k + 4 <= end; ++k) {
      if (std::memcmp(bytes_.data() + k, kEndSignature, 4) == 0) return k + 4;
    }
    if (last) return std::nullopt;
    end = start + 4;
  }
  return std::nullopt;
}

std::optional<uint64_t> Archive::EndRecordBody() const {
  const size_t size = bytes_.size();
  if (size < 22) {  // the move to 22 before the end is refused: read at 0
    if (size < 4 || std::memcmp(bytes_.data(), kEndSignature, 4) != 0) return std::nullopt;
    return 4;
  }
  if (std::memcmp(bytes_.data() + size - 22, kEndSignature, 4) == 0) return size - 18;
  return SearchBackwards();
}

std::optional<std::vector<ListedEntry>> Archive::Listing() const {
  std::optional<uint64_t> body = EndRecordBody();
  if (!body) return std::nullopt;
  uint64_t pos = *body;
  uint8_t end[18];
  ReadAt(&pos, end, sizeof end);
  uint32_t directorySize = Le32(end + 8);
  uint32_t directoryOffset = Le32(end + 12);
  int32_t back = static_cast<int32_t>(0u - (directorySize + 22u));
  // A refused move leaves the file after the end record, and the refusal's
  // value stands as the directory's start.
  uint32_t directoryStart =
      MoveBy(&pos, back) ? static_cast<uint32_t>(pos) : static_cast<uint32_t>(kRefused);
  uint32_t shift = directoryStart - directoryOffset;

  std::vector<ListedEntry> entries;
  for (;;) {
    uint8_t signature[4];
    if (ReadAt(&pos, signature, 4) < 4 || std::memcmp(signature, kCentralSignature, 4) != 0) break;
    uint8_t header[42];
    ReadAt(&pos, header, sizeof header);
    ListedEntry e;
    e.fields = ParseFields(header + 6);
    e.position = Le32(header + 38) + shift;
    e.name.resize(Le16(header + 24));
    ReadAt(&pos, e.name.data(), static_cast<uint32_t>(e.name.size()));
    MoveBy(&pos, static_cast<int64_t>(Le16(header + 26)) + Le16(header + 28));
    entries.push_back(std::move(e));
  }
  return entries;
}

std::optional<LocalEntry> Archive::LocalHeaderAt(int32_t offset) const {
  uint64_t pos = 0;
  MoveBy(&pos, offset);  // a negative offset is refused: the header is read at 0
  uint8_t signature[4];
  if (ReadAt(&pos, signature, 4) < 4 || std::memcmp(signature, kLocalSignature, 4) != 0) {
    return std::nullopt;
  }
  uint8_t header[26];
  if (ReadAt(&pos, header, sizeof header) < sizeof header) return std::nullopt;
  LocalEntry e;
  e.flags = Le16(header + 2);
  e.fields = ParseFields(header + 4);
  uint16_t nameLength = Le16(header + 22);
  uint16_t extraLength = Le16(header + 24);
  e.dataStart = pos + nameLength + extraLength;
  e.name.resize(nameLength);
  ReadAt(&pos, e.name.data(), nameLength);
  if ((e.flags & 0x0008) != 0) {
    // Sizes and CRC-32 from the first central header at the same position.
    std::optional<std::vector<ListedEntry>> listing = Listing();
    if (listing) {
      for (const ListedEntry& listed : *listing) {
        if (listed.position != static_cast<uint32_t>(offset)) continue;
        e.fields.crc = listed.fields.crc;
        e.fields.compressedSize = listed.fields.compressedSize;
        e.fields.uncompressedSize = listed.fields.uncompressedSize;
        break;
      }
    }
  }
  return e;
}

std::vector<uint8_t> Archive::StoredData(const LocalEntry& entry) const {
  std::vector<uint8_t> out(entry.fields.uncompressedSize, 0);
  uint32_t wanted = std::min(entry.fields.compressedSize, entry.fields.uncompressedSize);
  uint64_t pos = entry.dataStart;
  ReadAt(&pos, out.data(), wanted);
  return out;
}

std::optional<std::vector<uint8_t>> Archive::InflatedData(const LocalEntry& entry) const {
  uint64_t start = std::min<uint64_t>(entry.dataStart, bytes_.size());
  uint64_t count = std::min<uint64_t>(entry.fields.compressedSize, bytes_.size() - start);
  std::vector<uint8_t> input(bytes_.begin() + static_cast<long>(start),
                             bytes_.begin() + static_cast<long>(start + count));
  std::vector<uint8_t> out(entry.fields.uncompressedSize, 0);
  uint8_t none[1];
  z_stream z{};
  z.next_in = input.empty() ? none : input.data();
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = out.empty() ? none : out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) std::abort();
  int status = inflate(&z, Z_NO_FLUSH);
  inflateEnd(&z);
  if (status < 0) return std::nullopt;
  return out;
}

}  // namespace model
