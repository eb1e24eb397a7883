// The kernel32 stand-in: just enough of files, local memory, the lead-byte
// test and the string helpers for the product sources, with the Windows
// behaviour they depend on made strict enough that misuse shows up in tests
// (movable handles are never addresses, reallocation always moves, a double
// free aborts).
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cwctype>
#include <locale.h>
#include <wctype.h>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>

#include "standin_control.h"
#include "windows.h"

namespace {

// State behind one open handle. Either `memory` is set, for a served file, or `fd` is, for a real
// one, and the file functions branch on `memory`. The shared pointer keeps the bytes as they were
// at opening, so a later ServeFile or RemoveFile under the same name does not change what this
// handle reads. There is no destructor: CloseHandle has to close `fd` itself.
struct OpenFile {
  std::shared_ptr<const std::vector<uint8_t>> memory;  // served file, or null
  standin::FileTimes times;                            // a served file's, when opened
  uint64_t index = 0;                                  // a served file's
  int fd = -1;                                         // real file otherwise
  // Kept per handle and passed to pread and pwrite, so the host descriptor's own offset plays no
  // part. It may lie beyond the end of the file.
  uint64_t position = 0;
  bool writing = false;  // a real file made by CreateFile with GENERIC_WRITE
};

struct Block {
  // Null only for a zero-length movable block. For a fixed block this address is also the handle.
  uint8_t* data = nullptr;
  SIZE_T size = 0;
  bool movable = false;
  int locks = 0;
};

// Steps of four from 0x100 to 0xFFFC give 16320 different values.
constexpr uintptr_t kFirstFileHandle = 0x100;
constexpr uintptr_t kLastFileHandle = 0xFFFC;

struct State {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> served;
  std::set<std::string> heldForWriting;
  std::set<std::string> readOnlyFolders;
  long writeCalls = 0;
  // The fail and short-read triggers hold absolute call numbers, compared with the matching
  // counter, and 0 means off. Once the counter has passed the number the trigger cannot fire
  // again, so each one works once.
  long failWriteAt = 0;
  // File handles are small multiples of four, as on Windows, so that a
  // handle never looks like a pointer to IsSupported (which takes any value
  // with upper 16 bits set for the address of the file's head bytes).
  std::map<uintptr_t, OpenFile*> files;
  uintptr_t nextFileHandle = kFirstFileHandle;
  std::map<HLOCAL, Block> blocks;
  uintptr_t nextHandle = 0x10;
  unsigned codePage = 1252;
  long allocationCalls = 0;
  long failAllocationAt = 0;
  long readCalls = 0;
  long shortReadAt = 0;
  uint32_t shortReadDeliver = 0;
  uint64_t allocationLimit = 0;  // 0: no limit
  std::map<std::string, standin::FileTimes> times;  // of served files
  std::map<std::string, uint64_t> indexes;           // of served files: their identity
  // Raised before use, so real indexes start at 1 and 0 can mean "none yet" in ServeFile.
  uint64_t lastIndex = 0;                            // never reset, as the clock
  uint64_t clock = 0;                                // never reset: see standin_control.h
  std::map<void*, SIZE_T> heapBlocks;
};

State& state() {
  static State* s = new State;  // never destroyed: tests may check it at exit
  return *s;
}

// Aborts instead of returning an error, so a test stops with the offending call still on the
// stack. Nothing is unwound, and the state lock may be held at that moment.
[[noreturn]] void Misuse(const char* what) {
  std::fprintf(stderr, "kernel32 stand-in: %s\n", what);
  std::abort();
}

// Movable handles are small odd numbers shifted into a range no allocation
// uses, so code that treats a handle as an address faults at once.
HLOCAL NewMovableHandle(State& s) {
  // The first handle is 0x12 << 4 | 1 = 0x121, the next 0x141. The low bit is set, which no malloc
  // address has, so movable handles and fixed addresses can share the `blocks` map without
  // colliding. Values are not handed out again, so a stale handle is not found there.
  s.nextHandle += 2;
  return reinterpret_cast<HLOCAL>(s.nextHandle << 4 | 0x1);
}

// Counts the request before judging it, so refused requests count too. With 5 calls made,
// FailAllocation(1) stores 6; the next call raises the counter to 6 and fails, and the one after
// succeeds. A request of exactly the limit passes.
bool AllocationFails(State& s, SIZE_T bytes) {
  ++s.allocationCalls;
  if (s.allocationLimit != 0 && bytes > s.allocationLimit) return true;
  return s.failAllocationAt != 0 && s.allocationCalls == s.failAllocationAt;
}

uint8_t* NewData(SIZE_T bytes, bool zero) {
  // Zero bytes become one, because malloc(0) may return null and callers take null for a failed
  // allocation.
  void* p = zero ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  return static_cast<uint8_t*>(p);
}

// A real file is measured at each call, so growth after opening is seen. When fstat fails the size
// is 0, and ReadFile then finds nothing available.
uint64_t FileSize(const OpenFile& f) {
  if (f.memory) return f.memory->size();
  struct stat st;
  return fstat(f.fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Looks a handle up under the caller's lock. An unknown, already closed or INVALID_HANDLE_VALUE
// handle aborts here, so callers need no null check. The pointer is good until CloseHandle.
OpenFile* AsFile(State& s, HANDLE h) {
  auto it = s.files.find(reinterpret_cast<uintptr_t>(h));
  if (it == s.files.end()) Misuse("not an open file handle");
  return it->second;
}

// Served files' last-write times: 100 ns apart, from 2024-01-01 on.
uint64_t NextFileTime(State& s) { return 133485408000000000ull + ++s.clock; }

uintptr_t FileHandleAfter(uintptr_t h) { return h >= kLastFileHandle ? kFirstFileHandle : h + 4; }

// The next handle value not in use, cycling through the small range.
HANDLE NewFileHandle(State& s, OpenFile* f) {
  // With all 16320 values taken the search below would never end, so this stops first.
  if (s.files.size() > (kLastFileHandle - kFirstFileHandle) / 4) Misuse("too many open files");
  uintptr_t h = s.nextFileHandle;
  while (s.files.count(h) != 0) h = FileHandleAfter(h);
  // The next search starts after the value just given out, so a closed handle's number is not
  // reused until the range has come round. Use after close therefore reaches the abort in AsFile
  // instead of hitting another file.
  s.nextFileHandle = FileHandleAfter(h);
  s.files[h] = f;
  return reinterpret_cast<HANDLE>(h);
}

}  // namespace

namespace {

// A path of the file calls that write: a backslash is a separator.
std::string HostPath(const std::string& name) {
  std::string path = name;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// Compares the text of the immediate parent folder only: "out/sub/a.txt" gives "out/sub",
// "out//a.txt" gives "out", and "a.txt" gives ".". Marking "out" does not cover "out/sub", and
// links or ".." are not resolved. MarkReadOnlyFolder trims its path the same way, and both must
// stay in step for the lookup to match.
bool InReadOnlyFolder(const State& s, const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return s.readOnlyFolders.count(folder) != 0;
}

HANDLE CreateForWriting(State& s, const std::string& name, DWORD creation) {
  std::string path = HostPath(name);
  if (InReadOnlyFolder(s, path)) return INVALID_HANDLE_VALUE;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  if (creation == CREATE_NEW) {
    // Makes open fail when the name exists, which is the promise of CREATE_NEW; CREATE_ALWAYS
    // empties an existing file instead.
    flags |= O_EXCL;
  } else if (creation == CREATE_ALWAYS) {
    flags |= O_TRUNC;
  } else {
    Misuse("CreateFile for writing: only CREATE_NEW and CREATE_ALWAYS");
  }
  int fd = open(path.c_str(), flags, 0644);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  auto f = std::make_unique<OpenFile>();
  f->fd = fd;
  f->writing = true;
  return NewFileHandle(s, f.release());
}

}  // namespace

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD creation,
                   DWORD, HANDLE) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // Writing always goes to the host disk, even under a name that is being served. Access must be
  // exactly GENERIC_WRITE; read and write together fall through to the refusal below.
  if (name != nullptr && access == GENERIC_WRITE) return CreateForWriting(s, name, creation);
  if (name == nullptr || access != GENERIC_READ || creation != OPEN_EXISTING) {
    return INVALID_HANDLE_VALUE;
  }
  // Checked before the served files are searched, so a real file's name can be held as well.
  if (s.heldForWriting.count(name) != 0 && (share & FILE_SHARE_READ) != 0) {
    return INVALID_HANDLE_VALUE;  // another handle holds it for writing
  }
  auto f = std::make_unique<OpenFile>();
  auto it = s.served.find(name);
  if (it != s.served.end()) {
    // Bytes, times and index are all taken at opening, so together they describe one state of the
    // file, whatever is served or renamed afterwards.
    f->memory = it->second;
    f->times = s.times[name];
    f->index = s.indexes[name];
  } else {
    f->fd = open(name, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (f->fd < 0) return INVALID_HANDLE_VALUE;
    // On Linux a folder can be opened for reading, so anything but a regular file has to be
    // refused explicitly. The descriptor is closed by hand, since freeing the OpenFile does not do
    // it.
    if (fstat(f->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(f->fd);
      return INVALID_HANDLE_VALUE;
    }
  }
  return NewFileHandle(s, f.release());
}

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD attributes, HANDLE templateFile) {
  if (name == nullptr) return INVALID_HANDLE_VALUE;
  // The temporary UTF-8 string lives until CreateFileA returns, which is as long as its pointer is
  // needed. CreateFileA takes the lock, so it must not be held here.
  return CreateFileA(standin::Utf8FromUtf16(name).c_str(), access, share, security, creation,
                     attributes, templateFile);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition,
                      DWORD method) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  OpenFile* f = AsFile(s, file);
  // FILE_BEGIN keeps the base at 0. From position 100, a FILE_CURRENT move of -150 gives -50 and
  // is refused; a move beyond the end is accepted, and reads from there deliver 0 bytes.
  int64_t base = 0;
  if (method == FILE_CURRENT) base = static_cast<int64_t>(f->position);
  if (method == FILE_END) base = static_cast<int64_t>(FileSize(*f));
  int64_t target = base + distance.QuadPart;
  if (target < 0) return FALSE;  // before the start: refused, the position stays
  f->position = static_cast<uint64_t>(target);
  if (newPosition != nullptr) newPosition->QuadPart = target;
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  size->QuadPart = static_cast<LONGLONG>(FileSize(*AsFile(s, file)));
  return TRUE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD countRead, LPOVERLAPPED) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  OpenFile* f = AsFile(s, file);
  ++s.readCalls;
  // Only shortens a request larger than the planned amount; a smaller one passes unchanged but
  // still uses up the trigger.
  if (s.shortReadAt != 0 && s.readCalls == s.shortReadAt && count > s.shortReadDeliver) {
    count = s.shortReadDeliver;
  }
  uint64_t size = FileSize(*f);
  // The comparison keeps the unsigned subtraction from wrapping when the position is past the end.
  // In a 100-byte file at position 90, a request for 32 gets 10 bytes; the next gets 0 and still
  // returns TRUE, which is how Windows signals the end of a file.
  uint64_t available = f->position < size ? size - f->position : 0;
  DWORD n = static_cast<DWORD>(available < count ? available : count);
  if (n > 0) {
    if (f->memory) {
      std::memcpy(buffer, f->memory->data() + f->position, n);
    } else {
      ssize_t got = pread(f->fd, buffer, n, static_cast<off_t>(f->position));
      n = got > 0 ? static_cast<DWORD>(got) : 0;
    }
  }
  f->position += n;
  if (countRead != nullptr) *countRead = n;
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  OpenFile* f = AsFile(s, file);
  if (!f->writing) Misuse("WriteFile on a file opened for reading");
  // Cleared first, so an early failure leaves a count of 0 instead of the caller's old value.
  if (written != nullptr) *written = 0;
  ++s.writeCalls;
  bool fails = s.failWriteAt != 0 && s.writeCalls == s.failWriteAt;
  // An injected failure still writes: of 9 bytes, 4 reach the disk, the position moves by 4 and
  // `written` says 4, yet the call returns FALSE. Callers are thus tested with a partial file left
  // behind.
  DWORD wanted = fails ? count / 2 : count;
  ssize_t n = wanted > 0 ? pwrite(f->fd, buffer, wanted, static_cast<off_t>(f->position)) : 0;
  if (n < 0) return FALSE;
  f->position += static_cast<uint64_t>(n);
  if (written != nullptr) *written = static_cast<DWORD>(n);
  return fails ? FALSE : TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME*, const FILETIME* lastWrite) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  OpenFile* f = AsFile(s, file);
  // Creation and access times are ignored, so a last-write time is required, as is a handle opened
  // for writing.
  if (!f->writing || lastWrite == nullptr) return FALSE;
  // From 1601 to the Unix epoch, in 100 ns units.
  constexpr uint64_t kEpochDifference = 116444736000000000ull;
  uint64_t ticks =
      static_cast<uint64_t>(lastWrite->dwHighDateTime) << 32 | lastWrite->dwLowDateTime;
  // An earlier time would wrap around in the unsigned subtraction below.
  if (ticks < kEpochDifference) return FALSE;
  ticks -= kEpochDifference;
  timespec times[2];
  times[0].tv_sec = 0;
  // The first entry is the access time, and UTIME_OMIT leaves it as it is. Only the second, the
  // modification time, is set.
  times[0].tv_nsec = UTIME_OMIT;
  // Ten million ticks make a second and each remaining tick is 100 ns: 15000001 ticks become 1 s
  // and 500000100 ns.
  times[1].tv_sec = static_cast<time_t>(ticks / 10000000u);
  times[1].tv_nsec = static_cast<long>(ticks % 10000000u * 100u);
  return futimens(f->fd, times) == 0 ? TRUE : FALSE;
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  std::string source = HostPath(standin::Utf8FromUtf16(from));
  std::string target = HostPath(standin::Utf8FromUtf16(to));
  // A rename changes both folders, so either one being read-only is enough to refuse it.
  if (InReadOnlyFolder(s, target) || InReadOnlyFolder(s, source)) return FALSE;
  struct stat st;
  // The host's rename replaces an existing target silently, so its presence must be tested first.
  // lstat also counts a link that points nowhere as present.
  if ((flags & MOVEFILE_REPLACE_EXISTING) == 0 && lstat(target.c_str(), &st) == 0) return FALSE;
  return rename(source.c_str(), target.c_str()) == 0 ? TRUE : FALSE;
}

