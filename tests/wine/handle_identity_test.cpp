// IsSupported through what a real host passes as dw: a CreateFileA handle
// (read from where it stands, and left where the read ended) or, with any of
// the upper 16 bits set, a pointer to the head bytes the host already read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "plugin_host.h"
#include "zip_builder.h"

namespace {

using ziptest::Bytes;

const Bytes kLocalHeader = {'P', 'K', 3, 4};

class OpenFile {
 public:
  explicit OpenFile(const std::string& path, DWORD access = GENERIC_READ)
      : handle_(CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~OpenFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  DWORD_PTR dw() const { return reinterpret_cast<DWORD_PTR>(handle_); }
  DWORD Position() const { return SetFilePointer(handle_, 0, nullptr, FILE_CURRENT); }
  void MoveTo(LONG offset) const { SetFilePointer(handle_, offset, nullptr, FILE_BEGIN); }

 private:
  HANDLE handle_;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct HandleCase {
  const char* what;
  Bytes contents;
  LONG start;  // where the handle stands when IsSupported gets it
  DWORD access;
  int expected;
};

TEST(IsSupportedThroughAHandle, ReadsFourBytesFromWhereTheHandleStands) {
  const HandleCase cases[] = {
      {"local header at the start", Concat({kLocalHeader, Bytes(40, 0)}), 0, GENERIC_READ, 1},
      {"exactly the four bytes", kLocalHeader, 0, GENERIC_READ, 1},
      {"local header where the handle stands", Concat({Bytes(9, 'x'), kLocalHeader}), 9,
       GENERIC_READ, 1},
      {"file shorter than four bytes", {'P', 'K', 3}, 0, GENERIC_READ, 0},
      {"empty file", {}, 0, GENERIC_READ, 0},
      {"three bytes before the end", Concat({kLocalHeader, kLocalHeader}), 5, GENERIC_READ, 0},
      {"at the end", kLocalHeader, 4, GENERIC_READ, 0},
      {"end record first (empty archive)", {'P', 'K', 5, 6, 0, 0, 0, 0}, 0, GENERIC_READ, 0},
      {"program stub first", Concat({{'M', 'Z'}, Bytes(62, 0), kLocalHeader}), 0, GENERIC_READ,
       0},
      {"handle that cannot read", Concat({kLocalHeader, Bytes(8, 0)}), 0, GENERIC_WRITE, 0},
  };
  for (const HandleCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = PutArchive("handle.bin", c.contents);
    OpenFile file(path, c.access);
    ASSERT_NE(file.get(), INVALID_HANDLE_VALUE);
    ASSERT_EQ(file.dw() >> 16, 0u) << "a handle with upper bits set would be taken for a pointer";
    file.MoveTo(c.start);
    EXPECT_EQ(ThePlugin().IsSupported(path.c_str(), file.dw()), c.expected);
  }
}

TEST(IsSupportedThroughAHandle, ConsecutiveCallsReadConsecutiveGroups) {
  std::string path =
      PutArchive("groups.bin", Concat({kLocalHeader, ziptest::ToBytes("ABCD"), kLocalHeader}));
  OpenFile file(path);
  ASSERT_NE(file.get(), INVALID_HANDLE_VALUE);
  // The position is not put back: each call goes on where the last stopped.
  EXPECT_EQ(ThePlugin().IsSupported(path.c_str(), file.dw()), 1);
  EXPECT_EQ(file.Position(), 4u);
  EXPECT_EQ(ThePlugin().IsSupported(path.c_str(), file.dw()), 0);
  EXPECT_EQ(file.Position(), 8u);
  EXPECT_EQ(ThePlugin().IsSupported(path.c_str(), file.dw()), 1);
  EXPECT_EQ(file.Position(), 12u);
  EXPECT_EQ(ThePlugin().IsSupported(path.c_str(), file.dw()), 0) << "nothing left";
}

TEST(IsSupportedThroughAPointer, JudgesTheBytesNotTheFile) {
  // The file says one thing, the head bytes the host passes another: the
  // bytes decide, and the file is not opened.
  std::string zip = PutArchive("real.zip", Concat({kLocalHeader, Bytes(40, 0)}));
  std::string text = PutArchive("text.txt", ziptest::ToBytes("not an archive"));
  struct PointerCase {
    const char* what;
    std::string file;
    Bytes head;
    int expected;
  } cases[] = {
      {"local header bytes, text file", text, Concat({kLocalHeader, Bytes(60, 0)}), 1},
      {"local header bytes, no such file", "Z:\\no\\such\\file.zip",
       Concat({kLocalHeader, Bytes(60, 0)}), 1},
      {"end record bytes, real archive", zip, Concat({{'P', 'K', 5, 6}, Bytes(60, 0)}), 0},
      {"text bytes, real archive", zip, ziptest::ToBytes(std::string(64, 't')), 0},
  };
  for (const PointerCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A heap block: its address has upper bits set in any Windows process.
    Bytes head = c.head;
    DWORD_PTR dw = reinterpret_cast<DWORD_PTR>(head.data());
    ASSERT_NE(dw >> 16, 0u);
    EXPECT_EQ(ThePlugin().IsSupported(c.file.c_str(), dw), c.expected);
  }
}

// In a 64-bit process dw is 64 bits wide. A head held at 4 GiB has nothing
// but zeros in its low 32 bits: a plug-in that looked at those alone would
// take the pointer for the handle 0.
TEST(IsSupportedThroughAPointer, SeesBitsAboveTheLow32) {
  if (sizeof(DWORD_PTR) < 8) GTEST_SKIP() << "dw is 32 bits in a 32-bit process";
  const uint64_t kFourGiB = uint64_t{1} << 32;
  void* head = nullptr;
  for (uint64_t at = kFourGiB; head == nullptr && at <= 64 * kFourGiB; at += kFourGiB) {
    head = VirtualAlloc(reinterpret_cast<void*>(static_cast<uintptr_t>(at)), 4096,
                        MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  }
  ASSERT_NE(head, nullptr) << "no page free at a multiple of 4 GiB";
  DWORD_PTR dw = reinterpret_cast<DWORD_PTR>(head);
  ASSERT_EQ(static_cast<uint32_t>(dw), 0u);
  std::memcpy(head, kLocalHeader.data(), kLocalHeader.size());
  std::string text = PutArchive("pointer-text.txt", ziptest::ToBytes("not an archive"));
  EXPECT_EQ(ThePlugin().IsSupported(text.c_str(), dw), 1);
  VirtualFree(head, 0, MEM_RELEASE);
}

}  // namespace
