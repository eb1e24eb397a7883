/*
 * Checks that the process runs under the requested code page and that GetPluginInfo returns each
 * string's length.
 */
#include <gtest/gtest.h>

#include "plugin_host.h"

TEST(CodePage, IsTheOneTheRunWasStartedFor) {
  if (ExpectedCodePage() == 0) GTEST_SKIP() << "no --codepage given";
  EXPECT_EQ(GetACP(), ExpectedCodePage());
}

TEST(GetPluginInfo, ReportsTheFourStrings) {
  char buf[256];
  const char* expected[] = {"00AM", nullptr, "*.zip;*.cbz", "ZIP file(*.zip;*.cbz)"};
  for (int i = 0; i < 4; ++i) {
    int n = ThePlugin().GetPluginInfo(i, buf, sizeof buf);
    EXPECT_EQ(n, static_cast<int>(strlen(buf)));
    // String 1 carries the version, so only its length is checked here and its prefix below.
    if (expected[i] != nullptr) EXPECT_STREQ(buf, expected[i]);
  }
  ThePlugin().GetPluginInfo(1, buf, sizeof buf);
  EXPECT_EQ(std::string(buf).rfind("ZIP extract library ver" TOLVA_VERSION, 0), 0u) << buf;
}