BOOL DeleteFileW(LPCWSTR name) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  std::string path = HostPath(standin::Utf8FromUtf16(name));
  if (InReadOnlyFolder(s, path)) return FALSE;
  return unlink(path.c_str()) == 0 ? TRUE : FALSE;
}

// Asks the host disk only, so a served file is reported as missing. It uses no shared state and
// takes no lock.
DWORD GetFileAttributesW(LPCWSTR name) {
  struct stat st;
  if (name == nullptr || stat(HostPath(standin::Utf8FromUtf16(name)).c_str(), &st) != 0) {
    return INVALID_FILE_ATTRIBUTES;
  }
  return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

BOOL CloseHandle(HANDLE handle) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  OpenFile* f = AsFile(s, handle);
  // Served files have `fd` at -1 and nothing to close. Their bytes are freed once neither the
  // served map nor another handle refers to them.
  if (f->fd >= 0) close(f->fd);
  s.files.erase(reinterpret_cast<uintptr_t>(handle));
  delete f;
  return TRUE;
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (AllocationFails(s, bytes)) return nullptr;
  Block b;
  b.movable = (flags & LMEM_MOVEABLE) != 0;
  b.size = bytes;
  // A zero-length movable block gets no memory but does get a handle, so the call still returns
  // non-null; LocalLock and LocalReAlloc recognise it by its null data. A zero-length fixed block
  // needs a real address, since that is its handle.
  if (!b.movable || bytes > 0) {
    b.data = NewData(bytes, (flags & LMEM_ZEROINIT) != 0);
    if (b.data == nullptr) return nullptr;
  }
  HLOCAL h = b.movable ? NewMovableHandle(s) : static_cast<HLOCAL>(b.data);
  s.blocks[h] = b;
  return h;
}

