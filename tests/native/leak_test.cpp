// Every result of every export leaves nothing behind: no file handle open, no
// block locked, and no block live but the one handed to the host.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/tolva.h"
#include "leak_checks.h"
#include "spi_checks.h"
#include "standin_control.h"
#include "zip/lookup_cache.h"

namespace {

using namespace spitest;
using namespace ziptest;

// Answers the progress call that reports 0 with non-zero, which asks the export to stop; the tests
// that pass it expect SpiAborted.
int SPI_API StopAtStart(int num, int, CallbackData) { return num == 0 ? 1 : 0; }
// Returns 0 until num is exactly 100, so the stop comes only with that report.
int SPI_API StopAtEnd(int num, int, CallbackData) { return num == 100 ? 1 : 0; }

class Leaks : public ::testing::Test {
 protected:
  // Reset comes before anything is served, and the baseline is read last, so blocks live after the
  // set-up are not blamed on a call.
  void SetUp() override {
    standin::Reset();
    Archive a;
    // Build fills pos_ in the order of these entries: pos_[0] is the stored one, pos_[1] the
    // deflated one, pos_[2] the streamed one.
    a.entries = {Stored("s.txt", Text(100)), Deflated("d.txt", Text(5000)),
                 Streamed(Deflated("dd.txt", Text(3000)))};
    a.comment = Bytes(3000, 'c');
    good_ = a.Build(&pos_);
    standin::ServeFile("good.zip", good_);
    Archive bad;
    // Built as stored so the two bytes go in as they are, then relabelled as method 8. In deflate
    // the low bits of 0xFF read as final block 1 and block type 3, which is reserved, so decoding
    // fails at the first block.
    Entry e = Stored("bad.z", {0xFF, 0xFF});
    e.method = 8;
    e.uncompressedSize = 100;
    bad.entries.push_back(e);
    standin::ServeFile("bad-stream.zip", bad.Build());
    standin::ServeFile("junk.zip", PseudoRandom(3000, 5));
    // Same bytes as good.zip, so a read error on this name can only come from the hold.
    standin::ServeFile("locked.zip", good_);
    standin::HoldForWriting("locked.zip", true);
    liveBefore_ = standin::LiveBlocks();
  }

  // Runs one call; `handedOver` is the block (or null) it left for the host.
  void ExpectCleanAfter(const std::function<int(HLOCAL*)>& call, int expected) {
    // The sentinel tells a slot the call never wrote from one set to null or to a block; only the
    // last counts as handed over.
    HLOCAL slot = Sentinel();
    int result = call(&slot);
    EXPECT_EQ(result, expected);
    bool handed = slot != nullptr && slot != Sentinel();
    ExpectNothingLeftBehind(liveBefore_, handed ? 1 : 0);
    // The handed block is allowed for in the check above; once it is taken, the count must be back
    // at the baseline.
    if (handed) TakeBlock(slot);
    EXPECT_EQ(standin::LiveBlocks(), liveBefore_);
  }

  Bytes good_;
  std::vector<uint32_t> pos_;
  long liveBefore_ = 0;
};

TEST_F(Leaks, ListingLeavesNothingBehindOnAnyResult) {
  struct Case {
    const char* archive;
    unsigned flag;
    int result;
  } cases[] = {{"good.zip", 0, SpiOk},           {"good.zip", 1, SpiCorrupt},
               {"absent.zip", 0, SpiReadError},  {"locked.zip", 0, SpiReadError},
               {"junk.zip", 0, SpiCorrupt}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.archive);
    ExpectCleanAfter([&](HLOCAL* slot) { return GetArchiveInfo(k.archive, 0, k.flag, slot); },
                     k.result);
  }
  // Armed after the loop so that it hits the first allocation of this listing, on an archive that
  // lists well when memory is there.
  standin::FailAllocation(1);
  ExpectCleanAfter([&](HLOCAL* slot) { return GetArchiveInfo("good.zip", 0, 0, slot); },
                   SpiNoMemory);
}

