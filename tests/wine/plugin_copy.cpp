/*
 * Gives a test its own loaded module of the plug-in and reaches it through exports looked up by
 * name. The constructor prepares two scratch folders, redirects %APPDATA%, then copies and loads
 * the DLL; the destructor takes these steps back. The name listings pass the returned block
 * through Records and join each record's two strings, while the W variants convert at the edges
 * with Wide and Utf8, so tests handle only UTF-8. The exports are called unchecked, so Loaded()
 * must be true first.
 */
#include "plugin_copy.h"

#include <cstring>

#include "plugin_host.h"
#include "spi_host.h"

namespace {

std::string FilePart(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whole records only: the division drops any odd bytes at the end. The last record is the
// terminator, so a block of three records yields two.
template <class Record>
std::vector<Record> Records(HLOCAL block) {
  std::vector<Record> records;
  if (block == nullptr) return records;
  std::vector<uint8_t> bytes = TakeBlock(block);
  size_t n = bytes.size() / sizeof(Record);
  records.resize(n);
  if (n > 0) std::memcpy(records.data(), bytes.data(), n * sizeof(Record));
  if (!records.empty()) records.pop_back();  // the terminator
  return records;
}

}  // namespace

// The first call only measures, the second fills. Lengths are passed explicitly, so no terminating
// zero is counted; empty or failed input gives an empty string.
std::string Utf8(const std::wstring& wide) {
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n,
                        nullptr, nullptr);
  }
  return out;
}

std::wstring Wide(const std::string& utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  }
  return out;
}

bool WriteTextFile(const std::string& path, const std::string& text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size();
  // CloseHandle stands first so that the handle is closed even when the write failed or fell
  // short.
  return CloseHandle(file) && ok;
}

std::string ReadTextFile(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

bool FileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Works depth first, because RemoveDirectoryA takes only an empty folder. A folder that does not
// exist is passed over silently.
void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      // Following these two entries would recurse without end.
      if (name == "." || name == "..") continue;
      std::string path = folder + "\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(path);
      } else {
        // DeleteFileA refuses a read-only file, so the attribute goes first.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(search, &found));
    // An open search handle would keep the folder from being removed.
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

PluginCopy::PluginCopy(const std::string& name) {
  folder_ = ScratchPath(name);
  appData_ = folder_ + "-appdata";
  // Leftovers of an earlier run must not be read as settings.
  RemoveTree(folder_);
  RemoveTree(appData_);
  CreateDirectoryA(folder_.c_str(), nullptr);
  CreateDirectoryA(appData_.c_str(), nullptr);
  wchar_t saved[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"APPDATA", saved, MAX_PATH);
  hadAppData_ = n > 0 && n < MAX_PATH;
  if (hadAppData_) savedAppData_.assign(saved, n);
  // Set before the copy loads, so even its start-up code sees the test's folder.
  SetEnvironmentVariableA("APPDATA", appData_.c_str());
  char plugin[MAX_PATH];
  // An early return leaves module_ null, which Loaded() reports; the destructor still restores
  // %APPDATA%.
  if (GetModuleFileNameA(ThePlugin().module, plugin, sizeof plugin) == 0) return;
  std::string copy = folder_ + "\\copy-" + FilePart(plugin);
  if (!CopyFileA(plugin, copy.c_str(), FALSE)) return;
  module_ = LoadLibraryA(copy.c_str());
}

PluginCopy::~PluginCopy() {
  // Unloading comes before RemoveTree, since Windows does not delete the file of a loaded DLL.
  if (module_ != nullptr) FreeLibrary(module_);
  // A null value removes the variable.
  SetEnvironmentVariableW(L"APPDATA", hadAppData_ ? savedAppData_.c_str() : nullptr);
  RemoveTree(folder_);
  RemoveTree(appData_);
}

std::vector<std::string> PluginCopy::ClassicNames(const std::string& archive) const {
  HLOCAL block = nullptr;
  std::vector<std::string> names;
  auto list = Export<GetArchiveInfoFn>("GetArchiveInfo");
  if (list(archive.c_str(), 0, 0, &block) != SpiOk) return names;
  for (const fileInfo& r : Records<fileInfo>(block)) {
    names.push_back(std::string(r.path) + r.filename);
  }
  return names;
}

std::vector<std::string> PluginCopy::WideNames(const std::string& archive) const {
  HLOCAL block = nullptr;
  std::vector<std::string> names;
  auto list = Export<GetArchiveInfoWFn>("GetArchiveInfoW");
  if (list(Wide(archive).c_str(), 0, 0, &block) != SpiOk) return names;
  for (const fileInfoW& r : Records<fileInfoW>(block)) {
    names.push_back(Utf8(std::wstring(r.path) + r.filename));
  }
  return names;
}

int PluginCopy::ClassicLookup(const std::string& archive, const std::string& name) const {
  fileInfo record = {};
  auto lookup = Export<GetFileInfoFn>("GetFileInfo");
  // The name picks the entry, so the position stays 0; the filled record is dropped and only the
  // result code counts.
  return lookup(archive.c_str(), 0, name.c_str(), 0, &record);
}

int PluginCopy::WideLookup(const std::string& archive, const std::string& utf8Name) const {
  fileInfoW record = {};
  auto lookup = Export<GetFileInfoWFn>("GetFileInfoW");
  return lookup(Wide(archive).c_str(), 0, Wide(utf8Name).c_str(), 0, &record);
}
