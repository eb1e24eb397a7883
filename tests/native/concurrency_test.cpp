// Several threads listing, describing and extracting the same archive at
// once get what one thread alone gets: the exports keep no shared state.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "leak_checks.h"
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
    s.ok = s.ok &&
           Spi().GetFileInfo(archive.c_str(), PositionArg(l[i].position), nullptr, 0, &r) == SpiOk;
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
  ExpectNothingLeftBehind(liveBefore);
}

TEST(Concurrency, ThreadsOnSeveralStreamedArchivesShareTheLookupCache) {
  // Threads asking for streamed entries of three archives build, swap in
  // and look up tables at once; each answer is the listing's, and
  // the cache holds one table at most when they are done.
  standin::Reset();
  long liveBefore = standin::LiveBlocks();
  std::vector<std::string> archives;
  std::vector<Listing> listings;
  for (int n = 0; n < 3; ++n) {
    Archive a;
    for (int i = 0; i < 60; ++i) {
      std::string name = std::to_string(n) + "/" + std::to_string(i);
      a.entries.push_back(Streamed(Stored(name, Text(static_cast<size_t>(1 + i + n)))));
    }
    archives.push_back(PutArchive("threads-streamed" + std::to_string(n) + ".zip", a.Build()));
    listings.push_back(List(archives.back()));
    ASSERT_EQ(listings.back().EntryCount(), 60u);
  }
  constexpr int kThreads = 8;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 400; ++round) {
        // Most threads stay on the first archive, whose table the others
        // keep replacing.
        size_t n = t < kThreads - 2 ? 0 : static_cast<size_t>(round + t) % archives.size();
        const fileInfo& listed = listings[n][static_cast<size_t>(round * 7 + t) % 60];
        fileInfo r{};
        int result = Spi().GetFileInfo(archives[n].c_str(), LONG(listed.position), nullptr, 0, &r);
        if (result != SpiOk || !SameRecord(r, listed)) ++mismatches[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  ExpectNothingLeftBehind(liveBefore);
  EXPECT_LE(standin::HeapBlocks(), 1);
}

}  // namespace
