// Several threads listing, describing and extracting the same archive at
// once get what one thread alone gets: the exports keep no shared state.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "spi_checks.h"
#include "standin_control.h"

namespace {

using namespace spitest;
using namespace ziptest;

// Everything the exports report about one archive, in one comparable value.
struct Snapshot {
  std::vector<fileInfo> listing;
  std::vector<fileInfo> described;
  std::vector<Bytes> extracted;
  bool ok = true;

  bool operator==(const Snapshot& o) const {
    if (ok != o.ok || listing.size() != o.listing.size() ||
        described.size() != o.described.size() || extracted != o.extracted) {
      return false;
    }
    for (size_t i = 0; i < listing.size(); ++i) {
      if (!SameRecord(listing[i], o.listing[i])) return false;
    }
    for (size_t i = 0; i < described.size(); ++i) {
      if (!SameRecord(described[i], o.described[i])) return false;
    }
    return true;
  }
};

Snapshot TakeSnapshot(const std::string& archive) {
  Snapshot s;
  Listing l = List(archive);
  s.ok = l.result == SpiOk;
  s.listing = l.records;
  for (size_t i = 0; i < l.EntryCount(); ++i) {
    fileInfo r{};
    s.ok = s.ok && Spi().GetFileInfo(archive.c_str(), PositionArg(l[i].position), nullptr, 0, &r) == SpiOk;
    s.described.push_back(r);
    Extraction e = Extract(archive, PositionArg(l[i].position));
    s.ok = s.ok && e.result == SpiOk;
    s.extracted.push_back(e.data);
  }
  return s;
}

TEST(Concurrency, ThreadsAtOnceSeeWhatOneThreadSees) {
  standin::Reset();
  long liveBefore = standin::LiveBlocks();
  Archive a;
  a.entries = {Stored("s.bin", PseudoRandom(40000, 21)), Deflated("d.txt", Text(120000)),
               Streamed(Deflated("dd.txt", Concat(Text(5000), PseudoRandom(5000, 22)))),
               Stored("dir/x/", {})};
  a.comment = Bytes(2500, 'c');
  std::string archive = PutArchive("threads.zip", a.Build());
  Snapshot alone = TakeSnapshot(archive);
  ASSERT_TRUE(alone.ok);
  ASSERT_EQ(alone.extracted.size(), 4u);

  constexpr int kThreads = 8;
  constexpr int kRounds = 10;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        if (!(TakeSnapshot(archive) == alone)) ++mismatches[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  EXPECT_EQ(standin::OpenHandles(), 0);
  EXPECT_FALSE(standin::LockedBlocks());
  EXPECT_EQ(standin::LiveBlocks(), liveBefore);
}

}  // namespace
