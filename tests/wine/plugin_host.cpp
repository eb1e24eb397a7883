/*
 * Hosts a plug-in DLL inside the test process and gives the tests real files and folders to feed
 * it. ParseHostArguments has to run before the first ThePlugin call, because the plug-in is loaded
 * once, from the path stored by then. Archives go through the scratch directory, which the first
 * caller creates. A setup step that is found to fail prints to stderr and ends the process with
 * code 2, while the query helpers return false or an empty result instead.
 */
#include "plugin_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string g_pluginPath;
std::vector<std::string> g_fixtureDirs;
unsigned g_codePage = 0;

template <class Fn>
Fn Export(HMODULE module, const char* name) {
  FARPROC p = GetProcAddress(module, name);
  if (p == nullptr) {
    std::fprintf(stderr, "plug-in has no export %s\n", name);
    std::exit(2);
  }
  // The detour through void* avoids the compiler warning about casting between unrelated function
  // pointer types.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(p));
}

// The process ID in the name keeps test processes that run at the same time apart. The initializer
// runs on the first call only, so later calls just return the stored path.
std::string& ScratchDir() {
  static std::string dir = [] {
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    // GetTempPathA ends its result with a backslash, so none is added here.
    std::string d = std::string(base) + "tolva-test-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(d.c_str(), nullptr);
    std::atexit([] {
      WIN32_FIND_DATAA f;
      std::string pattern = ScratchDir() + "\\*";
      HANDLE h = FindFirstFileA(pattern.c_str(), &f);
      if (h != INVALID_HANDLE_VALUE) {
        do {
          DeleteFileA((ScratchDir() + "\\" + f.cFileName).c_str());
        } while (FindNextFileA(h, &f));
        FindClose(h);
      }
      RemoveDirectoryA(ScratchDir().c_str());
    });
    return d;
  }();
  return dir;
}

}  // namespace

std::string WindowsPath(const std::string& path) {
  // A relative path or one with a drive letter keeps its slashes as they are; only a leading '/'
  // marks a Unix path.
  if (path.empty() || path[0] != '/') return path;
  std::string w = "Z:" + path;
  for (char& c : w) {
    if (c == '/') c = '\\';
  }
  return w;
}

// Compacts argv in place: out never passes i, so no argument is overwritten before it is read.
// With {"t", "--plugin=/a/p.spi", "--gtest_filter=X"} the filter moves to argv[1] and *argc
// becomes 2. A repeated --plugin= replaces the earlier one, while --fixtures= adds up.
void ParseHostArguments(int* argc, char** argv) {
  int out = 1;
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp(argv[i], "--plugin=", 9) == 0) {
      g_pluginPath = WindowsPath(argv[i] + 9);
    } else if (std::strncmp(argv[i], "--fixtures=", 11) == 0) {
      g_fixtureDirs.push_back(WindowsPath(argv[i] + 11));
    } else if (std::strncmp(argv[i], "--codepage=", 11) == 0) {
      // atoi turns text without leading digits into 0, which reads the same as no --codepage= at
      // all.
      g_codePage = static_cast<unsigned>(std::atoi(argv[i] + 11));
    } else {
      argv[out++] = argv[i];
    }
  }
  *argc = out;
  // Keeps the C rule that argv[argc] is null. The slot exists, since out is at most the old *argc.
  argv[out] = nullptr;
}

unsigned ExpectedCodePage() { return g_codePage; }

const std::vector<std::string>& FixtureDirs() { return g_fixtureDirs; }

// Loading happens in the static's initializer, so it runs once and later calls cost nothing.
// Nothing here frees the module, so the function pointers stay valid while the tests run.
const Plugin& ThePlugin() {
  static Plugin plugin = [] {
    Plugin p{};
    // The user's settings would change what the plug-in lists: the suites
    // run with none. One beside the plug-in (left by a settings dialog opened
    // on the build) is an error that names it; %APPDATA% is a folder of the
    // run's own.
    std::string beside = g_pluginPath.substr(0, g_pluginPath.find_last_of("\\/") + 1);
    // For a bare file name find_last_of gives npos, and npos + 1 wraps to 0: the prefix is then
    // empty and the current directory is searched.
    beside += "tolva.ini";
    if (GetFileAttributesA(beside.c_str()) != INVALID_FILE_ATTRIBUTES) {
      std::fprintf(stderr, "%s holds settings that the tests would read; remove it\n",
                   beside.c_str());
      std::exit(2);
    }
    // Set before LoadLibraryA, so that even code the plug-in runs while loading sees the run's own
    // folder.
    SetEnvironmentVariableA("APPDATA", ScratchDir().c_str());
    p.module = LoadLibraryA(g_pluginPath.c_str());
    if (p.module == nullptr) {
      std::fprintf(stderr, "cannot load plug-in '%s' (error %lu)\n", g_pluginPath.c_str(),
                   GetLastError());
      std::exit(2);
    }
    // Export exits on a missing name, so a Plugin that gets returned has no null among these
    // pointers.
    p.GetPluginInfo = Export<GetPluginInfoFn>(p.module, "GetPluginInfo");
    p.IsSupported = Export<IsSupportedFn>(p.module, "IsSupported");
    p.GetArchiveInfo = Export<GetArchiveInfoFn>(p.module, "GetArchiveInfo");
    p.GetFileInfo = Export<GetFileInfoFn>(p.module, "GetFileInfo");
    p.GetFile = Export<GetFileFn>(p.module, "GetFile");
    p.GetPluginInfoW = Export<GetPluginInfoWFn>(p.module, "GetPluginInfoW");
    p.IsSupportedW = Export<IsSupportedWFn>(p.module, "IsSupportedW");
    p.GetArchiveInfoW = Export<GetArchiveInfoWFn>(p.module, "GetArchiveInfoW");
    p.GetFileInfoW = Export<GetFileInfoWFn>(p.module, "GetFileInfoW");
    p.GetFileW = Export<GetFileWFn>(p.module, "GetFileW");
    return p;
  }();
  return plugin;
}

