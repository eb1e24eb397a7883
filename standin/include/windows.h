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
typedef int64_t LONGLONG;
typedef unsigned int UINT;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t ULONG_PTR;
typedef intptr_t LONG_PTR;
typedef size_t SIZE_T;
typedef void* HANDLE;
typedef void* HLOCAL;
typedef void* HMODULE;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
// UTF-16 units, as on Windows (where they are a 16-bit wchar_t).
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef BOOL* LPBOOL;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef struct StandinSecurityAttributes* LPSECURITY_ATTRIBUTES;
typedef struct StandinOverlapped* LPOVERLAPPED;
typedef union {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER;
typedef LARGE_INTEGER* PLARGE_INTEGER;

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_UTF8 65001u
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_NO_BEST_FIT_CHARS 0x00000400u

#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_ZEROINIT 0x0040u

// Files. CreateFileA serves files registered with standin::ServeFile first,
// then real files of the host system. SetFilePointerEx refuses a move that
// would end before the start of the file, leaving the position unchanged.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD attributes, HANDLE templateFile);
// The same for a UTF-16 name, which is looked up as its UTF-8 form.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD attributes, HANDLE templateFile);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition,
                      DWORD method);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD countRead, LPOVERLAPPED overlapped);
BOOL CloseHandle(HANDLE handle);

// Writing files, on the host system's disk, with a backslash in a path read
// as a slash: CreateFileA and CreateFileW with GENERIC_WRITE (CREATE_NEW or
// CREATE_ALWAYS) make a real file, unless its folder is marked read-only by
// standin::MarkReadOnlyFolder; WriteFile writes it (or fails as
// standin::FailWrite says); SetFileTime sets its last-write time;
// MoveFileExW renames (replacing only with MOVEFILE_REPLACE_EXISTING),
// DeleteFileW removes, GetFileAttributesW tells a folder from a file.
typedef struct {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME;
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped);
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
BOOL DeleteFileW(LPCWSTR name);
DWORD GetFileAttributesW(LPCWSTR name);

// Times. The stand-in's local time is UTC.
typedef struct {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME;
typedef struct StandinTimeZoneInformation TIME_ZONE_INFORMATION;
BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* local,
                                     SYSTEMTIME* utc);
BOOL SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* fileTime);

DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();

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

// The ANSI and OEM code pages: those standin::SetCodePage set (1252 with
// OEM 437 by default, 932 with OEM 932), and their lead-byte ranges.
#define MAX_LEADBYTES 12
typedef struct {
  UINT MaxCharSize;
  BYTE DefaultChar[2];
  BYTE LeadByte[MAX_LEADBYTES];
} CPINFO;
typedef CPINFO* LPCPINFO;
UINT GetACP();
UINT GetOEMCP();
// CP_ACP, CP_OEMCP, CP_UTF8 or a code page number the stand-in serves.
BOOL GetCPInfo(UINT codePage, LPCPINFO info);

// Conversions between UTF-16 and the ANSI (CP_ACP) or OEM (CP_OEMCP) code
// page set by standin::SetCodePage, or UTF-8. Code pages 1252 (OEM 437) and
// 932 (OEM 932) are served. A character the target lacks becomes '?' and
// sets *usedDefault; invalid input fails with MB_ERR_INVALID_CHARS and
// becomes U+FFFD without it.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR wide,
                        int wideLength);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR target,
                        int targetLength, LPCSTR defaultChar, LPBOOL usedDefault);

int lstrlenA(LPCSTR s);
// Ordinal comparison of UTF-16 units; with ignoreCase each unit is
// upper-cased first, by the host system's case table (surrogates as they
// are). A negative length is that of a zero-terminated string.
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3
int CompareStringOrdinal(LPCWSTR a, int aLength, LPCWSTR b, int bLength, BOOL ignoreCase);
LPSTR lstrcpynA(LPSTR dest, LPCSTR src, int max);

// What the data-descriptor lookup cache needs: the process heap (its table
// outlives the call that builds it), the times of an open file, and slim
// reader-writer locks, statically initialised.
#define HEAP_ZERO_MEMORY 0x00000008u
HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
// Moves the block, as LocalReAlloc does; on failure the block stays as it was.
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);

typedef enum { FileBasicInfo = 0 } FILE_INFO_BY_HANDLE_CLASS;
typedef struct {
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  DWORD FileAttributes;
} FILE_BASIC_INFO;
// Only FileBasicInfo. Served files report the times standin_control.h
// describes; real files those of the host system (no creation time).
BOOL GetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info,
                                  DWORD size);

typedef struct {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION;
typedef BY_HANDLE_FILE_INFORMATION* LPBY_HANDLE_FILE_INFORMATION;
// A served file's volume is the stand-in's, its index the one it was first
// served under (see standin_control.h); a real file's are its device and
// inode numbers. Times as GetFileInformationByHandleEx gives them.
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info);

typedef struct {
  void* Ptr;
} SRWLOCK;
typedef SRWLOCK* PSRWLOCK;
#define SRWLOCK_INIT {nullptr}
void AcquireSRWLockShared(PSRWLOCK lock);
void ReleaseSRWLockShared(PSRWLOCK lock);
void AcquireSRWLockExclusive(PSRWLOCK lock);
void ReleaseSRWLockExclusive(PSRWLOCK lock);

// Pages, for tests that place a host's image right before a page no read
// may touch: mmap, mprotect and munmap underneath. Only whole reservations
// committed at once (MEM_RESERVE | MEM_COMMIT) and released whole.
#define MEM_COMMIT 0x00001000u
#define MEM_RESERVE 0x00002000u
#define MEM_RELEASE 0x00008000u
#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect);
BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD protect, LPDWORD oldProtect);
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type);

// What the settings file needs. The stand-in is no module and has no
// environment, and tells no file's attributes this way: the settings are
// always the defaults, and no settings file is ever written.
typedef enum { GetFileExInfoStandard = 0 } GET_FILEEX_INFO_LEVELS;
typedef struct {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA;
DWORD GetModuleFileNameW(HMODULE module, LPWSTR path, DWORD size);        // 0
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR value, DWORD size);    // 0
BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info);  // FALSE
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);        // FALSE
// The code pages the stand-in's conversions serve: 1252, 932, 437.
BOOL IsValidCodePage(UINT codePage);

#endif