HLOCAL LocalReAlloc(HLOCAL block, SIZE_T bytes, UINT flags) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.blocks.find(block);
  if (it == s.blocks.end()) Misuse("LocalReAlloc of a block that is not live");
  // From here to the copy, each failure returns null with the old block and its handle still
  // valid, so the caller must keep the old handle until it has the new one.
  if (AllocationFails(s, bytes)) return nullptr;
  Block& old = it->second;
  if (old.locks > 0) return nullptr;  // a locked block cannot move
  // Carries over whether the block is movable; the flags passed here do not change that. The lock
  // count is 0 by now.
  Block b = old;
  b.size = bytes;
  // Taken before the old memory is freed, so the new address always differs from the old one, for
  // fixed blocks as well.
  b.data = (b.movable && bytes == 0) ? nullptr : NewData(bytes, false);
  if (b.data == nullptr && !(b.movable && bytes == 0)) return nullptr;
  SIZE_T kept = old.size < bytes ? old.size : bytes;
  if (kept > 0) std::memcpy(b.data, old.data, kept);
  // Clears only the growth: from 8 to 20 bytes, the last 12. Going by NewData's zero option would
  // not help, because the first 8 come from the old block.
  if ((flags & LMEM_ZEROINIT) != 0 && bytes > kept) std::memset(b.data + kept, 0, bytes - kept);
  std::free(old.data);
  // `old` refers into this map entry and dies with it, so the copy and the free come first.
  s.blocks.erase(it);
  HLOCAL h = b.movable ? NewMovableHandle(s) : static_cast<HLOCAL>(b.data);
  s.blocks[h] = b;
  return h;
}