namespace {

// Writes a file made by CreateFileA or CreateFileW; exits when it cannot be
// made, so that no test runs against a missing archive.
void WriteWhole(HANDLE h, const std::vector<uint8_t>& bytes, const std::string& what) {
  if (h == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot write %s (error %lu)\n", what.c_str(), GetLastError());
    std::exit(2);
  }
  DWORD written = 0;
  // CREATE_ALWAYS has already left the file empty, so with no bytes there is nothing to write.
  if (!bytes.empty()) {
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
  // This function takes over the handle: callers create it within the call and keep no copy.
  // Closing it also ends the exclusive open (share mode 0), so the plug-in can open the file next.
  CloseHandle(h);
}

}  // namespace

// Calling again with the same name replaces the earlier file.
std::string PutArchive(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = ScratchDir() + "\\" + name;
  WriteWhole(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr),
             bytes, path);
  return path;
}

std::string ScratchPath(const std::string& name) { return ScratchDir() + "\\" + name; }

namespace {

struct Times {
  FILETIME created, accessed, written;
};

bool TimesOf(const std::string& path, Times* t) {
  HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  // The handle test comes first so that GetFileTime is not called on a failed open; *t is
  // meaningful only when this returns true.
  bool got = h != INVALID_HANDLE_VALUE && GetFileTime(h, &t->created, &t->accessed, &t->written);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return got;
}

bool SetTimes(const std::string& path, const Times& t) {
  HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  bool set = h != INVALID_HANDLE_VALUE && SetFileTime(h, &t.created, &t.accessed, &t.written);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return set;
}

}  // namespace

