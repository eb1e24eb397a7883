// A small stand-in for the part of kernel32 that tolva uses, so that the
// product sources build and run natively on Linux for unit tests, sanitizers,
// fault injection and fuzzing. Only what the sources call is declared, with
// the behaviour they rely on; standin_control.h holds the test-side knobs.
#ifndef TOLVA_STANDIN_WINDOWS_H
#define TOLVA_STANDIN_WINDOWS_H

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define TRUE 1
#define FALSE 0

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef void* HANDLE;
typedef void* HLOCAL;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef struct StandinSecurityAttributes* LPSECURITY_ATTRIBUTES;
typedef struct StandinOverlapped* LPOVERLAPPED;

#define GENERIC_READ 0x80000000u
#define FILE_SHARE_READ 0x00000001u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_ZEROINIT 0x0040u

// Files. CreateFileA serves files registered with standin::ServeFile first,
// then real files of the host system. SetFilePointer refuses a move that
// would end before the start of the file, leaving the position unchanged.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD attributes, HANDLE templateFile);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD countRead, LPOVERLAPPED overlapped);
BOOL CloseHandle(HANDLE handle);

// Local memory. Movable blocks get opaque handles that are not addresses,
// LocalReAlloc always moves a movable block to a new handle, and locking a
// zero-length movable block gives no address, as on Windows.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalReAlloc(HLOCAL block, SIZE_T bytes, UINT flags);
LPVOID LocalLock(HLOCAL block);
BOOL LocalUnlock(HLOCAL block);
HLOCAL LocalFree(HLOCAL block);
SIZE_T LocalSize(HLOCAL block);

// The lead-byte test of the ANSI code page set by standin::SetCodePage.
BOOL IsDBCSLeadByte(BYTE c);

int lstrlenA(LPCSTR s);
LPSTR lstrcpynA(LPSTR dest, LPCSTR src, int max);

#endif
