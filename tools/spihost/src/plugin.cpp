#include "plugin.h"

#include <cstring>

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
  if (code == kEntryOutOfReach) return "the entry lies past 2 GiB, beyond GetFile's reach";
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

bool IsAllZero(const fileInfo& record) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  for (size_t i = 0; i < sizeof record; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace

bool Plugin::Load(const std::string& path, std::string* error) {
  path_ = path;
  module_ = LoadLibraryA(path.c_str());
  if (module_ == nullptr) {
    *error = "cannot load the plug-in " + path + " (Windows error " +
             std::to_string(GetLastError()) + ")";
    return false;
  }
  GetPluginInfo = Export<GetPluginInfoFn>(module_, "GetPluginInfo");
  IsSupported = Export<IsSupportedFn>(module_, "IsSupported");
  GetArchiveInfo = Export<GetArchiveInfoFn>(module_, "GetArchiveInfo");
  GetFileInfo = Export<GetFileInfoFn>(module_, "GetFileInfo");
  GetFile = Export<GetFileFn>(module_, "GetFile");
  return true;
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

int Plugin::Extract(const std::string& archive, uint32_t position, ProgressCallback callback,
                    LONG callbackData, HLOCAL* block) const {
  *block = nullptr;
  if (position > 0x7FFFFFFFu) return kEntryOutOfReach;
  HLOCAL handle = nullptr;
  int result = GetFile(archive.c_str(), static_cast<LONG>(position), &handle, kFileToMemory,
                       callback, callbackData);
  if (result != SpiOk) {
    // Only an abort at the final callback leaves a block that is ours to free.
    if (result == SpiAborted && handle != nullptr) LocalFree(handle);
    return result;
  }
  *block = handle;
  return SpiOk;
}
