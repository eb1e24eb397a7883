// The real DLL called from many threads at once, as a viewer's thumbnail
// workers do, and against an archive another program holds open for writing.
#include <gtest/gtest.h>

#include <algorithm>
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
    if (!List(path, &listing) || listing != expected.listing) {
      fault("listing, round " + std::to_string(round));
    }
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

// Two versions of one archive, alike in size and end record, whose streamed
// entries differ: in one the even entries are long and the odd ones short,
// in the other the other way round. The even entries' local headers stand at
// the same positions in both, with other sizes and bytes.
constexpr int kVersionEntries = 16;

struct Version {
  Bytes bytes;
  std::vector<uint32_t> positions;
  std::vector<Bytes> data;
};

Version MakeVersion(int v) {
  Version out;
  Archive a;
  for (int i = 0; i < kVersionEntries; ++i) {
    size_t size = (i + v) % 2 == 0 ? 300 : 100;
    Bytes data = Contents(static_cast<uint32_t>(i * 2 + v), size);
    out.data.push_back(data);
    a.entries.push_back(Streamed(Stored("entry" + std::to_string(i) + ".txt", data)));
  }
  out.bytes = a.Build(&out.positions);
  return out;
}

// The answer one call must give at `position`: one version's entry there,
// no local header when the version the call read has none, or that the
// archive could not be opened (for a moment, while another file is renamed
// into its place, it may not be).
bool AnswerOfAVersion(int result, const Bytes& data, uint32_t position,
                      const std::vector<Version>& versions) {
  if (result == SpiReadError) return true;
  for (const Version& v : versions) {
    for (size_t i = 0; i < v.positions.size(); ++i) {
      if (v.positions[i] == position && result == SpiOk && data == v.data[i]) return true;
    }
  }
  if (result != SpiCorrupt) return false;
  for (const Version& v : versions) {
    if (std::find(v.positions.begin(), v.positions.end(), position) == v.positions.end()) {
      return true;
    }
  }
  return false;
}

// Each call holds the archive open, and a file open without delete sharing
// cannot be renamed over. Four threads calling back to back may hold it for
// seconds on end on a loaded machine, so the other process asks for a
// moment: it resets the `calling` event, and each thread waits for it before
// its next call; the calls under way end, the rename goes through, and the
// event is set again. The threads call until the other process has replaced
// the archive kReplacements times.
constexpr int kReplacedThreads = 4;
constexpr int kReplacements = 600;

void CallWhileReplaced(const std::string& path, const std::vector<Version>& versions, int thread,
                       HANDLE calling, const std::atomic<bool>* done, std::atomic<int>* calls,
                       std::atomic<int>* wrong, std::atomic<int>* opened, std::string* first) {
  uint32_t x = static_cast<uint32_t>(thread) * 2654435761u + 7;
  while (!done->load()) {
    WaitForSingleObject(calling, 1000);
    calls->fetch_add(1);
    x = x * 1103515245u + 12345u;
    const Version& v = versions[(x >> 8) % versions.size()];
    uint32_t position = v.positions[(x >> 16) % v.positions.size()];
    HLOCAL out = nullptr;
    int result = ThePlugin().GetFile(path.c_str(), static_cast<PositionArg>(position), &out,
                                     kToMemory, nullptr, 0);
    Bytes data = result == SpiOk ? TakeBlock(out) : Bytes{};
    if (result != SpiReadError) opened->fetch_add(1);
    if (!AnswerOfAVersion(result, data, position, versions) && wrong->fetch_add(1) == 0) {
      *first = "position " + std::to_string(position) + ": result " + std::to_string(result) +
               ", " + std::to_string(data.size()) + " bytes";
    }
    Sleep(1);
  }
}

