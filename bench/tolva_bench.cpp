// tolva_bench: times tolva.spi inside one 32-bit Windows process (run under
// Wine), beside the floor of each job: the same file reads and the same
// memory a bare program needs for it, done directly in the same process. It
// prints figures and asserts nothing.
//
// Usage: tolva_bench MODE --plugin=PATH [options] ARCHIVE...
//   list ARCHIVE                  GetArchiveInfo vs the bare directory reads
//   extract ARCHIVE               GetFile of the first entry vs read (+ inflate)
//   memory ARCHIVE [--floor]      committed-memory peak of one GetFile (or of
//                                 the floor), one measurement per process
//   descriptor WITH WITHOUT       GetFile of the last entry of each archive
//   every ARCHIVE                 GetArchiveInfo, then GetFile of every entry
//   whole-list ARCHIVE            one GetArchiveInfo, as a host process does
//   whole-extract ARCHIVE [--all] GetArchiveInfo, then GetFile of the first
//                                 (or of every) entry
// Options: --reps=N (timed repetitions, default 9).
// Lines starting "RESULT " carry the figures for scripts/bench to collect:
// "RESULT key value".
#include <windows.h>
#include <psapi.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "spi_api.h"
#include "zip_format.h"

namespace {

// ---- command line, paths, clock ------------------------------------------

struct Options {
  std::string mode;
  std::string plugin;
  std::vector<std::string> archives;
  int reps = 9;
  bool floor = false;
  bool all = false;
};

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "tolva_bench: %s %s\n", what, detail.c_str());
  std::exit(2);
}

// Archives are named by their Linux paths; Wine maps the root to drive Z.
std::string WindowsPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  std::string w = "Z:" + path;
  std::replace(w.begin(), w.end(), '/', '\\');
  return w;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  if (argc < 2) Fail("usage: tolva_bench MODE --plugin=PATH [--reps=N] ARCHIVE...");
  o.mode = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--plugin=", 0) == 0) o.plugin = WindowsPath(a.substr(9));
    else if (a.rfind("--reps=", 0) == 0) o.reps = std::max(1, std::atoi(a.c_str() + 7));
    else if (a == "--floor") o.floor = true;
    else if (a == "--all") o.all = true;
    else o.archives.push_back(WindowsPath(a));
  }
  if (o.plugin.empty() || o.archives.empty()) Fail("needs --plugin=PATH and an archive");
  return o;
}

double Seconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct Stats {
  double median;
  double min;
};

Stats Summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  size_t n = samples.size();
  double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  return {median, samples.front()};
}

void Report(const char* key, double value) { std::printf("RESULT %s %.6f\n", key, value); }

void ReportTimes(const char* name, const Stats& s) {
  std::printf("  %-34s median %9.3f ms   min %9.3f ms\n", name, s.median * 1e3, s.min * 1e3);
  Report((std::string(name) + ".median").c_str(), s.median);
  Report((std::string(name) + ".min").c_str(), s.min);
}

// The plug-in's and the floor's times under `base`, and their ratio.
void ReportAgainstFloor(const std::string& base, const std::vector<double>& plugin,
                        const std::vector<double>& floor) {
  Stats sp = Summarise(plugin), sf = Summarise(floor);
  ReportTimes((base + ".plugin").c_str(), sp);
  ReportTimes((base + ".floor").c_str(), sf);
  std::printf("  ratio plug-in / floor: median %.3f   min %.3f\n", sp.median / sf.median,
              sp.min / sf.min);
  Report((base + ".ratio").c_str(), sp.median / sf.median);
}

// Runs plug-in and floor alternately, after one untimed round that warms the
// page cache and the heap, so both see the same conditions; the order flips
// every round, so neither always runs in the wake of the other. a() and b()
// each return the seconds of their timed part (freeing the result is not
// timed).
template <class A, class B>
void TimePair(int reps, A&& a, B&& b, std::vector<double>* ta, std::vector<double>* tb) {
  a();
  b();
  for (int r = 0; r < reps; ++r) {
    if (r % 2 == 0) {
      ta->push_back(a());
      tb->push_back(b());
    } else {
      tb->push_back(b());
      ta->push_back(a());
    }
  }
}

// ---- the plug-in ---------------------------------------------------------

struct Plugin {
  GetArchiveInfoFn GetArchiveInfo;
  GetFileFn GetFile;
};

Plugin LoadPlugin(const std::string& path) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) Fail("cannot load", path);
  Plugin p;
  p.GetArchiveInfo = reinterpret_cast<GetArchiveInfoFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetArchiveInfo")));
  p.GetFile = reinterpret_cast<GetFileFn>(reinterpret_cast<void*>(GetProcAddress(module, "GetFile")));
  if (p.GetArchiveInfo == nullptr || p.GetFile == nullptr) Fail("exports missing in", path);
  return p;
}

