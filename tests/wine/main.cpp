#include <gtest/gtest.h>

#include "plugin_host.h"

int main(int argc, char** argv) {
  ParseHostArguments(&argc, argv);
  testing::InitGoogleTest(&argc, argv);
  ThePlugin();  // fail at once, not per test, when the plug-in does not load
  return RUN_ALL_TESTS();
}
