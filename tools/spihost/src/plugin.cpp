#include "plugin.h"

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

// Why LoadLibrary refused the file, from its PE header: Windows says "bad
// format" for both a file that is no DLL and one of the other bitness.
std::string LoadFailure(const std::string& path) {
  DWORD loadError = GetLastError();
  std::string cannotOpen = OpenFailure(path);
  if (!cannotOpen.empty()) return cannotOpen;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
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
  constexpr bool kWide = sizeof(void*) == 8;
  if (machine == (kWide ? kMachineI386 : kMachineAmd64)) {
    return kWide ? "a 32-bit DLL; this spihost is 64-bit and loads 64-bit plug-ins (.sph) only"
                 : "a 64-bit DLL; this spihost is 32-bit and loads 32-bit plug-ins (.spi) only";
  }
  if (machine != (kWide ? kMachineAmd64 : kMachineI386)) return "a DLL for another processor";
  SetLastError(loadError);
  return LastErrorText();
}

bool IsAllZero(const fileInfo& record) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  for (size_t i = 0; i < sizeof record; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace

bool Plugin::Load(const UserPath& path, std::string* error) {
  path_ = path;
  module_ = LoadLibraryA(path.system.c_str());
  if (module_ == nullptr) {
    *error = "cannot load the plug-in " + path.shown + ": " + LoadFailure(path.system);
    return false;
  }
  GetPluginInfo = Export<GetPluginInfoFn>(module_, "GetPluginInfo");
  IsSupported = Export<IsSupportedFn>(module_, "IsSupported");
  GetArchiveInfo = Export<GetArchiveInfoFn>(module_, "GetArchiveInfo");
  GetFileInfo = Export<GetFileInfoFn>(module_, "GetFileInfo");
  GetFile = Export<GetFileFn>(module_, "GetFile");
  return true;
}

std::string Plugin::InfoString(int infono) const {
  if (GetPluginInfo == nullptr) return "";
  char buf[1024] = {};
  GetPluginInfo(infono, buf, sizeof buf - 1);  // a zero stays even if it overruns
  return buf;
}

const char* Plugin::MissingExport(std::initializer_list<const char*> names) const {
  for (const char* name : names) {
    if (GetProcAddress(module_, name) == nullptr) return name;
  }
  return nullptr;
}

int Plugin::List(const std::string& archive, std::vector<fileInfo>* entries) const {
  HLOCAL handle = nullptr;
  int result = GetArchiveInfo(archive.c_str(), 0, 0, &handle);
  // On failure the slot holds no block of ours (it stays null or is set null).
  if (result != SpiOk) return result;
  PluginBlock block(handle);
  // The list ends with an all-zero record; a plug-in may hand over a block
  // larger than it filled, so the block's size only bounds the walk.
  size_t capacity = block.Size() / sizeof(fileInfo);
  for (size_t i = 0; i < capacity; ++i) {
    fileInfo record;
    std::memcpy(&record, block.Data() + i * sizeof record, sizeof record);
    if (IsAllZero(record)) break;
    entries->push_back(record);
  }
  return SpiOk;
}

int Plugin::Extract(const std::string& archive, SpiRecordNumber position,
                    ProgressCallback callback, SpiLongPtr callbackData, HLOCAL* block) const {
  *block = nullptr;
  // Past 2 GiB the position goes through the signed argument as viewers
  // pass it, and the plug-in takes it back as the unsigned value it listed.
  HLOCAL handle = nullptr;
  int result = GetFile(archive.c_str(), static_cast<SpiLongPtr>(position), &handle, kFileToMemory,
                       callback, callbackData);
  if (result != SpiOk) {
    // Only an abort at the final callback leaves a block that is ours to free.
    if (result == SpiAborted && handle != nullptr) LocalFree(handle);
    return result;
  }
  *block = handle;
  return SpiOk;
}