LPVOID LocalLock(HLOCAL block) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.blocks.find(block);
  // An unknown handle yields null here, while unlocking, resizing or freeing one aborts.
  if (it == s.blocks.end()) return nullptr;
  if (it->second.data == nullptr) return nullptr;  // zero-length movable block
  ++it->second.locks;
  return it->second.data;
}

BOOL LocalUnlock(HLOCAL block) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.blocks.find(block);
  if (it == s.blocks.end()) Misuse("LocalUnlock of a block that is not live");
  // Stops at zero, so an extra unlock does no harm to the count. The result tells whether the
  // block is still locked, so FALSE is the normal answer to the last unlock.
  if (it->second.locks > 0) --it->second.locks;
  return it->second.locks > 0;
}

HLOCAL LocalFree(HLOCAL block) {
  // Null is accepted. A live block is freed even while locked; LockedBlocks is what lets a test
  // notice a forgotten unlock.
  if (block == nullptr) return nullptr;
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.blocks.find(block);
  if (it == s.blocks.end()) Misuse("LocalFree of a block that is not live (double free?)");
  std::free(it->second.data);
  s.blocks.erase(it);
  return nullptr;
}

SIZE_T LocalSize(HLOCAL block) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.blocks.find(block);
  return it == s.blocks.end() ? 0 : it->second.size;
}

BOOL IsDBCSLeadByte(BYTE c) {
  switch (state().codePage) {
    case 932:
      return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case 936:
    case 949:
    case 950:
      return c >= 0x81 && c <= 0xFE;
    default:
      return FALSE;
  }
}

UINT GetACP() {
  unsigned ansi = state().codePage;
  // Code page 0 means "no lead bytes" to the tests and is reported as 1252, since 0 is also the
  // value of CP_ACP.
  return ansi == 0 ? 1252 : ansi;
}

UINT GetOEMCP() { return GetACP() == 932 ? 932 : 437; }

BOOL GetCPInfo(UINT codePage, LPCPINFO info) {
  if (codePage == CP_ACP) codePage = GetACP();
  if (codePage == CP_OEMCP) codePage = GetOEMCP();
  *info = CPINFO{};
  info->DefaultChar[0] = '?';
  switch (codePage) {
    case 932:
      info->MaxCharSize = 2;
      // Ranges are stored as first and last byte in turn. The cleared array supplies the pair of
      // zeros that ends the list.
      info->LeadByte[0] = 0x81, info->LeadByte[1] = 0x9F;
      info->LeadByte[2] = 0xE0, info->LeadByte[3] = 0xFC;
      return TRUE;
    case 936:
    case 949:
    case 950:
      info->MaxCharSize = 2;
      info->LeadByte[0] = 0x81, info->LeadByte[1] = 0xFE;
      return TRUE;
    case CP_UTF8:
      info->MaxCharSize = 4;
      return TRUE;
    default:
      info->MaxCharSize = 1;
      return TRUE;
  }
}