std::vector<fileInfo> List(const Plugin& p, const std::string& archive) {
  HLOCAL block = nullptr;
  if (p.GetArchiveInfo(archive.c_str(), 0, 0, &block) != SpiOk) Fail("GetArchiveInfo failed on", archive);
  const fileInfo* records = static_cast<const fileInfo*>(LocalLock(block));
  std::vector<fileInfo> entries;
  for (size_t i = 0; records[i].method[0] != 0; ++i) entries.push_back(records[i]);
  LocalUnlock(block);
  LocalFree(block);
  return entries;
}

constexpr unsigned kMemoryOutput = 0x0100;

// One GetFile into a block that is freed at once; the freeing is not timed.
double TimedGetFile(const Plugin& p, const std::string& archive, uint32_t position) {
  HLOCAL block = nullptr;
  double t0 = Seconds();
  int result = p.GetFile(archive.c_str(), static_cast<LONG>(position), &block, kMemoryOutput,
                         nullptr, 0);
  double t = Seconds() - t0;
  if (result != SpiOk) Fail("GetFile failed on", archive);
  LocalFree(block);
  return t;
}

// ---- floors: the bare reads ------------------------------------------------

HANDLE OpenArchive(const std::string& archive) {
  HANDLE h = CreateFileA(archive.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) Fail("cannot open", archive);
  return h;
}

DWORD ReadBytes(HANDLE h, void* buffer, DWORD count) {
  DWORD got = 0;
  ReadFile(h, buffer, count, &got, nullptr);
  return got;
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16; }

// The listing's read pattern with nothing built: the end record at 22 bytes
// before the end (the archives here have no comment), back over the
// directory, then per central header 4 bytes, 42 bytes, the name, and a move
// over extra field and comment when there are any. Returns the number of
// headers.
size_t BareDirectoryReads(const std::string& archive) {
  static std::vector<uint8_t> name(0xFFFF);
  HANDLE h = OpenArchive(archive);
  SetFilePointer(h, -static_cast<LONG>(zip::kEndRecordSize), nullptr, FILE_END);
  uint8_t signature[4], end[zip::kEndRecordBodySize], body[zip::kCentralHeaderBodySize];
  ReadBytes(h, signature, sizeof signature);
  ReadBytes(h, end, sizeof end);
  LONG back = -static_cast<LONG>(Le32(end + 8) + zip::kEndRecordSize);
  SetFilePointer(h, back, nullptr, FILE_CURRENT);
  size_t count = 0;
  while (ReadBytes(h, signature, 4) == 4 && zip::HasSignature(signature, zip::kCentralHeaderSignature)) {
    ReadBytes(h, body, sizeof body);
    ReadBytes(h, name.data(), Le16(body + 24));
    LONG skip = Le16(body + 26) + Le16(body + 28);
    if (skip > 0) SetFilePointer(h, skip, nullptr, FILE_CURRENT);
    ++count;
  }
  CloseHandle(h);
  return count;
}

// Where an entry's data begins and how it is stored, from its local header.
struct EntryData {
  uint32_t offset;
  uint16_t method;
  uint32_t compressedSize;
  uint32_t uncompressedSize;
};

EntryData LocateData(const std::string& archive, const fileInfo& entry) {
  HANDLE h = OpenArchive(archive);
  SetFilePointer(h, static_cast<LONG>(entry.position), nullptr, FILE_BEGIN);
  uint8_t header[zip::kLocalHeaderSize];
  if (ReadBytes(h, header, sizeof header) != sizeof header) Fail("short local header in", archive);
  CloseHandle(h);
  return {entry.position + static_cast<uint32_t>(zip::kLocalHeaderSize) + Le16(header + 26) +
              Le16(header + 28),
          Le16(header + 8), entry.compsize, entry.filesize};
}

// What any extractor into a fresh movable block pays: the block (its pages
// touched for the first time by the read or the inflate), the read of the
// entry's bytes, and for a deflated entry a buffer of its compressed bytes
// and one raw inflate. Leaves the block in *out for the caller to free.
void BareExtract(const std::string& archive, const EntryData& d, HLOCAL* out) {
  HANDLE h = OpenArchive(archive);
  SetFilePointer(h, static_cast<LONG>(d.offset), nullptr, FILE_BEGIN);
  HLOCAL block = LocalAlloc(LMEM_MOVEABLE, d.uncompressedSize);
  uint8_t* data = static_cast<uint8_t*>(LocalLock(block));
  if (d.method == zip::kMethodStored) {
    ReadBytes(h, data, d.compressedSize);
  } else {
    uint8_t* compressed = static_cast<uint8_t*>(LocalAlloc(LMEM_FIXED, d.compressedSize));
    DWORD got = ReadBytes(h, compressed, d.compressedSize);
    z_stream s;
    std::memset(&s, 0, sizeof s);
    s.next_in = compressed;
    s.avail_in = got;
    s.next_out = data;
    s.avail_out = d.uncompressedSize;
    inflateInit2(&s, -MAX_WBITS);
    if (inflate(&s, Z_NO_FLUSH) != Z_STREAM_END) Fail("floor inflate did not finish", archive);
    inflateEnd(&s);
    LocalFree(compressed);
  }
  CloseHandle(h);
  LocalUnlock(block);
  *out = block;
}

