// The real DLL called from many threads at once, as a viewer's thumbnail
// workers do, and against an archive another program holds open for writing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "plugin_host.h"
#include "spi_checks.h"
#include "zip_builder.h"

namespace {

using namespace ziptest;

constexpr unsigned kToMemory = kSpiOutputToMemory;
constexpr int kThreads = 16;
constexpr int kRounds = 3;
constexpr int kEntries = 300;

// Text that deflates to something, from a small fixed generator.
Bytes Contents(uint32_t seed, size_t size) {
  static const char* words[] = {"tolva ", "archive ", "entry ", "deflate ", "stored ",
                                "thread ", "viewer ", "\r\n", "0123 ", "zz "};
  Bytes out;
  out.reserve(size);
  uint32_t x = seed * 2654435761u + 1;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    const char* w = words[(x >> 16) % 10];
    for (; *w && out.size() < size; ++w) out.push_back(static_cast<uint8_t>(*w));
    if ((x & 0xFF) == 7) out.push_back(static_cast<uint8_t>(x >> 8));  // a little noise
  }
  return out;
}

// A few hundred entries, stored and deflated, small and a few large ones
// (six of 700 KiB).
std::string ManyEntryArchive(std::vector<Bytes>* contents) {
  Archive a;
  for (int i = 0; i < kEntries; ++i) {
    size_t size = i % 50 == 7 ? 700 * 1024 : static_cast<size_t>(i * 37 % 3000);
    std::string name = "d" + std::to_string(i % 9) + "/entry" + std::to_string(i) + ".txt";
    Bytes data = Contents(static_cast<uint32_t>(i), size);
    contents->push_back(data);
    Entry e = i % 3 == 0 ? Stored(name, data) : Deflated(name, data);
    // Some with a data descriptor, so GetFile and GetFileInfo look their
    // sizes up in the central directory too.
    a.entries.push_back(i % 5 == 4 ? Streamed(e) : e);
  }
  return PutArchive("many.zip", a.Build());
}

// Everything a host gets from the archive: the listing block, and per entry
// the extracted block and the local header's record.
struct Harvest {
  Bytes listing;
  std::vector<Bytes> data;
  std::vector<Bytes> info;
};

bool List(const std::string& path, Bytes* listing) {
  spitest::Listing l = spitest::List(path);
  if (l.result != SpiOk) return false;
  const auto* records = reinterpret_cast<const uint8_t*>(l.records.data());
  listing->assign(records, records + l.records.size() * sizeof(fileInfo));
  return listing->size() == l.blockBytes;
}

bool Extract(const std::string& path, PositionArg position, Bytes* data, Bytes* info) {
  spitest::Extraction x = spitest::Extract(path, position);
  if (x.result != SpiOk) return false;
  *data = x.data;
  fileInfo fi{};
  if (ThePlugin().GetFileInfo(path.c_str(), position, nullptr, 0, &fi) != SpiOk) {
    return false;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(&fi);
  info->assign(p, p + sizeof fi);
  return true;
}

PositionArg PositionOf(const Bytes& listing, size_t i) {
  fileInfo r;
  std::memcpy(&r, listing.data() + i * sizeof r, sizeof r);
  return static_cast<PositionArg>(r.position);
}

Harvest SingleThreaded(const std::string& path) {
  Harvest h;
  EXPECT_TRUE(List(path, &h.listing));
  EXPECT_EQ(h.listing.size(), (kEntries + 1) * sizeof(fileInfo));
  h.data.resize(kEntries);
  h.info.resize(kEntries);
  for (int i = 0; i < kEntries; ++i) {
    EXPECT_TRUE(Extract(path, PositionOf(h.listing, i), &h.data[i], &h.info[i])) << i;
  }
  return h;
}

// One worker: every round lists the archive and extracts every entry, each
// thread starting at another entry, and counts what differs from `expected`.
void Work(const std::string& path, const Harvest& expected, int thread,
          std::atomic<int>* ready, std::string* firstFault, int* faults) {
  ready->fetch_add(1);
  while (ready->load() < kThreads) std::this_thread::yield();  // start together
  auto fault = [&](const std::string& what) {
    if ((*faults)++ == 0) *firstFault = what;
  };
  for (int round = 0; round < kRounds; ++round) {
    Bytes listing;
    if (!List(path, &listing) || listing != expected.listing) fault("listing, round " + std::to_string(round));
    for (int k = 0; k < kEntries; ++k) {
      int i = (k + thread * 19) % kEntries;
      Bytes data, info;
      if (!Extract(path, PositionOf(expected.listing, i), &data, &info)) {
        fault("entry " + std::to_string(i) + " failed");
      } else if (data != expected.data[i] || info != expected.info[i]) {
        fault("entry " + std::to_string(i) + " differs");
      }
    }
  }
}

TEST(Concurrency, ThreadsListingAndExtractingAtOnceGetWhatOneThreadGets) {
  std::vector<Bytes> contents;
  std::string path = ManyEntryArchive(&contents);
  Harvest expected = SingleThreaded(path);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(expected.data == contents) << "one thread alone already extracts wrong bytes";

  std::atomic<int> ready{0};
  std::vector<std::string> firstFault(kThreads);
  std::vector<int> faults(kThreads, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back(Work, std::cref(path), std::cref(expected), t, &ready, &firstFault[t],
                         &faults[t]);
  }
  for (std::thread& w : workers) w.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(faults[t], 0) << "thread " << t << ", first: " << firstFault[t];
  }
}

// Another program writing the archive: the plug-in's read-only open, which
// lets others only read, is refused, and every export says it cannot open
// rather than hand over a listing or entry read while the file changes.
TEST(Concurrency, ArchiveHeldOpenForWritingCannotBeOpened) {
  Archive a;
  a.entries.push_back(Stored("a.txt", ToBytes("alpha")));
  std::vector<uint32_t> positions;
  std::string path = PutArchive("busy.zip", a.Build(&positions));
  HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);

  const HLOCAL sentinel = spitest::Sentinel();
  HLOCAL list = sentinel;
  EXPECT_EQ(ThePlugin().GetArchiveInfo(path.c_str(), 0, 0, &list), SpiReadError);
  EXPECT_EQ(list, nullptr) << "slot null after a failure";
  fileInfo info;
  std::memset(&info, 0xA5, sizeof info);
  fileInfo untouched = info;
  EXPECT_EQ(ThePlugin().GetFileInfo(path.c_str(), 0, nullptr, 0, &info), SpiReadError);
  EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0) << "record untouched";
  HLOCAL out = sentinel;
  EXPECT_EQ(ThePlugin().GetFile(path.c_str(), 0, &out, kToMemory, nullptr, 0), SpiReadError);
  EXPECT_EQ(out, nullptr) << "*dest null after a failure";

  CloseHandle(writer);
  // Once the writer is gone the same archive opens again.
  list = nullptr;
  ASSERT_EQ(ThePlugin().GetArchiveInfo(path.c_str(), 0, 0, &list), SpiOk);
  EXPECT_EQ(TakeBlock(list).size(), 2 * sizeof(fileInfo));
}

}  // namespace