namespace {

// The iconv name of a code page argument in the code page set by the test.
const char* CharsetOf(UINT codePage) {
  unsigned ansi = state().codePage;
  if (codePage == CP_UTF8) return "UTF-8";
  // The OEM page follows from the ANSI one, as in GetOEMCP: 932 pairs with itself, everything else
  // with 437.
  if (codePage == CP_OEMCP) return ansi == 932 ? "CP932" : "CP437";
  if (codePage == CP_ACP) codePage = ansi;
  switch (codePage) {
    case 932:
      return "CP932";
    case 437:
      return "CP437";
    default:
      return "CP1252";
  }
}

// Converts one character (or, failing that, one unit of input) at a time,
// so that an unconvertible one is known and replaced on its own.
struct Converter {
  iconv_t cd;
  // iconv_open takes the target before the source, and so does this constructor.
  Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {
    if (cd == reinterpret_cast<iconv_t>(-1)) Misuse("iconv cannot convert this code page");
  }
  ~Converter() { iconv_close(cd); }
  // Converts `in` (inLength bytes) whole; false when it is not convertible.
  bool Whole(const char* in, size_t inLength, std::string* out) {
    // Brings the descriptor back to its initial state, so a conversion that failed before cannot
    // affect this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string buffer(inLength * 4 + 8, '\0');
    char* inp = const_cast<char*>(in);
    char* outp = buffer.data();
    size_t outLeft = buffer.size();
    // Both an invalid and a cut-off sequence end up here; `out` then keeps its previous content.
    if (iconv(cd, &inp, &inLength, &outp, &outLeft) == static_cast<size_t>(-1)) return false;
    // Cuts the buffer down to what was written: one 1252 byte gets 12 bytes of room, 10 stay
    // unused, and the 2 bytes of one UTF-16 unit remain.
    buffer.resize(buffer.size() - outLeft);
    *out = buffer;
    return true;
  }
};

// Byte length of the character that starts at in[0] in a multibyte charset.
size_t CharacterBytes(UINT codePage, const uint8_t* in, size_t left) {
  if (codePage == CP_UTF8) {
    // The lead byte alone decides: 0xE3 announces 3 bytes, and a stray continuation byte counts as
    // 1. The length is capped at what is left, so a sequence cut off by the end of the input is
    // passed on short and fails to convert.
    size_t n = in[0] < 0x80 ? 1 : in[0] >= 0xF0 ? 4 : in[0] >= 0xE0 ? 3 : in[0] >= 0xC0 ? 2 : 1;
    return n <= left ? n : left;
  }
  return IsDBCSLeadByte(in[0]) && left >= 2 ? 2 : 1;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR wide,
                        int wideLength) {
  // The added 1 takes in the terminator, which is then converted and counted like any character.
  // With an explicit length no terminator is added.
  if (sourceLength < 0) sourceLength = static_cast<int>(std::strlen(source)) + 1;
  Converter converter("UTF-16LE", CharsetOf(codePage));
  std::u16string result;
  const auto* in = reinterpret_cast<const uint8_t*>(source);
  size_t left = static_cast<size_t>(sourceLength);
  std::string units;
  while (left > 0) {
    size_t n = CharacterBytes(codePage, in, left);
    if (converter.Whole(reinterpret_cast<const char*>(in), n, &units)) {
      // Naming the byte order in "UTF-16LE" keeps iconv from adding a byte order mark, so the
      // output is plain units, low byte first.
      for (size_t i = 0; i + 1 < units.size(); i += 2) {
        result.push_back(static_cast<char16_t>(static_cast<uint8_t>(units[i]) |
                                               static_cast<uint8_t>(units[i + 1]) << 8));
      }
    } else {
      if ((flags & MB_ERR_INVALID_CHARS) != 0) return 0;
      result.push_back(u'\uFFFD');
      // Only one byte is given up, and the rest is looked at again: E3 41 at the end of UTF-8
      // input becomes U+FFFD followed by "A".
      n = 1;
    }
    in += n;
    left -= n;
  }
  // A length of 0 asks for the size: the conversion has been done in full and `wide` is not
  // touched. Too small a buffer returns 0 with nothing written.
  if (wideLength == 0) return static_cast<int>(result.size());
  if (result.size() > static_cast<size_t>(wideLength)) return 0;
  std::memcpy(wide, result.data(), result.size() * sizeof(char16_t));
  return static_cast<int>(result.size());
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int wideLength, LPSTR target,
                        int targetLength, LPCSTR, LPBOOL usedDefault) {
  if (wideLength < 0) wideLength = static_cast<int>(std::u16string(wide).size()) + 1;
  Converter converter(CharsetOf(codePage), "UTF-16LE");
  if (usedDefault != nullptr) *usedDefault = FALSE;
  std::string result, bytes;
  for (int i = 0; i < wideLength;) {
    // A surrogate pair is converted as one character, so an emoji that code page 1252 lacks
    // becomes a single "?", not two.
    int n = wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wideLength ? 2 : 1;
    if (converter.Whole(reinterpret_cast<const char*>(wide + i), n * sizeof(char16_t), &bytes)) {
      result += bytes;
    } else {
      result += '?';
      if (usedDefault != nullptr) *usedDefault = TRUE;
    }
    i += n;
  }
  if (targetLength == 0) return static_cast<int>(result.size());
  if (result.size() > static_cast<size_t>(targetLength)) return 0;
  std::memcpy(target, result.data(), result.size());
  return static_cast<int>(result.size());
}

int CompareStringOrdinal(LPCWSTR a, int aLength, LPCWSTR b, int bLength, BOOL ignoreCase) {
  // Here the terminator is not counted, unlike in the two conversions.
  if (aLength < 0) aLength = static_cast<int>(std::u16string(a).size());
  if (bLength < 0) bLength = static_cast<int>(std::u16string(b).size());
  // The host system's case table in its C.UTF-8 locale, unit by unit.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) Misuse("no C.UTF-8 locale for the case table");
  auto upper = [ignoreCase](char16_t c) -> char16_t {
    if (!ignoreCase || (c >= 0xD800 && c <= 0xDFFF)) return c;
    wint_t u = towupper_l(static_cast<wint_t>(c), utf8);
    // A unit whose upper case does not fit in 16 bits is compared as it is.
    return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
  };
  for (int i = 0;; ++i) {
    if (i == aLength || i == bLength) {
      // When one string ends first, the shorter is the lesser: "ab" against "abc" stops at index 2
      // with CSTR_LESS_THAN. This test must precede the reads below, which would otherwise go past
      // the end.
      return aLength == bLength ? CSTR_EQUAL : i == aLength ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    }
    char16_t x = upper(a[i]), y = upper(b[i]);
    // Plain unit values decide: "a" (0x61) comes after "B" (0x42), but before it with ignoreCase,
    // where 0x41 meets 0x42.
    if (x != y) return x < y ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
  }
}

int lstrlenA(LPCSTR s) { return s == nullptr ? 0 : static_cast<int>(std::strlen(s)); }

LPSTR lstrcpynA(LPSTR dest, LPCSTR src, int max) {
  LPSTR d = dest;
  // `max` includes the terminator: "abcdef" with 4 gives "abc", and 1 gives an empty string. With
  // 0 nothing is written, not even the terminator.
  while (max > 1 && *src != '\0') {
    *d++ = *src++;
    --max;
  }
  if (max != 0) *d = '\0';
  return dest;
}

namespace standin {

std::string Utf8FromUtf16(const char16_t* wide) {
  std::string utf8;
  for (const char16_t* p = wide; *p != 0; ++p) {
    char32_t c = *p;
    // Looking at p[1] stays in bounds, since p[0] is not the terminator. D83D DE00 gives 0x10000 +
    // 0xF400 + 0x200 = 0x1F600, encoded below as F0 9F 98 80. A surrogate without its partner goes
    // through the three-byte branch.
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (*++p - 0xDC00);
    }
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | c >> 6);
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8 += static_cast<char>(0xE0 | c >> 12);
      utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | c >> 18);
      utf8 += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

void ServeFile(const std::string& name, std::vector<uint8_t> bytes) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // Puts a new vector in place instead of altering the old one, which open handles may still be
  // reading.
  s.served[name] = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  uint64_t& index = s.indexes[name];
  // A name not seen before gets a fresh entry of 0 and so a new index; one served again keeps its
  // index and counts as the same file.
  if (index == 0) index = ++s.lastIndex;
  standin::FileTimes& times = s.times[name];
  times.lastWrite = times.change = NextFileTime(s);
  if (times.creation == 0) times.creation = times.lastWrite;
}

