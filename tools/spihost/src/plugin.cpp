#include "plugin.h"

#include <algorithm>
#include <cstring>

#include "user_paths.h"

namespace {

const char* ResultText(int code) {
  switch (code) {
    case SpiNotImplemented: return "not implemented for this input/output";
    case SpiOk: return "ok";
    case SpiAborted: return "aborted by the progress callback";
    case SpiCorrupt: return "archive is corrupt";
    case SpiNoMemory: return "out of memory";
    case SpiReadError: return "cannot open the archive file";
    default: return nullptr;
  }
}

}  // namespace

std::string ResultMessage(int code) {
  const char* text = ResultText(code);
  if (text == nullptr) return "unknown result " + std::to_string(code);
  return std::string(text) + " (result " + std::to_string(code) + ")";
}

PluginBlock::PluginBlock(HLOCAL block) : block_(block) {
  if (block_ == nullptr) return;
  size_ = LocalSize(block_);
  data_ = static_cast<const unsigned char*>(LocalLock(block_));
  if (data_ == nullptr) size_ = 0;  // a block of no bytes may not lock
}

PluginBlock::~PluginBlock() {
  if (block_ == nullptr) return;
  if (data_ != nullptr) LocalUnlock(block_);
  LocalFree(block_);
}

namespace {

template <class Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMachineAmd64 = 0x8664;

constexpr bool kWide = sizeof(void*) == 8;

// A plug-in of the other width: which spihost loads it.
std::string OtherWidth() {
  return kWide ? "a 32-bit plug-in, which spihost.exe loads; this spihost is 64-bit and loads "
                 "64-bit plug-ins (.sph) only"
               : "a 64-bit plug-in, which spihost64.exe loads; this spihost is 32-bit and loads "
                 "32-bit plug-ins (.spi) only";
}

// What the name's suffix says when it is the one viewers give plug-ins of
// the other width, else "".
std::string OtherWidthSuffix(const std::wstring& path) {
  const wchar_t* other = kWide ? L".spi" : L".sph";
  if (path.size() < 4 || lstrcmpiW(path.c_str() + path.size() - 4, other) != 0) return "";
  return kWide ? "; a .spi plug-in is for spihost.exe, this spihost is 64-bit"
               : "; a .sph plug-in is for spihost64.exe, this spihost is 32-bit";
}

// Why LoadLibrary refused the file, from its PE header: Windows says "bad
// format" for both a file that is no DLL and one of the other bitness.
std::string LoadFailure(const std::wstring& path) {
  DWORD loadError = GetLastError();
  std::string cannotOpen = OpenFailure(path);
  if (!cannotOpen.empty()) return cannotOpen + OtherWidthSuffix(path);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  unsigned char head[4096] = {};
  DWORD got = 0;
  bool read = file != INVALID_HANDLE_VALUE && ReadFile(file, head, sizeof head, &got, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  uint32_t pe = got >= 0x40 ? head[0x3C] | head[0x3D] << 8 | head[0x3E] << 16 : 0;
  if (!read || got < 0x40 || head[0] != 'M' || head[1] != 'Z' || pe + 6 > got ||
      std::memcmp(head + pe, "PE\0\0", 4) != 0) {
    return "not a DLL (no Windows program header)";
  }
  uint16_t machine = static_cast<uint16_t>(head[pe + 4] | head[pe + 5] << 8);
  if (machine == (kWide ? kMachineI386 : kMachineAmd64)) return OtherWidth();
  if (machine != (kWide ? kMachineAmd64 : kMachineI386)) return "a DLL for another processor";
  SetLastError(loadError);
  return LastErrorText();
}

template <class Record>
bool IsAllZero(const Record& record) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  for (size_t i = 0; i < sizeof record; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// The records of a listing block as entries. The list ends with an all-zero
// record; a plug-in may hand over a block larger than it filled, so the
// block's size only bounds the walk.
template <class Record>
void ReadListing(HLOCAL handle, std::vector<Entry>* entries) {
  PluginBlock block(handle);
  size_t capacity = block.Size() / sizeof(Record);
  for (size_t i = 0; i < capacity; ++i) {
    Record record;
    std::memcpy(&record, block.Data() + i * sizeof record, sizeof record);
    if (IsAllZero(record)) break;
    entries->push_back(EntryFromRecord(record));
  }
}

}  // namespace

bool Plugin::Load(const UserPath& path, bool classic, std::string* error) {
  path_ = path;
  module_ = LoadLibraryW(path.wide.c_str());
  if (module_ == nullptr) {
    *error = "cannot load the plug-in " + path.shown + ": " + LoadFailure(path.wide);
    return false;
  }
  GetPluginInfo_ = Export<GetPluginInfoFn>(module_, "GetPluginInfo");
  IsSupported_ = Export<IsSupportedFn>(module_, "IsSupported");
  GetArchiveInfo_ = Export<GetArchiveInfoFn>(module_, "GetArchiveInfo");
  GetFile_ = Export<GetFileFn>(module_, "GetFile");
  if (classic) return true;
  GetPluginInfoW_ = Export<GetPluginInfoWFn>(module_, "GetPluginInfoW");
  IsSupportedW_ = Export<IsSupportedWFn>(module_, "IsSupportedW");
  GetArchiveInfoW_ = Export<GetArchiveInfoWFn>(module_, "GetArchiveInfoW");
  GetFileW_ = Export<GetFileWFn>(module_, "GetFileW");
  // All five or none: a host that lists through one kind reads through the
  // same kind, and a plug-in with some W exports only is not one that knows
  // the extension.
  unicode_ = GetPluginInfoW_ != nullptr && IsSupportedW_ != nullptr &&
             GetArchiveInfoW_ != nullptr && GetFileW_ != nullptr &&
             GetProcAddress(module_, "GetFileInfoW") != nullptr;
  return true;
}

std::string Plugin::InfoString(int infono) const {
  if (unicode_) {
    WCHAR buf[1024] = {};
    GetPluginInfoW_(infono, buf, 1023);  // a zero stays even if it overruns
    return Utf8FromWide(buf, lstrlenW(buf));
  }
  if (GetPluginInfo_ == nullptr) return "";
  char buf[1024] = {};
  GetPluginInfo_(infono, buf, sizeof buf - 1);  // a zero stays even if it overruns
  return buf;
}

bool Plugin::Configure(HWND parent, int fnc, int* result) const {
  auto dialog = Export<ConfigurationDlgFn>(module_, "ConfigurationDlg");
  if (dialog == nullptr) return false;
  *result = dialog(parent, fnc);
  return true;
}

const char* Plugin::MissingExport(std::initializer_list<const char*> names) const {
  for (const char* name : names) {
    missing_ = std::string(name) + (unicode_ ? "W" : "");
    if (GetProcAddress(module_, missing_.c_str()) == nullptr) return missing_.c_str();
  }
  return nullptr;
}

int Plugin::Supports(const UserPath& file, void* dw) const {
  if (unicode_) return IsSupportedW_(file.wide.c_str(), dw);
  return IsSupported_(file.system.c_str(), reinterpret_cast<DWORD_PTR>(dw));
}

bool Plugin::ReadImage(const UserPath& archive) const {
  if (imageOf_ == archive.wide && !image_.empty()) return true;
  imageOf_.clear();
  image_.clear();
  HANDLE file = CreateFileW(archive.wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  bool read = GetFileSizeEx(file, &size) && static_cast<uint64_t>(size.QuadPart) < SIZE_MAX;
  if (read) image_.resize(static_cast<size_t>(size.QuadPart));
  for (size_t done = 0; read && done < image_.size();) {
    DWORD piece = static_cast<DWORD>(std::min<size_t>(image_.size() - done, 1u << 30));
    DWORD got = 0;
    read = ReadFile(file, image_.data() + done, piece, &got, nullptr) && got > 0;
    done += got;
  }
  CloseHandle(file);
  if (read) imageOf_ = archive.wide;
  return read;
}

int Plugin::GetFile(const UserPath& archive, uint64_t position, void* dest, unsigned flag,
                    ProgressCallback callback, SpiLongPtr callbackData) const {
  if (memory_) {
    if (!ReadImage(archive)) return SpiReadError;
    if (position > image_.size()) return SpiCorrupt;  // no such entry in the image
    const unsigned char* src = image_.data() + position;
    SpiLongPtr len = static_cast<SpiLongPtr>(image_.size() - position);
    flag |= 1;
    return unicode_ ? GetFileW_(reinterpret_cast<LPCWSTR>(src), len, static_cast<LPWSTR>(dest),
                                flag, callback, callbackData)
                    : GetFile_(reinterpret_cast<LPCSTR>(src), len, static_cast<HLOCAL*>(dest),
                               flag, callback, callbackData);
  }
  // Past 2 GiB the position goes through the signed argument as viewers
  // pass it, and the plug-in takes it back as the unsigned value it listed.
  SpiLongPtr at = static_cast<SpiLongPtr>(static_cast<SpiRecordNumber>(position));
  return unicode_ ? GetFileW_(archive.wide.c_str(), at, static_cast<LPWSTR>(dest), flag, callback,
                              callbackData)
                  : GetFile_(archive.system.c_str(), at, static_cast<HLOCAL*>(dest), flag,
                             callback, callbackData);
}

int Plugin::List(const UserPath& archive, std::vector<Entry>* entries) const {
  HLOCAL handle = nullptr;
  int result = SpiReadError;
  if (!memory_) {
    result = unicode_ ? GetArchiveInfoW_(archive.wide.c_str(), 0, 0, &handle)
                      : GetArchiveInfo_(archive.system.c_str(), 0, 0, &handle);
  } else if (ReadImage(archive)) {
    SpiLongPtr len = static_cast<SpiLongPtr>(image_.size());
    const void* buf = image_.data();
    result = unicode_ ? GetArchiveInfoW_(static_cast<LPCWSTR>(buf), len, 1, &handle)
                      : GetArchiveInfo_(static_cast<LPCSTR>(buf), len, 1, &handle);
  }
  // On failure the slot holds no block of ours (it stays null or is set null).
  if (result != SpiOk) return result;
  if (unicode_) ReadListing<fileInfoW>(handle, entries);
  else ReadListing<fileInfo>(handle, entries);
  return SpiOk;
}

int Plugin::Extract(const UserPath& archive, uint64_t position, ProgressCallback callback,
                    SpiLongPtr callbackData, HLOCAL* block) const {
  *block = nullptr;
  HLOCAL handle = nullptr;
  // GetFileW's `dest`, for memory output, is the address of the slot.
  int result = GetFile(archive, position, &handle, kSpiOutputToMemory, callback, callbackData);
  if (result != SpiOk) {
    // Only an abort at the final callback leaves a block that is ours to free.
    if (result == SpiAborted && handle != nullptr) LocalFree(handle);
    return result;
  }
  *block = handle;
  return SpiOk;
}

int Plugin::ExtractToFolder(const UserPath& archive, uint64_t position, const std::wstring& folder,
                            ProgressCallback callback, SpiLongPtr callbackData) const {
  std::wstring wide = folder;
  if (unicode_) return GetFile(archive, position, &wide[0], 0, callback, callbackData);
  BOOL lossy = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, folder.c_str(), -1, nullptr, 0,
                              nullptr, &lossy);
  if (n <= 0 || lossy) return SpiOtherError;
  std::string ansi(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, folder.c_str(), -1, &ansi[0], n, nullptr,
                      nullptr);
  return GetFile(archive, position, &ansi[0], 0, callback, callbackData);
}
