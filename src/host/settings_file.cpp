#include "host/settings_file.h"

#include <cstring>

#include "common/work_buffer.h"

namespace {

// Room for a path: long enough for any folder a viewer is installed in; a
// longer one has no settings there.
constexpr size_t kPathRoom = 1024;

HMODULE g_module = nullptr;

// Appends ASCII to a path of `*length` units; false when it does not fit.
bool Append(WCHAR* path, size_t* length, const char* ascii) {
  size_t n = std::strlen(ascii);
  if (*length + n + 1 > kPathRoom) return false;
  for (size_t i = 0; i < n; ++i) path[(*length)++] = static_cast<WCHAR>(ascii[i]);
  path[*length] = 0;
  return true;
}

bool BesideModule(WCHAR* path) {
  DWORD n = GetModuleFileNameW(g_module, path, static_cast<DWORD>(kPathRoom));
  if (n == 0 || n >= kPathRoom) return false;
  size_t length = n;
  while (length > 0 && path[length - 1] != '\\' && path[length - 1] != '/') --length;
  if (length == 0) return false;
  path[length] = 0;
  return Append(path, &length, "tolva.ini");
}

// %APPDATA%\tolva, and with `file` the settings file in it.
bool UnderAppData(WCHAR* path, bool file) {
  WCHAR name[8];
  size_t nameLength = 0;
  Append(name, &nameLength, "APPDATA");
  DWORD n = GetEnvironmentVariableW(name, path, static_cast<DWORD>(kPathRoom));
  if (n == 0 || n >= kPathRoom) return false;
  size_t length = n;
  if (!Append(path, &length, "\\tolva")) return false;
  return !file || Append(path, &length, "\\tolva.ini");
}

// What tells one state of the file from another.
struct FileStamp {
  FILETIME time = {};
  uint64_t size = 0;
};

bool SameStamp(const FileStamp& a, const FileStamp& b) {
  return a.size == b.size && a.time.dwLowDateTime == b.time.dwLowDateTime &&
         a.time.dwHighDateTime == b.time.dwHighDateTime;
}

// Whether a file (not a folder) is at `path`, and its stamp.
bool StampOf(const WCHAR* path, FileStamp* stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return false;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  stamp->time = data.ftLastWriteTime;
  stamp->size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  return true;
}

// The settings file that is there, beside the module first; false if none.
bool FindSettingsFile(WCHAR* path, FileStamp* stamp) {
  if (BesideModule(path) && StampOf(path, stamp)) return true;
  return UnderAppData(path, true) && StampOf(path, stamp);
}

// The file's settings; false when it cannot be read now (it is then read
// again on the next call). A file too long, or damaged, gives the defaults.
bool ReadSettingsFile(const WCHAR* path, Settings* settings) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  WorkBuffer text;
  DWORD got = 0;
  bool read = text.Allocate(kSettingsFileLimit + 1) &&
              ReadFile(file, text.Data(), kSettingsFileLimit + 1, &got, nullptr);
  CloseHandle(file);
  if (!read) return false;
  ParseSettings(reinterpret_cast<const char*>(text.Data()), got, settings);
  return true;
}

// The last reading: which file, in which state, and what it said.
struct SettingsCache {
  SRWLOCK lock = SRWLOCK_INIT;
  bool filled = false;
  WCHAR path[kPathRoom] = {};
  FileStamp stamp;
  Settings settings;
};
SettingsCache g_cache;

bool SamePath(const WCHAR* a, const WCHAR* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

bool CachedMatch(const WCHAR* path, const FileStamp& stamp, Settings* settings) {
  if (!g_cache.filled || !SamePath(g_cache.path, path) || !SameStamp(g_cache.stamp, stamp)) {
    return false;
  }
  *settings = g_cache.settings;
  return true;
}

bool WriteSettingsFile(const WCHAR* path, const Settings& settings) {
  char text[512];
  size_t length = FormatSettings(settings, text, sizeof text);
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = length > 0 && WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr) &&
            written == length;
  ok = CloseHandle(file) && ok;
  // A file cut short would read as damaged: none is better.
  if (!ok) DeleteFileW(path);
  return ok;
}

bool WriteUnderAppData(const Settings& settings) {
  WCHAR path[kPathRoom];
  if (!UnderAppData(path, false)) return false;
  CreateDirectoryW(path, nullptr);  // there already, or made now; the write tells
  return UnderAppData(path, true) && WriteSettingsFile(path, settings);
}

}  // namespace

void SetSettingsModule(HMODULE module) { g_module = module; }

Settings CurrentSettings() {
  WCHAR path[kPathRoom];
  FileStamp stamp;
  if (!FindSettingsFile(path, &stamp)) path[0] = 0;
  Settings settings;
  AcquireSRWLockShared(&g_cache.lock);
  bool cached = CachedMatch(path, stamp, &settings);
  ReleaseSRWLockShared(&g_cache.lock);
  if (cached) return settings;
  // One reading per change, whichever thread sees it first.
  AcquireSRWLockExclusive(&g_cache.lock);
  if (!CachedMatch(path, stamp, &settings)) {
    settings = Settings();
    if (path[0] == 0 || ReadSettingsFile(path, &settings)) {
      g_cache.filled = true;
      std::memcpy(g_cache.path, path, sizeof path);
      g_cache.stamp = stamp;
      g_cache.settings = settings;
    }
  }
  ReleaseSRWLockExclusive(&g_cache.lock);
  return settings;
}

bool SaveSettings(const Settings& settings) {
  WCHAR path[kPathRoom];
  FileStamp stamp;
  if (FindSettingsFile(path, &stamp)) return WriteSettingsFile(path, settings);
  if (BesideModule(path) && WriteSettingsFile(path, settings)) return true;
  return WriteUnderAppData(settings);
}