TEST_F(Leaks, GetFileInfoLeavesNothingBehindOnAnyResult) {
  struct Case {
    const char* archive;
    PositionArg position;
    unsigned flag;
    int result;
  } cases[] = {{"good.zip", 0, 0, SpiOk},           {"good.zip", PositionArg(pos_[2]), 0, SpiOk},
               {"good.zip", 0, 7, SpiOtherError}, {"absent.zip", 0, 0, SpiReadError},
               {"locked.zip", 0, 0, SpiReadError},    {"good.zip", 5, 0, SpiCorrupt}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.archive) + " at " + std::to_string(k.position));
    // The slot is left unused because GetFileInfo fills the caller's record, so it keeps its
    // sentinel and no extra live block is allowed.
    ExpectCleanAfter(
        [&](HLOCAL*) {
          fileInfo r{};
          return GetFileInfo(k.archive, k.position, nullptr, k.flag, &r);
        },
        k.result);
  }
  // The streamed entry's first allocation is its directory walk's buffer,
  // made only when the lookup cache does not answer.
  ReleaseLookupCache();
  standin::FailAllocation(1);
  ExpectCleanAfter(
      [&](HLOCAL*) {
        fileInfo r{};
        return GetFileInfo("good.zip", PositionArg(pos_[2]), nullptr, 0, &r);
      },
      SpiNoMemory);
}

TEST_F(Leaks, GetFileLeavesNothingBehindOnAnyResult) {
  struct Case {
    const char* what;
    const char* archive;
    PositionArg position;
    unsigned flag;
    ProgressCallback callback;
    int result;
  } cases[] = {
      {"stored", "good.zip", PositionArg(pos_[0]), 0x100, nullptr, SpiOk},
      {"deflated", "good.zip", PositionArg(pos_[1]), 0x100, nullptr, SpiOk},
      {"streamed", "good.zip", PositionArg(pos_[2]), 0x100, nullptr, SpiOk},
      {"stopped at start", "good.zip", PositionArg(pos_[1]), 0x100, StopAtStart, SpiAborted},
      {"stopped at end", "good.zip", PositionArg(pos_[1]), 0x100, StopAtEnd, SpiAborted},
      {"absent", "absent.zip", 0, 0x100, nullptr, SpiReadError},
      {"held for writing", "locked.zip", 0, 0x100, nullptr, SpiReadError},
      {"no local header", "good.zip", 3, 0x100, nullptr, SpiCorrupt},
      {"bad stream", "bad-stream.zip", 0, 0x100, nullptr, SpiCorrupt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ExpectCleanAfter(
        [&](HLOCAL* slot) { return GetFile(k.archive, k.position, slot, k.flag, k.callback, 0); },
        k.result);
  }
  // With 2 the first allocation succeeds and must be given back when the second fails; with 1
  // nothing was obtained yet.
  for (long k : {1, 2}) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
    standin::FailAllocation(k);
    ExpectCleanAfter(
        [&](HLOCAL* slot) {
          return GetFile("good.zip", PositionArg(pos_[1]), slot, 0x100, nullptr, 0);
        },
        SpiNoMemory);
    standin::FailAllocation(0);
  }
}

TEST_F(Leaks, LookupCacheKeepsOneTableAndGivesItBack) {
  // The lookup cache's table is the only memory kept between calls: one
  // table whatever the number of archives looked up, none after release
  // (what unloading the plug-in does).
  Archive other;
  other.entries = {Streamed(Stored("o.txt", Text(20)))};
  std::vector<uint32_t> otherPos;
  standin::ServeFile("other.zip", other.Build(&otherPos));
  // Starts with no table, so the 1 counted below is the one the first lookup makes.
  ReleaseLookupCache();
  EXPECT_EQ(standin::HeapBlocks(), 0);
  // Six lookups switch between two archives; a table kept per archive would raise the count to 2.
  for (int round = 0; round < 3; ++round) {
    fileInfo r{};
    EXPECT_EQ(GetFileInfo("good.zip", LONG(pos_[2]), nullptr, 0, &r), SpiOk);
    EXPECT_EQ(standin::HeapBlocks(), 1);
    EXPECT_EQ(GetFileInfo("other.zip", LONG(otherPos[0]), nullptr, 0, &r), SpiOk);
    EXPECT_EQ(standin::HeapBlocks(), 1);
  }
  // The table is still held here, yet the count matches the baseline: it is tallied by HeapBlocks,
  // not among the local blocks.
  EXPECT_EQ(standin::LiveBlocks(), liveBefore_);
  ReleaseLookupCache();
  EXPECT_EQ(standin::HeapBlocks(), 0);
}

TEST_F(Leaks, GetFileStoppedByFirstProgressCallTouchesNothing) {
  // Asked to stop at once, GetFile neither reads nor allocates anything.
  long reads = standin::ReadCalls();
  long allocations = standin::AllocationCalls();
  ExpectCleanAfter(
      [&](HLOCAL* slot) {
        return GetFile("good.zip", PositionArg(pos_[1]), slot, 0x100, StopAtStart, 0);
      },
      SpiAborted);
  EXPECT_EQ(standin::ReadCalls(), reads);
  EXPECT_EQ(standin::AllocationCalls(), allocations);
}

}  // namespace