void RemoveFile(const std::string& name) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.served.erase(name);
  s.times.erase(name);
  // Dropping the times and the index along with the bytes is what makes the name a new file when
  // it is served again.
  s.indexes.erase(name);
}

void RenameOver(const std::string& from, const std::string& to) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.served.find(from);
  if (it == s.served.end()) Misuse("RenameOver of a file not served");
  // Bytes, times and index move together, and are copied before the old name is erased. Handles
  // already open on `to` keep the file they opened.
  s.served[to] = it->second;
  s.times[to] = s.times[from];
  s.indexes[to] = s.indexes[from];
  s.served.erase(from);
  s.times.erase(from);
  s.indexes.erase(from);
}

// The mark belongs to the name, needs no served file, and stays until it is lifted or Reset is
// called. It affects later openings only.
void HoldForWriting(const std::string& name, bool held) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (held) {
    s.heldForWriting.insert(name);
  } else {
    s.heldForWriting.erase(name);
  }
}

void MarkReadOnlyFolder(const std::string& path, bool readOnly) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  std::string folder = HostPath(path);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (readOnly) {
    s.readOnlyFolders.insert(folder);
  } else {
    s.readOnlyFolders.erase(folder);
  }
}

void FailWrite(long k) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // With 3 writes made so far, a `k` of 2 stores 5, the second write from now.
  s.failWriteAt = k == 0 ? 0 : s.writeCalls + k;
}

void SetCodePage(unsigned codePage) { state().codePage = codePage; }

void FailAllocation(long k) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.failAllocationAt = k == 0 ? 0 : s.allocationCalls + k;
}

void SetAllocationLimit(uint64_t bytes) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.allocationLimit = bytes;
}

void ShortRead(long k, uint32_t deliver) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.shortReadAt = k == 0 ? 0 : s.readCalls + k;
  s.shortReadDeliver = deliver;
}

long AllocationCalls() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.allocationCalls;
}

long ReadCalls() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.readCalls;
}

