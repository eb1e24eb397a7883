#include <gtest/gtest.h>

#include <cstring>

#include "plugin_host.h"

int main(int argc, char** argv) {
  // A child that a concurrency test starts to replace an archive under it.
  if (argc == 2 && std::strncmp(argv[1], kReplacerArgument, std::strlen(kReplacerArgument)) == 0) {
    return ReplaceArchiveUntilStopped(argv[1] + std::strlen(kReplacerArgument));
  }
  ParseHostArguments(&argc, argv);
  testing::InitGoogleTest(&argc, argv);
  ThePlugin();  // fail at once, not per test, when the plug-in does not load
  return RUN_ALL_TESTS();
}
