#include "zip_probe.h"

#include <vector>

namespace {

constexpr uint32_t kEndRecordSignature = 0x06054b50;
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr DWORD kEndRecordSize = 22;
constexpr DWORD kLongestComment = 65535;
constexpr DWORD kLocalHeaderSize = 30;

uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const unsigned char* p) { return U16(p) | static_cast<uint32_t>(U16(p + 2)) << 16; }

HANDLE OpenForReading(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads size bytes at offset; false on a seek or read failure.
bool ReadAt(HANDLE file, uint64_t offset, void* data, DWORD size, DWORD* got) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
         ReadFile(file, data, size, got, nullptr);
}

}  // namespace

bool HasEndRecord(const std::wstring& path) {
  HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  bool sized = GetFileSizeEx(file, &size) != 0;
  uint64_t tail = kEndRecordSize + kLongestComment;
  uint64_t start = sized && static_cast<uint64_t>(size.QuadPart) > tail ? size.QuadPart - tail : 0;
  std::vector<unsigned char> bytes(tail);
  DWORD got = 0;
  bool read = sized && ReadAt(file, start, bytes.data(), static_cast<DWORD>(tail), &got);
  CloseHandle(file);
  for (DWORD i = 0; read && i + 4 <= got; ++i) {
    if (U32(&bytes[i]) == kEndRecordSignature) return true;
  }
  return false;
}

ZipProbe::ZipProbe(const std::wstring& path) : file_(OpenForReading(path)) {}

ZipProbe::~ZipProbe() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

LocalHeader ZipProbe::HeaderAt(uint64_t position) const {
  LocalHeader header;
  unsigned char bytes[kLocalHeaderSize];
  DWORD got = 0;
  if (file_ == INVALID_HANDLE_VALUE || !ReadAt(file_, position, bytes, sizeof bytes, &got) ||
      got != sizeof bytes || U32(bytes) != kLocalHeaderSignature) {
    return header;
  }
  header.found = true;
  header.flags = U16(bytes + 6);
  header.method = U16(bytes + 8);
  header.nameLength = U16(bytes + 26);
  header.name.resize(header.nameLength);
  if (header.nameLength > 0 &&
      (!ReadFile(file_, &header.name[0], header.nameLength, &got, nullptr) ||
       got != header.nameLength)) {
    header.name.clear();
  }
  return header;
}