long LiveBlocks() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return static_cast<long>(s.blocks.size());
}

long OpenHandles() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return static_cast<long>(s.files.size());
}

bool LockedBlocks() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  for (const auto& [h, b] : s.blocks) {
    if (b.locks > 0) return true;
  }
  return false;
}

// Counters and triggers are cleared together, because a trigger is an absolute call number and
// would point at the wrong call if only its counter restarted. `lastIndex` and `clock` run on, so
// a name served after a reset cannot be mistaken for the earlier file. Handles still open remain
// usable.
void Reset() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.served.clear();
  s.times.clear();
  s.indexes.clear();
  s.heldForWriting.clear();
  s.readOnlyFolders.clear();
  s.writeCalls = 0;
  s.failWriteAt = 0;
  s.codePage = 1252;
  s.allocationCalls = 0;
  s.failAllocationAt = 0;
  s.readCalls = 0;
  s.shortReadAt = 0;
  s.shortReadDeliver = 0;
  s.allocationLimit = 0;
}

}  // namespace standin

// The process heap, file times and slim locks of the lookup cache.

namespace {

// Only ever compared by CheckHeap, never followed as an address.
HANDLE const kProcessHeap = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7E1F0));

void CheckHeap(HANDLE heap) {
  if (heap != kProcessHeap) Misuse("not the process heap");
}

// A slim lock's state lives beside it, found by its address; the lock
// itself stays the zero word SRWLOCK_INIT made it.
std::shared_mutex& SlimLock(PSRWLOCK lock) {
  // The guard covers just the map lookup and is released before the caller waits on the mutex, so
  // a blocked thread does not keep others from their locks. The reference stays good because the
  // map holds pointers and no entry is removed. A lock later placed at the same address gets the
  // same mutex.
  static std::mutex* guard = new std::mutex;
  static auto* locks = new std::map<PSRWLOCK, std::unique_ptr<std::shared_mutex>>;
  std::lock_guard<std::mutex> g(*guard);
  std::unique_ptr<std::shared_mutex>& m = (*locks)[lock];
  if (!m) m = std::make_unique<std::shared_mutex>();
  return *m;
}

}  // namespace

HANDLE GetProcessHeap() { return kProcessHeap; }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  CheckHeap(heap);
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // Shares its counter and limits with the Local functions, so the number given to FailAllocation
  // counts both kinds of allocation in call order.
  if (AllocationFails(s, bytes)) return nullptr;
  uint8_t* data = NewData(bytes, (flags & HEAP_ZERO_MEMORY) != 0);
  if (data != nullptr) s.heapBlocks[data] = bytes;
  return data;
}

LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes) {
  CheckHeap(heap);
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.heapBlocks.find(block);
  if (it == s.heapBlocks.end()) Misuse("HeapReAlloc of a block that is not live");
  if (AllocationFails(s, bytes)) return nullptr;
  // Allocated while the old block is still live, so the address always changes and a pointer kept
  // from before is stale. The two failure exits above and below leave the old block untouched.
  uint8_t* data = NewData(bytes, false);
  if (data == nullptr) return nullptr;
  SIZE_T kept = it->second < bytes ? it->second : bytes;
  std::memcpy(data, block, kept);
  if ((flags & HEAP_ZERO_MEMORY) != 0 && bytes > kept) std::memset(data + kept, 0, bytes - kept);
  std::free(block);
  s.heapBlocks.erase(it);
  s.heapBlocks[data] = bytes;
  return data;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block) {
  CheckHeap(heap);
  if (block == nullptr) return TRUE;
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.heapBlocks.find(block);
  if (it == s.heapBlocks.end()) Misuse("HeapFree of a block that is not live (double free?)");
  std::free(block);
  s.heapBlocks.erase(it);
  return TRUE;
}

BOOL GetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info,
                                  DWORD size) {
  if (infoClass != FileBasicInfo || size < sizeof(FILE_BASIC_INFO)) Misuse("not FileBasicInfo");
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  OpenFile* f = AsFile(s, file);
  // For a served file these are the times saved at opening; a real file's are read afresh below.
  standin::FileTimes times = f->times;
  if (!f->memory) {
    struct stat st;
    if (fstat(f->fd, &st) != 0) return FALSE;
    // From the Unix epoch to 1601's, in 100 ns units.
    constexpr uint64_t kEpochDifference = 116444736000000000ull;
    auto fileTime = [](const timespec& t) {
      return kEpochDifference + static_cast<uint64_t>(t.tv_sec) * 10000000u +
             static_cast<uint64_t>(t.tv_nsec) / 100u;
    };
    times.creation = 0;
    times.lastWrite = fileTime(st.st_mtim);
    times.change = fileTime(st.st_ctim);
  }
  auto* basic = static_cast<FILE_BASIC_INFO*>(info);
  std::memset(basic, 0, sizeof *basic);
  basic->CreationTime.QuadPart = static_cast<LONGLONG>(times.creation);
  // Access times are not tracked, so the last-write time stands in for them.
  basic->LastAccessTime.QuadPart = static_cast<LONGLONG>(times.lastWrite);
  basic->LastWriteTime.QuadPart = static_cast<LONGLONG>(times.lastWrite);
  basic->ChangeTime.QuadPart = static_cast<LONGLONG>(times.change);
  basic->FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return TRUE;
}

