#include "zip_probe.h"

#include <vector>

#include "zip/zip_format.h"

namespace {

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
  uint64_t tail = zip::kEndRecordSize + zip::kMaxCommentSize;
  uint64_t start = sized && static_cast<uint64_t>(size.QuadPart) > tail ? size.QuadPart - tail : 0;
  std::vector<uint8_t> bytes(tail);
  DWORD got = 0;
  bool read = sized && ReadAt(file, start, bytes.data(), static_cast<DWORD>(tail), &got);
  CloseHandle(file);
  for (DWORD i = 0; read && i + zip::kSignatureSize <= got; ++i) {
    if (zip::HasSignature(&bytes[i], zip::kEndRecordSignature)) return true;
  }
  return false;
}

ZipProbe::ZipProbe(const std::wstring& path) : file_(OpenForReading(path)) {}

ZipProbe::~ZipProbe() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

LocalHeader ZipProbe::HeaderAt(uint64_t position) const {
  LocalHeader header;
  uint8_t bytes[zip::kLocalHeaderSize];
  DWORD got = 0;
  if (file_ == INVALID_HANDLE_VALUE || !ReadAt(file_, position, bytes, sizeof bytes, &got) ||
      got != sizeof bytes || !zip::HasSignature(bytes, zip::kLocalHeaderSignature)) {
    return header;
  }
  zip::LocalHeader fields = zip::ParseLocalHeaderBody(bytes + zip::kSignatureSize);
  header.found = true;
  header.flags = fields.flags;
  header.method = fields.entry.method;
  header.nameLength = fields.nameLength;
  header.name.resize(header.nameLength);
  if (header.nameLength > 0 &&
      (!ReadFile(file_, &header.name[0], header.nameLength, &got, nullptr) ||
       got != header.nameLength)) {
    header.name.clear();
  }
  return header;
}
