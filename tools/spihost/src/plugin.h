// A loaded 00AM plug-in and the few calls a host makes through it: the
// listing as a vector of records, one entry extracted into a memory block.
#ifndef SPIHOST_PLUGIN_H
#define SPIHOST_PLUGIN_H

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "spi_api.h"
#include "user_paths.h"

// GetFile's flag for "archive is a file, output goes to memory".
constexpr unsigned kFileToMemory = 0x0100;

// A result code in words for messages, with its number: "archive is corrupt
// (result 3)"; codes no plug-in should return are given as numbers only.
std::string ResultMessage(int code);

// A memory block the plug-in handed over: locked while this object lives,
// freed with LocalFree after.
class PluginBlock {
 public:
  explicit PluginBlock(HLOCAL block);
  ~PluginBlock();
  PluginBlock(const PluginBlock&) = delete;
  PluginBlock& operator=(const PluginBlock&) = delete;
  const unsigned char* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  HLOCAL block_;
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

class Plugin {
 public:
  // Loads the DLL and looks the five exports up by name. False, with *error
  // saying why, when the DLL does not load; a missing export is reported
  // only when a command needs it.
  bool Load(const UserPath& path, std::string* error);
  const UserPath& Path() const { return path_; }

  // Information string `infono` (0 to 3), "" without GetPluginInfo.
  std::string InfoString(int infono) const;

  // Each of these is null when the plug-in lacks the export.
  GetPluginInfoFn GetPluginInfo = nullptr;
  IsSupportedFn IsSupported = nullptr;
  GetArchiveInfoFn GetArchiveInfo = nullptr;
  GetFileInfoFn GetFileInfo = nullptr;
  GetFileFn GetFile = nullptr;

  // The name of the first of `names` the plug-in lacks, or null.
  const char* MissingExport(std::initializer_list<const char*> names) const;

  // The archive's entries as GetArchiveInfo lists them; the plug-in's result.
  int List(const std::string& archive, std::vector<fileInfo>* entries) const;

  // One entry (by its local header position) extracted into memory with
  // GetFile; on SpiOk *block holds the plug-in's block (null on any error).
  int Extract(const std::string& archive, SpiRecordNumber position, ProgressCallback callback,
              SpiLongPtr callbackData, HLOCAL* block) const;

 private:
  HMODULE module_ = nullptr;
  UserPath path_;
};

#endif
