// A loaded 00AM plug-in and the few calls a host makes through it: the
// listing as a vector of entries, one entry extracted into a memory block.
// A plug-in that has all five W exports is driven through them, unless the
// classic ones are asked for; one that lacks any is driven through the classic ones.
#ifndef SPIHOST_PLUGIN_H
#define SPIHOST_PLUGIN_H

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "entry_names.h"
#include "host/spi_api.h"
#include "user_paths.h"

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
  // Loads the DLL and looks the exports up by name; with `classic` the W
  // exports are left alone. False, with *error saying why, when the DLL
  // does not load; a missing export is reported only when a command needs it.
  bool Load(const UserPath& path, bool classic, std::string* error);
  const UserPath& Path() const { return path_; }

  // Whether the calls below go to the W exports.
  bool Unicode() const { return unicode_; }

  // With `memory`, List and the extractions read the archive into memory
  // once and hand the plug-in its image, as a viewer that holds an archive
  // inside another does (input kind 1); a file that cannot be read gives
  // SpiReadError, as the plug-in's own open would.
  void UseMemory(bool memory) { memory_ = memory; }

  // Information string `infono` (0 to 3), "" without GetPluginInfo.
  std::string InfoString(int infono) const;

  // The name of the first export of `names` (classic names; their W twins
  // when the W exports are used) that the plug-in lacks, or null.
  const char* MissingExport(std::initializer_list<const char*> names) const;

  // IsSupported's answer for the file, `dw` a handle or a pointer.
  int Supports(const UserPath& file, void* dw) const;

  // The archive's entries as GetArchiveInfo lists them; the plug-in's result.
  int List(const UserPath& archive, std::vector<Entry>* entries) const;

  // One entry (by its local header position) extracted into memory with
  // GetFile; on SpiOk *block holds the plug-in's block (null on any error).
  int Extract(const UserPath& archive, uint64_t position, ProgressCallback callback,
              SpiLongPtr callbackData, HLOCAL* block) const;

  // One entry written by the plug-in itself into `folder` (GetFile's output
  // to a folder), under the file name its record gives. The folder goes to
  // the classic export in the ANSI code page: SpiOtherError, as the plug-in
  // gives for a folder it cannot use, when the code page cannot name it.
  int ExtractToFolder(const UserPath& archive, uint64_t position, const std::wstring& folder,
                      ProgressCallback callback, SpiLongPtr callbackData) const;

  // ConfigurationDlg(parent, fnc): the About box (0) or the settings (1),
  // returning when the user closes it. False when the plug-in lacks it.
  bool Configure(HWND parent, int fnc, int* result) const;

 private:
  HMODULE module_ = nullptr;
  UserPath path_;
  bool unicode_ = false;
  mutable std::string missing_;  // MissingExport's answer, kept for its pointer
  bool memory_ = false;
  // The image of the archive last read, for memory input.
  mutable std::wstring imageOf_;
  mutable std::vector<unsigned char> image_;

  // The archive's image, read when it is not the one held; false when the
  // file cannot be read.
  bool ReadImage(const UserPath& archive) const;
  // `src` and `len` of GetFile: the archive's path and the position, or the
  // image from the position on.
  int GetFile(const UserPath& archive, uint64_t position, void* dest, unsigned flag,
              ProgressCallback callback, SpiLongPtr callbackData) const;

  // Each of these is null when the plug-in lacks the export.
  GetPluginInfoFn GetPluginInfo_ = nullptr;
  IsSupportedFn IsSupported_ = nullptr;
  GetArchiveInfoFn GetArchiveInfo_ = nullptr;
  GetFileFn GetFile_ = nullptr;
  GetPluginInfoWFn GetPluginInfoW_ = nullptr;
  IsSupportedWFn IsSupportedW_ = nullptr;
  GetArchiveInfoWFn GetArchiveInfoW_ = nullptr;
  GetFileWFn GetFileW_ = nullptr;
};

#endif