// Served files are on one volume, each with the index it was first served
// under; real files on the volume and with the index of their device and
// inode.
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
  constexpr DWORD kServedVolume = 0x7015A000u;
  FILE_BASIC_INFO basic;
  // Has to come before the lock is taken, since the callee takes the same non-recursive lock. The
  // caller must not close the handle meanwhile.
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) return FALSE;
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  OpenFile* f = AsFile(s, file);
  uint64_t volume = kServedVolume;
  uint64_t index = f->index;
  if (!f->memory) {
    struct stat st;
    if (fstat(f->fd, &st) != 0) return FALSE;
    volume = static_cast<uint64_t>(st.st_dev);
    index = static_cast<uint64_t>(st.st_ino);
  }
  uint64_t size = FileSize(*f);
  auto fileTime = [](const LARGE_INTEGER& t) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(t.QuadPart);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(t.QuadPart) >> 32);
    return ft;
  };
  std::memset(info, 0, sizeof *info);
  info->dwFileAttributes = basic.FileAttributes;
  info->ftCreationTime = fileTime(basic.CreationTime);
  info->ftLastAccessTime = fileTime(basic.LastAccessTime);
  info->ftLastWriteTime = fileTime(basic.LastWriteTime);
  info->dwVolumeSerialNumber = static_cast<DWORD>(volume);
  // A size of 5 GiB, 0x140000000, splits into high 1 and low 0x40000000.
  info->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  info->nFileSizeLow = static_cast<DWORD>(size);
  info->nNumberOfLinks = 1;
  info->nFileIndexHigh = static_cast<DWORD>(index >> 32);
  info->nFileIndexLow = static_cast<DWORD>(index);
  return TRUE;
}

void AcquireSRWLockShared(PSRWLOCK lock) { SlimLock(lock).lock_shared(); }
void ReleaseSRWLockShared(PSRWLOCK lock) { SlimLock(lock).unlock_shared(); }
void AcquireSRWLockExclusive(PSRWLOCK lock) { SlimLock(lock).lock(); }
void ReleaseSRWLockExclusive(PSRWLOCK lock) { SlimLock(lock).unlock(); }

namespace standin {

FileTimes TimesOf(const std::string& name) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // Asking about an unknown name adds an entry of zeros. ServeFile still treats such a name as
  // new, because it goes by the zero creation time.
  return s.times[name];
}

void SetFileTimes(const std::string& name, const FileTimes& times) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // Seen by handles opened from now on; those already open keep their copy. The clock does not
  // move.
  s.times[name] = times;
}

long HeapBlocks() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return static_cast<long>(s.heapBlocks.size());
}

}  // namespace standin

// Times and the process's ids.

BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* local,
                                     SYSTEMTIME* utc) {
  if (zone != nullptr) Misuse("TzSpecificLocalTimeToSystemTime: only the system's zone");
  *utc = *local;
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* t, FILETIME* fileTime) {
  if (t->wMonth < 1 || t->wMonth > 12 || t->wDay < 1 || t->wDay > 31 || t->wHour > 23 ||
      t->wMinute > 59 || t->wSecond > 59 || t->wYear < 1601) {
    return FALSE;
  }
  // Days from 1601-01-01, by the civil calendar's 400-year cycle.
  int64_t y = t->wYear - (t->wMonth <= 2 ? 1 : 0);
  int64_t era = y / 400;
  int64_t yearOfEra = y - era * 400;
  // Months count from March as 0, which puts the leap day at the end of the year and moves January
  // and February into the year before. (153 * m + 2) / 5 is the number of days before month m: 31
  // for April.
  int64_t dayOfYear = (153 * (t->wMonth > 2 ? t->wMonth - 3 : t->wMonth + 9) + 2) / 5 + t->wDay - 1;
  // For 1601-01-01 the year is 1600, so era 4, year 0 and day 306: 4 * 146097 + 306 = 584694, and
  // the result is 0.
  int64_t days = era * 146097 + yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear -
                 584694;  // 1601-01-01 from 0000-03-01
  uint64_t ticks = static_cast<uint64_t>(
      ((days * 24 + t->wHour) * 60 + t->wMinute) * 60 + t->wSecond) * 10000000u +
      static_cast<uint64_t>(t->wMilliseconds) * 10000u;
  fileTime->dwLowDateTime = static_cast<DWORD>(ticks);
  fileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return TRUE;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
DWORD GetCurrentThreadId() { return static_cast<DWORD>(gettid()); }

DWORD GetModuleFileNameW(HMODULE, LPWSTR, DWORD) { return 0; }
DWORD GetEnvironmentVariableW(LPCWSTR, LPWSTR, DWORD) { return 0; }
BOOL GetFileAttributesExW(LPCWSTR, GET_FILEEX_INFO_LEVELS, LPVOID) { return FALSE; }
BOOL CreateDirectoryW(LPCWSTR, LPSECURITY_ATTRIBUTES) { return FALSE; }
BOOL IsValidCodePage(UINT codePage) {
  // The pages that CharsetOf can name, UTF-8 aside. 936, 949 and 950 have lead-byte ranges but no
  // conversion, so they are not valid here.
  return codePage == 1252 || codePage == 932 || codePage == 437 ? TRUE : FALSE;
}
