// A copy of the plug-in in a folder of its own, loaded as a module of its
// own, with %APPDATA% pointed at a folder of the test's while it lives: the
// settings files it reads and writes are the test's alone, whatever else
// runs beside it. Its listings are taken apart into names, classic and W.
#ifndef TOLVA_TESTS_PLUGIN_COPY_H
#define TOLVA_TESTS_PLUGIN_COPY_H

#include <windows.h>

#include <string>
#include <vector>

#include "host/spi_api.h"

class PluginCopy {
 public:
  // Copies and loads the plug-in under the scratch folder `name`.
  explicit PluginCopy(const std::string& name);
  ~PluginCopy();
  PluginCopy(const PluginCopy&) = delete;
  PluginCopy& operator=(const PluginCopy&) = delete;

  bool Loaded() const { return module_ != nullptr; }
  const std::string& Folder() const { return folder_; }
  std::string IniBeside() const { return folder_ + "\\tolva.ini"; }
  const std::string& AppData() const { return appData_; }
  std::string IniUnderAppData() const { return appData_ + "\\tolva\\tolva.ini"; }

  template <class Fn>
  Fn Export(const char* name) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

  // The listed names (path and filename) of the archive file: the classic
  // records' bytes, and the W records' as UTF-8. Empty on a failed listing.
  std::vector<std::string> ClassicNames(const std::string& archive) const;
  std::vector<std::string> WideNames(const std::string& archive) const;
  // GetFileInfo by name, classic and W (the name given in UTF-8); their results.
  int ClassicLookup(const std::string& archive, const std::string& name) const;
  int WideLookup(const std::string& archive, const std::string& utf8Name) const;

 private:
  std::string folder_;
  std::string appData_;
  std::wstring savedAppData_;
  bool hadAppData_ = false;
  HMODULE module_ = nullptr;
};

// Files and folders for the tests' settings.
bool WriteTextFile(const std::string& path, const std::string& text);
// The file's bytes; empty when it cannot be read.
std::string ReadTextFile(const std::string& path);
bool FileExists(const std::string& path);
// Removes a folder and everything in it.
void RemoveTree(const std::string& folder);
std::string Utf8(const std::wstring& wide);
std::wstring Wide(const std::string& utf8);

#endif
