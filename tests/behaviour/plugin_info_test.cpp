// GetPluginInfo's strings and buffer rules, and IsSupported on a head the
// host has already read (the pointer form of its second argument).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "spi_checks.h"

namespace {

using namespace spitest;

// Comic-book archives are ZIPs: viewers offer a plug-in only what its
// patterns name. The version is the build's.
const char* const kInfo[] = {"00AM",
                             "ZIP extract library ver" TOLVA_VERSION " by the tolva developers",
                             "*.zip;*.cbz", "ZIP file(*.zip;*.cbz)"};

struct InfoCall {
  int result;
  std::string text;  // buffer contents up to its first zero
  bool untouched;    // the buffer still holds only the fill byte
};

InfoCall CallGetPluginInfo(int infono, int buflen) {
  char buf[256];
  std::memset(buf, 'X', sizeof buf);
  InfoCall c;
  c.result = Spi().GetPluginInfo(infono, buf, buflen);
  c.untouched = true;
  for (char ch : buf) c.untouched = c.untouched && ch == 'X';
  buf[sizeof buf - 1] = '\0';
  c.text = buf;
  return c;
}

TEST(GetPluginInfo, GivesEachStringWhole) {
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    InfoCall c = CallGetPluginInfo(i, 256);
    EXPECT_EQ(c.text, kInfo[i]);
    EXPECT_EQ(c.result, static_cast<int>(std::strlen(kInfo[i])));
  }
}

TEST(GetPluginInfo, CutsToBufferLengthLessOne) {
  struct Case {
    int infono, buflen;
    const char* text;
  } cases[] = {
      {0, 1, ""},       {0, 2, "0"},      {0, 3, "00"},     {0, 4, "00A"},
      {0, 5, "00AM"},   {0, 6, "00AM"},   {2, 3, "*."},     {2, 7, "*.zip;"},
      {3, 15, "ZIP file(*.zip"}, {3, 22, "ZIP file(*.zip;*.cbz)"}, {1, 4, "ZIP"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.infono) + "/" + std::to_string(k.buflen));
    char buf[64];
    std::memset(buf, 'X', sizeof buf);
    int result = Spi().GetPluginInfo(k.infono, buf, k.buflen);
    EXPECT_EQ(result, static_cast<int>(std::strlen(k.text)));
    EXPECT_STREQ(buf, k.text);
    // Nothing written past the terminating zero.
    EXPECT_EQ(buf[std::strlen(k.text) + 1], 'X');
  }
}

TEST(GetPluginInfo, LeavesBufferUntouchedForBadArguments) {
  struct Case {
    int infono, buflen;
  } cases[] = {{-1, 256}, {4, 256}, {100, 256}, {0, 0}, {1, 0}, {0, -1}, {3, -256}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.infono) + "/" + std::to_string(k.buflen));
    InfoCall c = CallGetPluginInfo(k.infono, k.buflen);
    EXPECT_EQ(c.result, 0);
    EXPECT_TRUE(c.untouched);
  }
}

// The head is given in a heap buffer, whose address has bits above the low 16
// set, as a host's read buffer does.
int IsSupportedHead(const Bytes& head) {
  auto buffer = std::make_unique<uint8_t[]>(4096);
  std::memset(buffer.get(), 0, 4096);
  std::memcpy(buffer.get(), head.data(), head.size());
  auto address = reinterpret_cast<DWORD_PTR>(buffer.get());
  EXPECT_NE(address & ~static_cast<DWORD_PTR>(0xFFFF), 0u);
  return Spi().IsSupported("whatever.zip", address);
}

TEST(IsSupported, AcceptsOnlyLocalHeaderSignatureInHead) {
  struct Case {
    const char* what;
    Bytes head;
    int expected;
  } cases[] = {
      {"local header", {0x50, 0x4B, 0x03, 0x04, 0x14, 0x00}, 1},
      {"local header, nothing after", {0x50, 0x4B, 0x03, 0x04}, 1},
      {"empty archive", {0x50, 0x4B, 0x05, 0x06, 0, 0}, 0},
      {"central header", {0x50, 0x4B, 0x01, 0x02}, 0},
      {"program stub", {'M', 'Z', 0x90, 0x00}, 0},
      {"spanned archive marker", {0x50, 0x4B, 0x07, 0x08, 0x50, 0x4B, 0x03, 0x04}, 0},
      {"near miss", {0x50, 0x4B, 0x03, 0x05}, 0},
      {"zeros", {0, 0, 0, 0}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(IsSupportedHead(k.head), k.expected);
  }
}

TEST(IsSupported, IgnoresFilenameArgument) {
  Bytes head = {0x50, 0x4B, 0x03, 0x04};
  auto buffer = std::make_unique<uint8_t[]>(4096);
  std::memcpy(buffer.get(), head.data(), head.size());
  auto address = reinterpret_cast<DWORD_PTR>(buffer.get());
  EXPECT_EQ(Spi().IsSupported(nullptr, address), 1);
  EXPECT_EQ(Spi().IsSupported("picture.jpg", address), 1);
}

}  // namespace