// Swaps in new contents while the created, accessed and written times stay those of the old file.
// If `bytes` is as long as the old contents, a reader that compares only size and these times sees
// no change.
void ReplaceByTwin(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The copy lies in the same folder because MoveFileExA, without MOVEFILE_COPY_ALLOWED, cannot
  // move a file to another volume.
  std::string copy = path + ".twin";
  WriteWhole(CreateFileA(copy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr),
             bytes, copy);
  Times t;
  // The times are set before the move, so `path` does not show the new contents under a new time.
  if (!TimesOf(path, &t) || !SetTimes(copy, t) ||
      !MoveFileExA(copy.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    std::fprintf(stderr, "cannot put a twin in place of %s (error %lu)\n", path.c_str(),
                 GetLastError());
    std::exit(2);
  }
}

// Puts a's times on both files and returns true once their creation, write and change times are
// equal. Access times are set but not compared.
bool GiveSameTimes(const std::string& a, const std::string& b) {
  Times t;
  if (!TimesOf(a, &t)) return false;
  // A failed open is caught in the loop: SetFileTime fails on the invalid handle, and the result
  // stays false.
  HANDLE ha = CreateFileA(a.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE hb = CreateFileA(b.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  bool same = false;
  // Setting the times is a change, stamped with the change time. Both
  // stamps must fall within one tick of the clock: a file whose times were
  // read since its last change gets a finer stamp on Linux, so each try sets
  // both twice and reads them only then.
  for (int attempt = 0; attempt < 100 && !same; ++attempt) {
    bool set = true;
    for (int pass = 0; pass < 2; ++pass) {
      set = set && SetFileTime(ha, &t.created, &t.accessed, &t.written) &&
            SetFileTime(hb, &t.created, &t.accessed, &t.written);
    }
    FILE_BASIC_INFO x, y;
    if (!set || !GetFileInformationByHandleEx(ha, FileBasicInfo, &x, sizeof x) ||
        !GetFileInformationByHandleEx(hb, FileBasicInfo, &y, sizeof y)) {
      // A failing call ends the tries, since repeating would not help; only unequal stamps lead to
      // another attempt.
      break;
    }
    same = x.CreationTime.QuadPart == y.CreationTime.QuadPart &&
           x.LastWriteTime.QuadPart == y.LastWriteTime.QuadPart &&
           x.ChangeTime.QuadPart == y.ChangeTime.QuadPart;
  }
  if (ha != INVALID_HANDLE_VALUE) CloseHandle(ha);
  if (hb != INVALID_HANDLE_VALUE) CloseHandle(hb);
  return same;
}

// A folder of the scratch directory named in UTF-16, whatever the code page.
WString PutArchiveW(const std::u16string& folder, const std::u16string& name,
                    const std::vector<uint8_t>& bytes) {
  std::string scratch = ScratchDir();
  WString path(scratch.begin(), scratch.end());  // the scratch path is ASCII
  path += L'\\';
  path += W(folder);
  // The result is not needed: the folder may exist from an earlier call, and if it could not be
  // made, CreateFileW fails and WriteWhole exits.
  CreateDirectoryW(path.c_str(), nullptr);
  path += L'\\';
  path += W(name);
  WriteWhole(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr),
             bytes, "a file named in UTF-16");
  return path;
}

const SpiExports& Spi() { return ThePlugin(); }

// Changes nothing: it only tells whether the process already runs in that ANSI code page.
bool UseCodePage(unsigned codePage) { return GetACP() == codePage; }

namespace {

// The paths of the folder helpers are UTF-8; Windows takes them in UTF-16.
std::wstring Wide(const std::string& utf8) {
  // Length -1 makes the count include the terminating zero: "ab" gives n = 3, and the resize below
  // cuts the string back to 2.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  // At least one element, so that &wide[0] is valid when the conversion fails with n = 0; the
  // result is then empty.
  std::wstring wide(n > 0 ? n : 1, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], n);
  wide.resize(n > 0 ? n - 1 : 0);
  return wide;
}

}  // namespace

std::string MakeFolder(const std::string& name) {
  std::string path = ScratchDir() + "\\" + name;
  CreateDirectoryA(path.c_str(), nullptr);
  return path;
}

// Removes the files directly inside, then the folder. RemoveDirectoryA takes only an empty folder,
// so one that holds a subfolder stays.
void RemoveFolder(const std::string& folder) {
  for (const std::string& name : FolderNames(folder)) {
    std::wstring path = Wide(InFolder(folder, name));
    // DeleteFileW refuses a read-only file, so the attribute is cleared first.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
  }
  RemoveDirectoryA(folder.c_str());
}

// A folder of the Unix system underneath, where nobody may make a file.
std::string UnwritableFolder() {
  const char* folder = "Z:\\proc";
  DWORD attributes = GetFileAttributesA(folder);
  // INVALID_FILE_ATTRIBUTES has all bits set, so the directory bit alone would also pass for a
  // folder that does not exist.
  bool found = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  return found ? folder : "";
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder + "\\" + name;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW f;
  std::wstring pattern = Wide(folder + "\\*");
  HANDLE h = FindFirstFileW(pattern.c_str(), &f);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    // A UTF-16 unit needs at most 3 bytes in UTF-8, so a name of MAX_PATH units fits with its
    // zero.
    char name[MAX_PATH * 4];
    WideCharToMultiByte(CP_UTF8, 0, f.cFileName, -1, name, sizeof name, nullptr, nullptr);
    if (std::string(name) != "." && std::string(name) != "..") names.push_back(name);
  } while (FindNextFileW(h, &f));
  FindClose(h);
  // The file system promises no order; sorting by bytes lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>* bytes) {
  std::wstring wide = Wide(path);
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // Cleared only after the open succeeded, so a file that cannot be opened leaves the caller's
  // bytes alone.
  bytes->clear();
  uint8_t chunk[65536];
  DWORD got = 0;
  // At the end of the file ReadFile succeeds with got = 0, which is why the count is tested too.
  while (ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    bytes->insert(bytes->end(), chunk, chunk + got);
  }
  CloseHandle(h);
  return true;
}

void WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::wstring wide = Wide(path);
  WriteWhole(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr),
             bytes, path);
}

bool ModifiedAt(const std::string& path, LocalTime* time) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  std::wstring wide = Wide(path);
  SYSTEMTIME utc, local;
  // Converting through SYSTEMTIME applies the daylight saving rule of the file's own date, not
  // today's; the null argument means the system's current time zone. On failure *time is left
  // untouched.
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) ||
      !FileTimeToSystemTime(&data.ftLastWriteTime, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return false;
  }
  *time = LocalTime{local.wYear, local.wMonth,  local.wDay,
                    local.wHour, local.wMinute, local.wSecond};
  return true;
}
