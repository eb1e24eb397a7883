#include "user_paths.h"

#include <cstring>

namespace {

// Wine's mapping of a Linux path (UTF-8) to a DOS path; the result is on
// the process heap. Absent on Windows.
using DosFileNameFn = LPWSTR(CDECL*)(LPCSTR);

DosFileNameFn WineDosFileName() {
  static DosFileNameFn fn = reinterpret_cast<DosFileNameFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
  return fn;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return "";
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                              0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n,
                      nullptr, nullptr);
  return out;
}

std::wstring Wide(UINT codePage, const std::string& text) {
  if (text.empty()) return L"";
  int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

// The text in the ANSI code page; false when a character has no exact
// form there (no best-fit: a lookalike would name another file).
bool Ansi(const std::wstring& wide, std::string* out) {
  out->clear();
  if (wide.empty()) return true;
  BOOL lossy = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                              static_cast<int>(wide.size()), nullptr, 0, nullptr, &lossy);
  out->assign(n, '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      &(*out)[0], n, nullptr, &lossy);
  return !lossy;
}

std::string CodePageAdvice() {
  std::string cp = std::to_string(GetACP());
  if (RunningUnderWine()) {
    return "has characters that code page " + cp +
           " of this Wine prefix cannot express (for Japanese names, run with --codepage 932)";
  }
  return "has characters that the system's ANSI code page " + cp + " cannot express";
}

// Wine's DOS name of a Linux path, in UTF-16; false when there is none.
bool DosName(const std::wstring& linuxPath, std::wstring* dos) {
  LPWSTR name = WineDosFileName()(Utf8(linuxPath).c_str());
  if (name == nullptr) return false;
  dos->assign(name);
  HeapFree(GetProcessHeap(), 0, name);
  return true;
}

}  // namespace

Arguments CommandLineArguments(int argc, wchar_t** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    Argument a;
    a.wide = argv[i];
    a.exact = Ansi(a.wide, &a.text);  // lossy text is refused where it matters
    args.push_back(a);
  }
  return args;
}

bool RunningUnderWine() { return WineDosFileName() != nullptr; }

bool ResolvePath(const Argument& argument, UserPath* path, std::string* error) {
  path->shown = RunningUnderWine() ? Utf8(argument.wide) : argument.text;
  if (argument.wide.empty()) {
    *error = "an empty path names no file (an unset variable?)";
    return false;
  }
  std::wstring windows = argument.wide;
  if (RunningUnderWine() && argument.wide[0] == L'/' && !DosName(argument.wide, &windows)) {
    *error = path->shown + ": Wine gives no Windows path for it";
    return false;
  }
  if (!Ansi(windows, &path->system)) {
    *error = path->shown + ": the path " + CodePageAdvice();
    return false;
  }
  return true;
}

std::string InexpressibleText(const Argument& argument) {
  if (argument.exact) return "";
  return (RunningUnderWine() ? Utf8(argument.wide) : argument.text) + ": the pattern " +
         CodePageAdvice();
}

UserPath BuildTreePath(const char* linuxPath) {
  UserPath path;
  path.shown = linuxPath;
  Argument a;
  a.wide = Wide(CP_UTF8, linuxPath);
  std::string error;
  if (RunningUnderWine() && ResolvePath(a, &path, &error)) return path;
  // Not under Wine: the build machine's drive Z: is the best guess.
  path.system = std::string("Z:") + linuxPath;
  for (char& c : path.system) {
    if (c == '/') c = '\\';
  }
  return path;
}

char ShownSeparator() { return RunningUnderWine() ? '/' : '\\'; }

std::string LastErrorText() {
  DWORD code = GetLastError();
  std::string words;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: words = "no such file or directory"; break;
    case ERROR_ACCESS_DENIED: words = "permission denied"; break;
    case ERROR_SHARING_VIOLATION: words = "in use by another program"; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: words = "it exists already"; break;
    case ERROR_DISK_FULL: words = "the disk is full"; break;
    default: {
      char text[256] = {};
      DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               code, 0, text, sizeof text, nullptr);
      while (n > 0 && std::strchr("\r\n .", text[n - 1]) != nullptr) text[--n] = '\0';
      words = n > 0 ? text : "the system gives no reason";
    }
  }
  return words + ", Windows error " + std::to_string(code);
}

std::string OpenFailure(const std::string& systemPath) {
  DWORD attributes = GetFileAttributesA(systemPath.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return "it is a directory";
  }
  HANDLE h = CreateFileA(systemPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastErrorText();
  CloseHandle(h);
  return "";
}