TEST(Concurrency, ThreadsOverAnArchiveAnotherProcessReplacesGetOneVersionOrTheOther) {
  std::vector<Version> versions = {MakeVersion(0), MakeVersion(1)};
  ASSERT_EQ(versions[0].bytes.size(), versions[1].bytes.size());
  std::string target = PutArchive("replaced.zip", versions[0].bytes);
  std::string first = PutArchive("replaced-first.zip", versions[0].bytes);
  std::string second = PutArchive("replaced-second.zip", versions[1].bytes);
  std::string stop = target + ".stop";
  // The other process releases the semaphore once for each replacement.
  std::string counter = "tolva-replacements-" + std::to_string(GetCurrentProcessId());
  HANDLE replaced = CreateSemaphoreA(nullptr, 0, 1 << 30, counter.c_str());
  ASSERT_NE(replaced, nullptr);
  std::string gate = counter + "-calling";
  HANDLE calling = CreateEventA(nullptr, TRUE, TRUE, gate.c_str());
  ASSERT_NE(calling, nullptr);
  char program[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, program, sizeof program), 0u);
  std::string command = std::string("\"") + program + "\" " + kReplacerArgument + target + "|" +
                        first + "|" + second + "|" + stop + "|" + counter + "|" + gate;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &child));
  std::atomic<bool> done{false};
  std::atomic<int> calls{0}, wrong{0}, opened{0};
  std::string firstWrong;
  std::vector<std::thread> threads;
  for (int t = 0; t < kReplacedThreads; ++t) {
    threads.emplace_back(CallWhileReplaced, std::cref(target), std::cref(versions), t, calling,
                         &done, &calls, &wrong, &opened, &firstWrong);
  }
  int replacements = 0;
  while (replacements < kReplacements && WaitForSingleObject(replaced, 60000) == WAIT_OBJECT_0) {
    ++replacements;
  }
  done = true;
  for (std::thread& t : threads) t.join();
  HANDLE made = CreateFileA(stop.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (made != INVALID_HANDLE_VALUE) CloseHandle(made);
  EXPECT_EQ(WaitForSingleObject(child.hProcess, 30000), WAIT_OBJECT_0);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  CloseHandle(replaced);
  CloseHandle(calling);
  EXPECT_EQ(replacements, kReplacements) << "the other process replaced the archive";
  EXPECT_GT(calls.load(), kReplacements) << "calls ran between the renames";
  EXPECT_EQ(wrong.load(), 0) << calls.load() << " calls; first: " << firstWrong;
  EXPECT_GT(opened.load(), calls.load() / 2) << "most calls opened it";
}

}  // namespace

int ReplaceArchiveUntilStopped(const char* paths) {
  std::vector<std::string> p;
  for (const char* s = paths;; ++s) {
    const char* bar = std::strchr(s, '|');
    p.emplace_back(s, bar == nullptr ? std::strlen(s) : static_cast<size_t>(bar - s));
    if (bar == nullptr) break;
    s = bar;
  }
  if (p.size() != 6) return 1;
  const std::string &target = p[0], &stop = p[3];
  HANDLE counter = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, p[4].c_str());
  HANDLE calling = OpenEventA(EVENT_MODIFY_STATE, FALSE, p[5].c_str());
  if (counter == nullptr || calling == nullptr) return 1;
  // One set of times for every version: only the file's identity tells
  // them apart (and its change time, where the clock's tick is finer than
  // the renames come). The copies are made first, then renamed into place
  // one right after another, as a program that writes new versions quickly.
  FILETIME when{0xD53E8000u, 0x01DA3C00u};
  constexpr int kBatch = 16;
  while (GetFileAttributesA(stop.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::string copies[kBatch];
    for (int k = 0; k < kBatch; ++k) {
      copies[k] = target + ".next" + std::to_string(k);
      if (!CopyFileA(p[1 + k % 2].c_str(), copies[k].c_str(), FALSE)) continue;
      HANDLE h = CreateFileA(copies[k].c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                             0, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        SetFileTime(h, &when, &when, &when);
        CloseHandle(h);
      }
    }
    // A rename over the archive fails while a call holds it open: no new
    // call starts until it has gone through (or the test is over).
    for (int k = 0; k < kBatch; ++k) {
      ResetEvent(calling);
      bool moved = false;
      while (!moved && GetFileAttributesA(stop.c_str()) == INVALID_FILE_ATTRIBUTES &&
             GetFileAttributesA(copies[k].c_str()) != INVALID_FILE_ATTRIBUTES) {
        moved = MoveFileExA(copies[k].c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
      }
      SetEvent(calling);
      if (moved) ReleaseSemaphore(counter, 1, nullptr);
      Sleep(1);  // calls run between two renames
    }
  }
  CloseHandle(calling);
  CloseHandle(counter);
  return 0;
}
