/*
 * Turns command-line words into text and paths in the forms the rest of the program needs: UTF-16
 * for wide calls, ANSI for classic ones, and a form for messages. Arguments are converted first,
 * each remembering whether its ANSI form is exact; ResolvePath then makes a path of one, going
 * through Wine's own mapping where that exists. Failures come back as words, built from the
 * Windows error code. The UTF-8 converters at the end serve messages and the Wine call.
 */
#include "user_paths.h"

#include <cstdint>
#include <cstring>

namespace {

// Wine's mapping of a Linux path (UTF-8) to a DOS path; the result is on
// the process heap. Absent on Windows.
using DosFileNameFn = LPWSTR(CDECL*)(LPCSTR);

// Looked up once and kept in the static. Null means the export is absent, which RunningUnderWine
// takes as not being under Wine.
DosFileNameFn WineDosFileName() {
  static DosFileNameFn fn = reinterpret_cast<DosFileNameFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
  return fn;
}

std::string Utf8(const std::wstring& wide) { return Utf8FromWide(wide.data(), wide.size()); }

// Process-wide, set through UseUnicode; InexpressibleText reads it, so it must be set before
// patterns are checked.
bool g_unicode = false;

// The text in the ANSI code page; false when a character has no exact
// form there (no best-fit: a lookalike would name another file).
bool Ansi(const std::wstring& wide, std::string* out) {
  out->clear();
  // WideCharToMultiByte fails on a length of zero, so empty text is answered here.
  if (wide.empty()) return true;
  BOOL lossy = FALSE;
  // The first call only measures; the second fills the buffer and sets the flag that decides the
  // result.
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
  // Calls through the pointer unchecked, so callers must test RunningUnderWine first.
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

void UseUnicode(bool unicode) { g_unicode = unicode; }
bool UsingUnicode() { return g_unicode; }

// With `ansi` false, a path the code page cannot express still succeeds, but `system` is left
// empty and only `wide` is usable.
bool ResolvePath(const Argument& argument, UserPath* path, std::string* error, bool ansi) {
  path->shown = RunningUnderWine() ? Utf8(argument.wide) : argument.text;
  if (argument.wide.empty()) {
    *error = "an empty path names no file (an unset variable?)";
    return false;
  }
  path->wide = argument.wide;
  // Only names starting with '/' are mapped; relative and drive paths are kept as typed.
  if (RunningUnderWine() && argument.wide[0] == L'/' && !DosName(argument.wide, &path->wide)) {
    *error = path->shown + ": Wine gives no Windows path for it";
    return false;
  }
  if (!Ansi(path->wide, &path->system)) {
    path->system.clear();
    if (ansi) {
      *error = path->shown + ": the path " + CodePageAdvice();
      return false;
    }
  }
  return true;
}

std::string InexpressibleText(const Argument& argument) {
  if (argument.exact || UsingUnicode()) return "";
  return (RunningUnderWine() ? Utf8(argument.wide) : argument.text) + ": the pattern " +
         CodePageAdvice();
}

char ShownSeparator() { return RunningUnderWine() ? '/' : '\\'; }

std::string LastErrorText() {
  // Read before any other call, since string or system work could replace the thread's last error.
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
      // System messages usually end in a period and line break; these are trimmed so that the
      // error number can follow a comma.
      char text[256] = {};
      DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               code, 0, text, sizeof text, nullptr);
      while (n > 0 && std::strchr("\r\n .", text[n - 1]) != nullptr) text[--n] = '\0';
      words = n > 0 ? text : "the system gives no reason";
    }
  }
  return words + ", Windows error " + std::to_string(code);
}

std::string OpenFailure(const std::wstring& path) {
  // Tested first because opening a directory this way fails with access denied, which would be
  // reported as a permission problem.
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return "it is a directory";
  }
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastErrorText();
  CloseHandle(h);
  return "";
}

std::string Utf8FromWide(const wchar_t* wide, size_t size) {
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    uint32_t c = static_cast<uint16_t>(wide[i]);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < size && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] < 0xE000) {
      // Joins a surrogate pair and skips its second half: D83D DE00 gives 0x1F600. An unpaired
      // surrogate falls to the three-byte form, which WideFromUtf8 turns back into the same unit.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(wide[++i]) - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // For example, 0x65E5 becomes E6 97 A5.
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::wstring WideFromUtf8(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length; a stray continuation byte (0x80 to 0xBF) counts as
    // a character of its own.
    size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    uint32_t c = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
    size_t k = 1;
    for (; k < n && i + k < text.size() && (text[i + k] & 0xC0) == 0x80; ++k) {
      c = c << 6 | (text[i + k] & 0x3F);
    }
    // A broken sequence (the host makes none) comes back byte for byte.
    if (k < n) c = lead, k = 1;
    if (c >= 0x10000) {
      // The reverse of the pair above: 0x1F600 less 0x10000 is 0xF600, giving D83D and DE00.
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
    i += k;
  }
  return out;
}
