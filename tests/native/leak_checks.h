// The check every native test makes after calls to the exports, through the
// stand-in's counters: every file they opened is closed, no block is left
// locked, and no local block is live but those handed to the host.
#ifndef TOLVA_TESTS_LEAK_CHECKS_H
#define TOLVA_TESTS_LEAK_CHECKS_H

#include <gtest/gtest.h>

#include "standin_control.h"

// `liveBefore` is standin::LiveBlocks() before the calls, `handedOver` the
// number of blocks they left for the host that it has not freed yet.
inline void ExpectNothingLeftBehind(long liveBefore, long handedOver = 0) {
  EXPECT_EQ(standin::OpenHandles(), 0) << "a file was left open";
  EXPECT_FALSE(standin::LockedBlocks()) << "a block was left locked";
  EXPECT_EQ(standin::LiveBlocks(), liveBefore + handedOver) << "a block was leaked";
}

#endif