// ---- modes ---------------------------------------------------------------

int RunList(const Options& o, const Plugin& p) {
  const std::string& archive = o.archives[0];
  size_t entries = List(p, archive).size();
  if (BareDirectoryReads(archive) != entries) Fail("floor and plug-in disagree on", archive);
  std::vector<double> plugin, floor;
  TimePair(
      o.reps,
      [&] {
        HLOCAL block = nullptr;
        double t0 = Seconds();
        p.GetArchiveInfo(archive.c_str(), 0, 0, &block);
        double t = Seconds() - t0;
        LocalFree(block);
        return t;
      },
      [&] {
        double t0 = Seconds();
        BareDirectoryReads(archive);
        return Seconds() - t0;
      },
      &plugin, &floor);
  std::printf("listing %zu entries, %d repetitions\n", entries, o.reps);
  ReportAgainstFloor("list", plugin, floor);
  Report("list.entries", static_cast<double>(entries));
  return 0;
}

int RunExtract(const Options& o, const Plugin& p) {
  const std::string& archive = o.archives[0];
  fileInfo entry = List(p, archive).at(0);
  EntryData d = LocateData(archive, entry);
  const char* kind = d.method == zip::kMethodStored ? "stored" : "deflated";
  std::vector<double> plugin, floor;
  TimePair(
      o.reps, [&] { return TimedGetFile(p, archive, entry.position); },
      [&] {
        HLOCAL block = nullptr;
        double t0 = Seconds();
        BareExtract(archive, d, &block);
        double t = Seconds() - t0;
        LocalFree(block);
        return t;
      },
      &plugin, &floor);
  std::printf("extracting a %s entry of %u bytes (%u compressed), %d repetitions\n", kind,
              d.uncompressedSize, d.compressedSize, o.reps);
  std::string base = std::string("extract.") + kind;
  ReportAgainstFloor(base, plugin, floor);
  Report((base + ".bytes").c_str(), d.uncompressedSize);
  return 0;
}

// ---- committed memory ----------------------------------------------------

PROCESS_MEMORY_COUNTERS_EX MemoryCounters() {
  PROCESS_MEMORY_COUNTERS_EX c;
  std::memset(&c, 0, sizeof c);
  c.cb = sizeof c;
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&c), sizeof c);
  return c;
}

SIZE_T Committed(const PROCESS_MEMORY_COUNTERS_EX& c) { return std::max(c.PagefileUsage, c.PrivateUsage); }

// Samples the process's committed memory about every millisecond until told
// to stop, keeping the highest figure seen.
struct Sampler {
  volatile LONG stop = 0;
  SIZE_T peak = 0;
  static DWORD WINAPI Run(LPVOID self) {
    Sampler* s = static_cast<Sampler*>(self);
    while (!s->stop) {
      s->peak = std::max(s->peak, Committed(MemoryCounters()));
      Sleep(1);
    }
    return 0;
  }
};

int RunMemory(const Options& o, const Plugin& p) {
  const std::string& archive = o.archives[0];
  fileInfo entry = List(p, archive).at(0);
  EntryData d = LocateData(archive, entry);
  const char* kind = d.method == zip::kMethodStored ? "stored" : "deflated";
  const char* who = o.floor ? "floor" : "plugin";

  PROCESS_MEMORY_COUNTERS_EX before = MemoryCounters();
  SIZE_T baseline = Committed(before);
  Sampler sampler;
  sampler.peak = baseline;
  HANDLE thread = CreateThread(nullptr, 0, Sampler::Run, &sampler, 0, nullptr);
  Sleep(5);
  HLOCAL block = nullptr;
  if (o.floor) {
    BareExtract(archive, d, &block);
  } else if (p.GetFile(archive.c_str(), static_cast<LONG>(entry.position), &block, kMemoryOutput,
                       nullptr, 0) != SpiOk) {
    Fail("GetFile failed on", archive);
  }
  Sleep(5);
  sampler.stop = 1;
  WaitForSingleObject(thread, INFINITE);
  PROCESS_MEMORY_COUNTERS_EX after = MemoryCounters();
  LocalFree(block);

  double denominator = static_cast<double>(d.compressedSize) + d.uncompressedSize;
  double sampled = static_cast<double>(sampler.peak - baseline);
  double peakField = static_cast<double>(after.PeakPagefileUsage) - static_cast<double>(before.PagefileUsage);
  std::printf("memory of one %s extraction (%s): sampled peak %+.1f MiB, PeakPagefileUsage %+.1f MiB, "
              "csize+usize %.1f MiB: %.3f / %.3f\n",
              kind, who, sampled / 1048576, peakField / 1048576, denominator / 1048576,
              sampled / denominator, peakField / denominator);
  std::string base = std::string("memory.") + kind + "." + who;
  Report((base + ".sampled").c_str(), sampled / denominator);
  Report((base + ".peakfield").c_str(), peakField / denominator);
  return 0;
}

