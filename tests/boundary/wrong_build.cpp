// The plug-in's exports as stubs, for builds made wrong on purpose so that the
// boundary check can be seen to reject them. Built these ways:
//   TOLVA_WRONG_DLLEXPORT: exported with __attribute__((dllexport)) and no .def,
//     so on x86 the linker writes the stdcall names decorated (GetFile@24).
//   TOLVA_WRONG_DLLEXPORT and TOLVA_WRONG_MANGLED: the same without C linkage,
//     so the names are C++ ones on any machine.
//   with the product's .def: plain names, but linked against the shared C++
//     runtime, which a user's machine does not have; or with a version
//     resource that names the other machine's file.
//   with extra_export.def: the five plain names and one more.
//   TOLVA_WRONG_COMMON_CONTROLS, with the product's .def: everything right but
//     an import of comctl32.dll, which the dialogs must load at run time.
#include <windows.h>
#ifdef TOLVA_WRONG_COMMON_CONTROLS
#include <commctrl.h>
#endif

#include <stdexcept>
#include <string>

#ifdef TOLVA_WRONG_DLLEXPORT
#define WRONG_EXPORT __attribute__((dllexport))
#else
#define WRONG_EXPORT
#endif

#ifdef TOLVA_WRONG_MANGLED
#define WRONG_LINKAGE_BEGIN
#define WRONG_LINKAGE_END
#else
#define WRONG_LINKAGE_BEGIN extern "C" {
#define WRONG_LINKAGE_END }
#endif

namespace {
// Something that needs the C++ runtime: a std::string and an exception.
int NeedsTheRuntime(const char* s) {
  try {
    std::string text(s != nullptr ? s : "");
    if (text.empty()) throw std::runtime_error("empty");
    return static_cast<int>(text.size());
  } catch (const std::exception&) {
    return 0;
  }
}
}  // namespace

WRONG_LINKAGE_BEGIN
WRONG_EXPORT int WINAPI GetPluginInfo(int, LPSTR buf, int) { return NeedsTheRuntime(buf); }
WRONG_EXPORT int WINAPI IsSupported(LPCSTR name, DWORD_PTR) { return NeedsTheRuntime(name); }
WRONG_EXPORT int WINAPI GetArchiveInfo(LPCSTR buf, LONG, unsigned int, HLOCAL*) {
  return NeedsTheRuntime(buf);
}
WRONG_EXPORT int WINAPI GetFileInfo(LPCSTR buf, LONG, LPCSTR, unsigned int, void*) {
  return NeedsTheRuntime(buf);
}
WRONG_EXPORT int WINAPI GetFile(LPCSTR src, LONG, HLOCAL*, unsigned int, void*, LONG) {
  return NeedsTheRuntime(src);
}
// Exported only where a .def names it: the dialog entry point, and a name
// no host knows.
int WINAPI ConfigurationDlg(HWND, int) {
#ifdef TOLVA_WRONG_COMMON_CONTROLS
  InitCommonControls();
#endif
  return 0;
}
int WINAPI ConfigurationDialog(HWND, int) { return 0; }
// The Unicode entry points, likewise: so that these builds still link when
// the product's .def, which two of them use, names them.
int WINAPI GetPluginInfoW(int, LPWSTR, int) { return 0; }
int WINAPI IsSupportedW(LPCWSTR, void*) { return 0; }
int WINAPI GetArchiveInfoW(LPCWSTR, LONG_PTR, unsigned int, HLOCAL*) { return 0; }
int WINAPI GetFileInfoW(LPCWSTR, LONG_PTR, LPCWSTR, unsigned int, void*) { return 0; }
int WINAPI GetFileW(LPCWSTR, LONG_PTR, LPWSTR, unsigned int, void*, LONG_PTR) { return 0; }
WRONG_LINKAGE_END