int RunDescriptor(const Options& o, const Plugin& p) {
  if (o.archives.size() < 2) Fail("descriptor needs WITH and WITHOUT archives");
  const std::string& with = o.archives[0];
  const std::string& without = o.archives[1];
  std::vector<fileInfo> a = List(p, with), b = List(p, without);
  uint32_t pa = a.back().position, pb = b.back().position;
  std::vector<double> ta, tb;
  TimePair(
      o.reps, [&] { return TimedGetFile(p, with, pa); },
      [&] { return TimedGetFile(p, without, pb); }, &ta, &tb);
  std::printf("GetFile of the last of %zu entries (%u bytes), %d repetitions\n", a.size(),
              a.back().filesize, o.reps);
  Stats sa = Summarise(ta), sb = Summarise(tb);
  ReportTimes("descriptor.with", sa);
  ReportTimes("descriptor.without", sb);
  std::printf("  lookup cost: %+.3f ms (median), ratio %.3f\n", (sa.median - sb.median) * 1e3,
              sa.median / sb.median);
  Report("descriptor.ratio", sa.median / sb.median);
  return 0;
}

// Lists the archive and extracts every entry into a block freed at once: the
// whole of what a viewer does to unpack an archive, timed in this process.
uint64_t ExtractEvery(const Plugin& p, const std::string& archive) {
  uint64_t bytes = 0;
  for (const fileInfo& e : List(p, archive)) {
    HLOCAL block = nullptr;
    if (p.GetFile(archive.c_str(), static_cast<LONG>(e.position), &block, kMemoryOutput, nullptr, 0) != SpiOk) {
      Fail("GetFile failed on", archive);
    }
    bytes += LocalSize(block);
    LocalFree(block);
  }
  return bytes;
}

int RunEvery(const Options& o, const Plugin& p) {
  const std::string& archive = o.archives[0];
  size_t entries = List(p, archive).size();
  uint64_t bytes = ExtractEvery(p, archive);
  std::vector<double> times;
  for (int r = 0; r < o.reps; ++r) {
    double t0 = Seconds();
    ExtractEvery(p, archive);
    times.push_back(Seconds() - t0);
  }
  std::printf("extracting every one of %zu entries (%llu bytes), %d repetitions\n", entries,
              static_cast<unsigned long long>(bytes), o.reps);
  ReportTimes("every.plugin", Summarise(times));
  Report("every.entries", static_cast<double>(entries));
  return 0;
}

int RunWholeList(const Options& o, const Plugin& p) {
  std::printf("%zu entries\n", List(p, o.archives[0]).size());
  return 0;
}

int RunWholeExtract(const Options& o, const Plugin& p) {
  const std::string& archive = o.archives[0];
  if (o.all) {
    std::printf("%llu bytes\n", static_cast<unsigned long long>(ExtractEvery(p, archive)));
    return 0;
  }
  fileInfo first = List(p, archive).at(0);
  HLOCAL block = nullptr;
  if (p.GetFile(archive.c_str(), static_cast<LONG>(first.position), &block, kMemoryOutput, nullptr, 0) != SpiOk) {
    Fail("GetFile failed on", archive);
  }
  std::printf("%lu bytes\n", static_cast<unsigned long>(LocalSize(block)));
  LocalFree(block);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = ParseOptions(argc, argv);
  Plugin p = LoadPlugin(o.plugin);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (o.mode == "list") return RunList(o, p);
  if (o.mode == "extract") return RunExtract(o, p);
  if (o.mode == "memory") return RunMemory(o, p);
  if (o.mode == "descriptor") return RunDescriptor(o, p);
  if (o.mode == "every") return RunEvery(o, p);
  if (o.mode == "whole-list") return RunWholeList(o, p);
  if (o.mode == "whole-extract") return RunWholeExtract(o, p);
  Fail("unknown mode", o.mode);
}
