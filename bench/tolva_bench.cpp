// tolva_bench: times tolva.spi inside one 32-bit Windows process (run under
// Wine), beside the floor of each job (the same job done bare in the same
// process, see bare_zip.h) and, when given one, beside a baseline build of
// the plug-in loaded into the same process: every round runs each subject
// once, so all of them see the same conditions. It prints figures and
// asserts nothing.
//
// Usage: tolva_bench MODE --plugin=PATH [--baseline=PATH] [options] ARCHIVE...
//   list ARCHIVE                 GetArchiveInfo vs two floors: the directory
//                                in small reads, and in one read with the
//                                records filled
//   extract ARCHIVE              GetFile of the first entry vs read (+ inflate)
//   method ARCHIVE [DEFLATED]    GetFile of the first entry vs its method's own
//                                library decoding the same stream bare (read
//                                and one whole-buffer decode); deflate vs both
//                                zlib's raw inflate and libdeflate, each also
//                                alone (stream in memory); Deflate64 vs the
//                                plug-in's decoder alone and zlib's inflate of
//                                DEFLATED, the same content deflated
//   memory ARCHIVE               committed-memory peak of one GetFile by the
//                                --measure=plugin|baseline|floor, one
//                                measurement per process
//   descriptor WITH WITHOUT      GetFile of the last entry of each archive
//   stream STREAMED CLASSIC      GetFile of every entry of each, or of an
//                                even --sample=N of them: the cost per entry
//   every ARCHIVE                GetFile of every entry, beside the bare parts
//                                of one extraction (open, local header,
//                                directory lookup, data) each over all entries
//   whole-list ARCHIVE           one GetArchiveInfo, as a host process does
//   whole-extract ARCHIVE [--all]  GetArchiveInfo, then GetFile of the first
//                                (or of every) entry
// Options: --reps=N (timed rounds, default 9), --label=NAME (the figures'
// key prefix for list, every and method), --wide (list through GetArchiveInfoW).
// Lines starting "RESULT " carry the figures for scripts/bench to collect:
// "RESULT key value", times in seconds.
#include <windows.h>
// psapi.h needs windows.h first.
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bare_methods.h"
#include "bare_zip.h"
#include "host/spi_api.h"

namespace {

using bare::Fail;

// ---- command line, clock, figures ----------------------------------------

struct Options {
  std::string mode;
  std::string plugin;
  std::string baseline;
  std::string label;
  std::string measure = "plugin";
  std::vector<std::string> archives;
  int reps = 9;
  size_t sample = 0;  // 0: every entry
  bool all = false;
  bool wide = false;  // list: through GetArchiveInfoW
};

// Archives are named by their Linux paths; Wine maps the root to drive Z.
std::string WindowsPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  std::string w = "Z:" + path;
  std::replace(w.begin(), w.end(), '/', '\\');
  return w;
}

bool TakeValue(const std::string& arg, const char* name, std::string* value) {
  size_t n = std::strlen(name);
  if (arg.compare(0, n, name) != 0) return false;
  *value = arg.substr(n);
  return true;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  if (argc < 2)
    Fail("usage: tolva_bench MODE --plugin=PATH [--baseline=PATH] [options] ARCHIVE...");
  o.mode = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i], v;
    if (TakeValue(a, "--plugin=", &v))
      o.plugin = WindowsPath(v);
    else if (TakeValue(a, "--baseline=", &v))
      o.baseline = WindowsPath(v);
    else if (TakeValue(a, "--label=", &v))
      o.label = v;
    else if (TakeValue(a, "--measure=", &v))
      o.measure = v;
    else if (TakeValue(a, "--reps=", &v))
      o.reps = std::max(1, std::atoi(v.c_str()));
    else if (TakeValue(a, "--sample=", &v))
      o.sample = std::strtoul(v.c_str(), nullptr, 10);
    else if (a == "--all")
      o.all = true;
    else if (a == "--wide")
      o.wide = true;
    else
      o.archives.push_back(WindowsPath(a));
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

template <class F>
double Time(F&& f) {
  double t0 = Seconds();
  f();
  return Seconds() - t0;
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

void Report(const std::string& key, double value) {
  std::printf("RESULT %s %.9g\n", key.c_str(), value);
}

// ---- subjects and rounds ---------------------------------------------------

// One thing timed: run() returns the seconds of its timed part (freeing what
// it made is not timed). `per` divides its times into a cost per item.
struct Subject {
  Subject(std::string k, std::function<double()> r, size_t n = 1, int times_a_round = 1)
      : key(std::move(k)), run(std::move(r)), per(n), repeat(times_a_round) {}
  std::string key;
  std::function<double()> run;
  size_t per = 1;
  int repeat = 1;  // runs a round: more for a short subject timed beside long ones
  std::vector<double> times;
  Stats stats() const { return Summarise(times); }
};

// One untimed round warms the page cache and the heap; then every round runs
// each subject once, starting one further along each time, so that none
// always runs in the wake of the same other.
void TimeRounds(int reps, std::vector<Subject>& subjects) {
  for (Subject& s : subjects) s.run();
  size_t n = subjects.size();
  for (int r = 0; r < reps; ++r) {
    for (size_t k = 0; k < n; ++k) {
      Subject& s = subjects[(r + k) % n];
      for (int i = 0; i < s.repeat; ++i) s.times.push_back(s.run());
    }
  }
}

const Subject& Find(const std::vector<Subject>& subjects, const std::string& key) {
  for (const Subject& s : subjects) {
    if (s.key == key) return s;
  }
  Fail("no figures for", key);
}

bool Has(const std::vector<Subject>& subjects, const std::string& key) {
  for (const Subject& s : subjects) {
    if (s.key == key) return true;
  }
  return false;
}

void ReportTimes(const std::vector<Subject>& subjects) {
  for (const Subject& s : subjects) {
    Stats st = s.stats();
    if (s.per > 1) {
      std::printf("  %-40s %9.1f us per item (median; min %.1f) over %zu\n", s.key.c_str(),
                  st.median / s.per * 1e6, st.min / s.per * 1e6, s.per);
      Report(s.key + ".per_item", st.median / s.per);
    } else {
      std::printf("  %-40s median %9.3f ms   min %9.3f ms\n", s.key.c_str(), st.median * 1e3,
                  st.min * 1e3);
    }
    Report(s.key + ".median", st.median);
    Report(s.key + ".min", st.min);
  }
}

// The ratio of two subjects' medians, printed and kept under `key`.
void ReportRatio(const std::vector<Subject>& subjects, const std::string& a, const std::string& b,
                 const std::string& key) {
  if (!Has(subjects, a) || !Has(subjects, b)) return;
  double ratio = Find(subjects, a).stats().median / Find(subjects, b).stats().median;
  std::printf("  ratio %s / %s: %.3f\n", a.c_str(), b.c_str(), ratio);
  Report(key, ratio);
}

// ---- the plug-ins ------------------------------------------------------------

struct Plugin {
  std::string who;  // "plugin" (the build under test) or "baseline"
  GetArchiveInfoFn GetArchiveInfo;
  GetFileFn GetFile;
  GetArchiveInfoWFn GetArchiveInfoW;  // null when the plug-in has none
};

template <class Fn>
Fn Export(HMODULE module, const char* name, const std::string& path) {
  Fn f = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (f == nullptr) Fail("exports missing in", path);
  return f;
}

Plugin LoadPlugin(const std::string& path, const char* who) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) Fail("cannot load", path);
  auto wide = reinterpret_cast<GetArchiveInfoWFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetArchiveInfoW")));
  return {who, Export<GetArchiveInfoFn>(module, "GetArchiveInfo", path),
          Export<GetFileFn>(module, "GetFile", path), wide};
}

// The build under test first, then the baseline when there is one. The two
// DLLs are told apart by their paths (scripts/bench gives them different
// names as well), each with its own state.
std::vector<Plugin> LoadPlugins(const Options& o) {
  std::vector<Plugin> plugins{LoadPlugin(o.plugin, "plugin")};
  if (!o.baseline.empty()) plugins.push_back(LoadPlugin(o.baseline, "baseline"));
  return plugins;
}

constexpr unsigned kMemoryOutput = kSpiOutputToMemory;

// The records of a listing; empty when GetArchiveInfo fails.
std::vector<fileInfo> List(const Plugin& p, const std::string& archive, int* result = nullptr) {
  HLOCAL block = nullptr;
  int r = p.GetArchiveInfo(archive.c_str(), 0, 0, &block);
  if (result != nullptr) *result = r;
  std::vector<fileInfo> entries;
  if (r != SpiOk || block == nullptr) return entries;
  const fileInfo* records = static_cast<const fileInfo*>(LocalLock(block));
  for (size_t i = 0; records[i].method[0] != 0; ++i) entries.push_back(records[i]);
  LocalUnlock(block);
  LocalFree(block);
  return entries;
}

double TimedList(const Plugin& p, const std::string& archive, bool wide) {
  HLOCAL block = nullptr;
  std::wstring wideArchive(archive.begin(), archive.end());  // the bench's paths are ASCII
  double t = Time([&] {
    if (wide) {
      p.GetArchiveInfoW(wideArchive.c_str(), 0, 0, &block);
    } else {
      p.GetArchiveInfo(archive.c_str(), 0, 0, &block);
    }
  });
  if (block != nullptr) LocalFree(block);
  return t;
}

// One GetFile into a block that is freed at once; the freeing is not timed.
// A block of the wrong size stops the run: a plug-in that cannot find an
// entry's sizes would otherwise show up as a fast time.
double TimedGetFile(const Plugin& p, const std::string& archive, const bare::Entry& e) {
  HLOCAL block = nullptr;
  int result = SpiOk;
  double t = Time([&] {
    result = p.GetFile(archive.c_str(), static_cast<LONG>(e.position), &block, kMemoryOutput,
                       nullptr, 0);
  });
  if (result != SpiOk) Fail(("GetFile failed (" + p.who + ") on").c_str(), archive);
  if (LocalSize(block) != e.uncompressedSize) {
    Fail(("GetFile gave a block of the wrong size (" + p.who + ") on").c_str(), archive);
  }
  LocalFree(block);
  return t;
}

double TimedGetFiles(const Plugin& p, const std::string& archive,
                     const std::vector<bare::Entry>& entries) {
  double t = 0;
  for (const bare::Entry& e : entries) t += TimedGetFile(p, archive, e);
  return t;
}

// ---- modes ---------------------------------------------------------------------

// How many entries each plug-in lists, beside the count the floor walks: a
// plug-in that misreads the end records shows here, not as a fast time.
void ReportListedCounts(const std::vector<Plugin>& plugins, const std::string& archive,
                        const std::string& base, size_t walked) {
  std::printf("  entries in the directory: %zu\n", walked);
  Report(base + ".entries", static_cast<double>(walked));
  for (const Plugin& p : plugins) {
    int result = SpiOk;
    size_t listed = List(p, archive, &result).size();
    std::printf("  entries listed by %s: %zu (result %d)%s\n", p.who.c_str(), listed, result,
                listed == walked ? "" : "   <-- not the directory's count");
    Report(base + "." + p.who + ".entries", static_cast<double>(listed));
  }
}

int RunList(const Options& o, const std::vector<Plugin>& plugins) {
  const std::string& archive = o.archives[0];
  std::string base = o.label.empty() ? "list" : o.label;
  size_t walked = 0;
  LocalFree(bare::ListByOneRead(archive, &walked));
  if (bare::ListBySmallReads(archive) != walked) Fail("the two floors disagree on", archive);
  std::printf("listing %s, %d rounds\n", archive.c_str(), o.reps);
  ReportListedCounts(plugins, archive, base, walked);
  std::vector<Subject> s;
  for (const Plugin& p : plugins) {
    if (o.wide && p.GetArchiveInfoW == nullptr) Fail("GetArchiveInfoW missing in", p.who);
    s.push_back({base + "." + p.who, [&] { return TimedList(p, archive, o.wide); }});
  }
  s.push_back({base + ".floor", [&] { return Time([&] { bare::ListBySmallReads(archive); }); }});
  s.push_back({base + ".floor1", [&] {
                 HLOCAL block = nullptr;
                 size_t n = 0;
                 double t = Time([&] { block = bare::ListByOneRead(archive, &n); });
                 LocalFree(block);
                 return t;
               }});
  TimeRounds(o.reps, s);
  ReportTimes(s);
  for (const Plugin& p : plugins) {
    ReportRatio(s, base + "." + p.who, base + ".floor", base + "." + p.who + ".ratio");
    ReportRatio(s, base + "." + p.who, base + ".floor1", base + "." + p.who + ".ratio1");
  }
  ReportRatio(s, base + ".plugin", base + ".baseline", base + ".after_before");
  return 0;
}

int RunExtract(const Options& o, const std::vector<Plugin>& plugins) {
  const std::string& archive = o.archives[0];
  bare::Entry e = bare::ReadEntries(archive).at(0);
  std::string base =
      std::string("extract.") + (e.method == bare::kMethodStored ? "stored" : "deflated");
  std::vector<Subject> s;
  for (const Plugin& p : plugins) {
    s.push_back({base + "." + p.who, [&] { return TimedGetFile(p, archive, e); }});
  }
  s.push_back({base + ".floor", [&] {
                 HLOCAL block = nullptr;
                 double t = Time([&] {
                   HANDLE h = bare::OpenArchive(archive);
                   block = bare::ReadData(h, e);
                   CloseHandle(h);
                 });
                 LocalFree(block);
                 return t;
               }});
  TimeRounds(o.reps, s);
  std::printf("extracting %s: %lu bytes (%lu compressed), %d rounds\n", archive.c_str(),
              e.uncompressedSize, e.compressedSize, o.reps);
  ReportTimes(s);
  Report(base + ".bytes", e.uncompressedSize);
  for (const Plugin& p : plugins) {
    ReportRatio(s, base + "." + p.who, base + ".floor", base + "." + p.who + ".ratio");
  }
  ReportRatio(s, base + ".plugin", base + ".baseline", base + ".after_before");
  return 0;
}

// The throughput of a subject over `bytes`, in MB/s (10^6 bytes a second).
void ReportThroughput(const std::vector<Subject>& subjects, const std::string& key, double bytes) {
  double mbps = bytes / Find(subjects, key).stats().median / 1e6;
  std::printf("  %-40s %9.1f MB/s\n", key.c_str(), mbps);
  Report(key + ".mbps", mbps);
}

// The entry's compressed bytes, read once before any timing.
std::vector<uint8_t> ReadStream(const std::string& archive, const bare::Entry& e) {
  std::vector<uint8_t> stream(e.compressedSize);
  HANDLE h = bare::OpenArchive(archive);
  if (bare::ReadAt(h, e.DataOffset(), stream.data(), e.compressedSize) != e.compressedSize) {
    Fail("cannot read the stream of", archive);
  }
  CloseHandle(h);
  return stream;
}

// A library's decode with the stream already in memory, into a fresh block
// (`warm`: into the same block every round, paged in: the decoder alone).
Subject DecodeAlone(const std::string& key, bare::Library library,
                    const std::vector<uint8_t>& stream, DWORD size, uint8_t* warm = nullptr) {
  return {key, [&stream, size, library, warm] {
            HLOCAL block = nullptr;
            double t = Time([&] {
              uint8_t* out = warm;
              if (out == nullptr) {
                block = LocalAlloc(LMEM_MOVEABLE, size);
                out = static_cast<uint8_t*>(LocalLock(block));
              }
              if (out == nullptr || !bare::Decode(library, stream.data(), stream.size(), out, size))
                Fail("a bare decode went wrong:", bare::LibraryName(library));
            });
            if (block != nullptr) LocalFree(block);
            return t;
          }};
}

// GetFile of the first entry beside its method's own library, both reading
// the archive (see bare::DecodeWith); where the decoder is the plug-in's own
// or a library's lesser-known one, also the decode alone. A second archive,
// for Deflate64, holds the same content deflated: zlib's inflate of it is
// the yardstick of the plug-in's Deflate64 decoder.
int RunMethod(const Options& o, const std::vector<Plugin>& plugins) {
  const std::string& archive = o.archives[0];
  bare::Entry e = bare::ReadEntries(archive).at(0);
  std::string base = "method." + (o.label.empty() ? bare::MethodKey(e.method) : o.label);
  std::vector<bare::Library> libraries = {bare::LibraryOf(e.method)};
  if (e.method == 8) libraries.push_back(bare::Library::Libdeflate);
  std::vector<Subject> s;
  for (const Plugin& p : plugins) {
    s.push_back({base + "." + p.who, [&] { return TimedGetFile(p, archive, e); }});
  }
  for (bare::Library library : libraries) {
    s.push_back({base + "." + bare::LibraryName(library), [&e, &archive, library] {
                   HLOCAL block = nullptr;
                   double t = Time([&] {
                     HANDLE h = bare::OpenArchive(archive);
                     block = bare::DecodeWith(library, h, e);
                     CloseHandle(h);
                   });
                   LocalFree(block);
                   return t;
                 }});
  }
  std::vector<uint8_t> stream = ReadStream(archive, e), other;
  std::vector<uint8_t> warm(e.method == 8 ? e.uncompressedSize : 0);
  bare::Entry deflated;
  if (e.method == 8) {
    for (bare::Library library : libraries) {
      std::string name = bare::LibraryName(library);
      s.push_back(DecodeAlone(base + "." + name + "_alone", library, stream, e.uncompressedSize));
      s.push_back(DecodeAlone(base + "." + name + "_warm", library, stream, e.uncompressedSize,
                              warm.data()));
    }
  } else if (e.method == 9 || e.method == 98) {
    s.push_back(DecodeAlone(base + "." + bare::LibraryName(libraries[0]) + "_alone", libraries[0],
                            stream, e.uncompressedSize));
  }
  if (e.method == 9 && o.archives.size() > 1) {
    deflated = bare::ReadEntries(o.archives[1]).at(0);
    if (deflated.method != 8 || deflated.uncompressedSize != e.uncompressedSize)
      Fail("not the same content deflated:", o.archives[1]);
    other = ReadStream(o.archives[1], deflated);
    s.push_back(DecodeAlone(base + ".zlib_alone", bare::Library::Zlib, other, e.uncompressedSize));
    s.push_back(DecodeAlone(base + ".own_plain_alone", bare::Library::Deflate64Plain, other,
                            e.uncompressedSize));
  }
  TimeRounds(o.reps, s);
  std::printf("extracting %s: %lu bytes (%lu compressed), %d rounds\n", archive.c_str(),
              e.uncompressedSize, e.compressedSize, o.reps);
  ReportTimes(s);
  Report(base + ".bytes", e.uncompressedSize);
  Report(base + ".compressed", e.compressedSize);
  if (!other.empty()) Report(base + ".deflated", deflated.compressedSize);
  for (const Subject& subject : s) ReportThroughput(s, subject.key, e.uncompressedSize);
  for (const Plugin& p : plugins) {
    for (bare::Library library : libraries) {
      std::string name = bare::LibraryName(library);
      ReportRatio(s, base + "." + p.who, base + "." + name, base + "." + p.who + ".per_" + name);
    }
  }
  return 0;
}

int RunDescriptor(const Options& o, const std::vector<Plugin>& plugins) {
  if (o.archives.size() < 2) Fail("descriptor needs WITH and WITHOUT archives");
  const std::string &with = o.archives[0], &without = o.archives[1];
  std::vector<bare::Entry> a = bare::ReadEntries(with);
  bare::Entry ea = a.back(), eb = bare::ReadEntries(without).back();
  std::vector<Subject> s;
  for (const Plugin& p : plugins) {
    s.push_back({"descriptor." + p.who + ".with", [&] { return TimedGetFile(p, with, ea); }});
    s.push_back({"descriptor." + p.who + ".without", [&] { return TimedGetFile(p, without, eb); }});
  }
  TimeRounds(o.reps, s);
  std::printf(
      "GetFile of the last of %zu entries (%lu bytes), with flag bit 3 and without, "
      "%d rounds\n",
      a.size(), a.back().uncompressedSize, o.reps);
  Report("descriptor.entries", static_cast<double>(a.size()));
  ReportTimes(s);
  for (const Plugin& p : plugins) {
    std::string k = "descriptor." + p.who;
    ReportRatio(s, k + ".with", k + ".without", k + ".ratio");
  }
  ReportRatio(s, "descriptor.plugin.with", "descriptor.baseline.with", "descriptor.after_before");
  return 0;
}

// `count` entries spread evenly from the first to the last, in the
// directory's order (all of them when count is 0 or too large).
std::vector<bare::Entry> EvenSample(const std::vector<bare::Entry>& entries, size_t count) {
  if (count == 0 || count >= entries.size()) return entries;
  std::vector<bare::Entry> sample;
  for (size_t k = 0; k < count; ++k) {
    sample.push_back(entries[count == 1 ? 0 : k * (entries.size() - 1) / (count - 1)]);
  }
  return sample;
}

// A classic pass is a fraction of a streamed one: timed more often, so that
// a moment of load on the machine does not make its median.
constexpr int kClassicRepeat = 5;

int RunStream(const Options& o, const std::vector<Plugin>& plugins) {
  if (o.archives.size() < 2) Fail("stream needs STREAMED and CLASSIC archives");
  const std::string &streamed = o.archives[0], &classic = o.archives[1];
  std::vector<bare::Entry> all = bare::ReadEntries(streamed);
  std::vector<bare::Entry> ss = EvenSample(all, o.sample);
  std::vector<bare::Entry> cs = EvenSample(bare::ReadEntries(classic), o.sample);
  std::vector<Subject> s;
  for (const Plugin& p : plugins) {
    s.push_back({"stream." + p.who + ".streamed", [&] { return TimedGetFiles(p, streamed, ss); },
                 ss.size()});
    s.push_back({"stream." + p.who + ".classic", [&] { return TimedGetFiles(p, classic, cs); },
                 cs.size(), kClassicRepeat});
  }
  TimeRounds(o.reps, s);
  std::printf("GetFile of %zu of %zu entries, streamed (flag bit 3) and classic, %d rounds\n",
              ss.size(), all.size(), o.reps);
  Report("stream.entries", static_cast<double>(all.size()));
  Report("stream.sample", static_cast<double>(ss.size()));
  ReportTimes(s);
  for (const Plugin& p : plugins) {
    std::string k = "stream." + p.who;
    ReportRatio(s, k + ".streamed", k + ".classic", k + ".ratio");
  }
  ReportRatio(s, "stream.plugin.streamed", "stream.baseline.streamed", "stream.after_before");
  return 0;
}

// The bare parts of extracting every entry, each a pass over all of them with
// one open file (the open itself is a part of its own). The lookup is done
// for the entries that need it, those with flag bit 3; without any, it is
// left out.
void AddBareParts(const std::string& archive, const std::vector<bare::Entry>& entries, bool lookups,
                  const std::string& base, std::vector<Subject>* s) {
  auto pass = [&archive, &entries](auto part) {
    return [&archive, &entries, part] {
      HANDLE h = bare::OpenArchive(archive);
      double t = 0;
      for (const bare::Entry& e : entries) t += part(h, e);
      CloseHandle(h);
      return t;
    };
  };
  s->push_back({base + ".open",
                [&archive, &entries] {
                  return Time([&] {
                    for (size_t i = 0; i < entries.size(); ++i) bare::OpenAndClose(archive);
                  });
                },
                entries.size()});
  s->push_back({base + ".header", pass([](HANDLE h, const bare::Entry& e) {
                  return Time([&] { bare::ReadLocalHeader(h, e); });
                }),
                entries.size()});
  // Which file the open handle reads (volume serial number and file index):
  // what the lookup table of streamed entries is known by, asked once for
  // each entry that needs the table.
  if (lookups)
    s->push_back({base + ".identity", pass([](HANDLE h, const bare::Entry& e) {
                    if (!e.Streamed()) return 0.0;
                    BY_HANDLE_FILE_INFORMATION info;
                    return Time([&] { GetFileInformationByHandle(h, &info); });
                  }),
                  entries.size()});
  if (lookups)
    s->push_back({base + ".lookup", pass([](HANDLE h, const bare::Entry& e) {
                    if (!e.Streamed()) return 0.0;
                    bool found = false;
                    double t = Time([&] { found = bare::LookUpCentralHeader(h, e); });
                    if (!found) Fail("the lookup floor did not find an entry");
                    return t;
                  }),
                  entries.size()});
  s->push_back({base + ".data", pass([](HANDLE h, const bare::Entry& e) {
                  HLOCAL block = nullptr;
                  double t = Time([&] { block = bare::ReadData(h, e); });
                  LocalFree(block);
                  return t;
                }),
                entries.size()});
}

int RunEvery(const Options& o, const std::vector<Plugin>& plugins) {
  const std::string& archive = o.archives[0];
  std::string base = "every." + (o.label.empty() ? std::string("archive") : o.label);
  std::vector<bare::Entry> entries = bare::ReadEntries(archive);
  size_t streamed = 0;
  uint64_t bytes = 0;
  for (const bare::Entry& e : entries) {
    streamed += e.Streamed();
    bytes += e.uncompressedSize;
  }
  std::vector<Subject> s;
  for (const Plugin& p : plugins) {
    s.push_back(
        {base + "." + p.who, [&] { return TimedGetFiles(p, archive, entries); }, entries.size()});
  }
  AddBareParts(archive, entries, streamed > 0, base, &s);
  TimeRounds(o.reps, s);
  std::printf(
      "GetFile of every one of %zu entries of %s (%zu with flag bit 3, %llu bytes), "
      "beside the bare parts of it, %d rounds\n",
      entries.size(), archive.c_str(), streamed, static_cast<unsigned long long>(bytes), o.reps);
  Report(base + ".entries", static_cast<double>(entries.size()));
  Report(base + ".streamed", static_cast<double>(streamed));
  Report(base + ".bytes", static_cast<double>(bytes));
  ReportTimes(s);
  ReportRatio(s, base + ".plugin", base + ".baseline", base + ".after_before");
  return 0;
}

// ---- committed memory ----------------------------------------------------

PROCESS_MEMORY_COUNTERS_EX MemoryCounters() {
  PROCESS_MEMORY_COUNTERS_EX c;
  std::memset(&c, 0, sizeof c);
  c.cb = sizeof c;
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&c),
                       sizeof c);
  return c;
}

SIZE_T Committed(const PROCESS_MEMORY_COUNTERS_EX& c) {
  return std::max(c.PagefileUsage, c.PrivateUsage);
}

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

HLOCAL ExtractOnce(const Options& o, const std::vector<Plugin>& plugins, const std::string& archive,
                   const bare::Entry& e) {
  HLOCAL block = nullptr;
  if (o.measure == "floor") {
    HANDLE h = bare::OpenArchive(archive);
    block = e.method == 0 || e.method == 8 ? bare::ReadData(h, e)
                                           : bare::DecodeWith(bare::LibraryOf(e.method), h, e);
    CloseHandle(h);
    return block;
  }
  for (const Plugin& p : plugins) {
    if (p.who != o.measure) continue;
    if (p.GetFile(archive.c_str(), static_cast<LONG>(e.position), &block, kMemoryOutput, nullptr,
                  0) != SpiOk) {
      Fail("GetFile failed on", archive);
    }
    return block;
  }
  Fail("--measure= names no loaded plug-in:", o.measure);
}

int RunMemory(const Options& o, const std::vector<Plugin>& plugins) {
  const std::string& archive = o.archives[0];
  bare::Entry e = bare::ReadEntries(archive).at(0);
  std::string method = bare::MethodKey(e.method);
  const char* kind = method == "deflate" ? "deflated" : method.c_str();
  PROCESS_MEMORY_COUNTERS_EX before = MemoryCounters();
  Sampler sampler;
  sampler.peak = Committed(before);
  HANDLE thread = CreateThread(nullptr, 0, Sampler::Run, &sampler, 0, nullptr);
  Sleep(5);
  HLOCAL block = ExtractOnce(o, plugins, archive, e);
  Sleep(5);
  sampler.stop = 1;
  WaitForSingleObject(thread, INFINITE);
  PROCESS_MEMORY_COUNTERS_EX after = MemoryCounters();
  LocalFree(block);

  double denominator = static_cast<double>(e.compressedSize) + e.uncompressedSize;
  double sampled = static_cast<double>(sampler.peak - Committed(before));
  double peakField =
      static_cast<double>(after.PeakPagefileUsage) - static_cast<double>(before.PagefileUsage);
  std::printf(
      "memory of one %s extraction (%s): sampled peak %+.1f MiB, PeakPagefileUsage %+.1f MiB, "
      "csize+usize %.1f MiB: %.3f / %.3f\n",
      kind, o.measure.c_str(), sampled / 1048576, peakField / 1048576, denominator / 1048576,
      sampled / denominator, peakField / denominator);
  std::string base = std::string("memory.") + kind + "." + o.measure;
  Report(base + ".sampled", sampled / denominator);
  Report(base + ".peakfield", peakField / denominator);
  return 0;
}

// ---- whole processes: what a host does, once --------------------------------

uint64_t ExtractEvery(const Plugin& p, const std::string& archive) {
  uint64_t bytes = 0;
  for (const fileInfo& e : List(p, archive)) {
    HLOCAL block = nullptr;
    if (p.GetFile(archive.c_str(), static_cast<LONG>(e.position), &block, kMemoryOutput, nullptr,
                  0) != SpiOk) {
      Fail("GetFile failed on", archive);
    }
    bytes += LocalSize(block);
    LocalFree(block);
  }
  return bytes;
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
  std::vector<fileInfo> entries = List(p, archive);
  if (entries.empty()) Fail("nothing listed in", archive);
  HLOCAL block = nullptr;
  if (p.GetFile(archive.c_str(), static_cast<LONG>(entries[0].position), &block, kMemoryOutput,
                nullptr, 0) != SpiOk) {
    Fail("GetFile failed on", archive);
  }
  std::printf("%lu bytes\n", static_cast<unsigned long>(LocalSize(block)));
  LocalFree(block);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = ParseOptions(argc, argv);
  std::vector<Plugin> plugins = LoadPlugins(o);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (o.mode == "list") return RunList(o, plugins);
  if (o.mode == "extract") return RunExtract(o, plugins);
  if (o.mode == "method") return RunMethod(o, plugins);
  if (o.mode == "memory") return RunMemory(o, plugins);
  if (o.mode == "descriptor") return RunDescriptor(o, plugins);
  if (o.mode == "stream") return RunStream(o, plugins);
  if (o.mode == "every") return RunEvery(o, plugins);
  if (o.mode == "whole-list") return RunWholeList(o, plugins[0]);
  if (o.mode == "whole-extract") return RunWholeExtract(o, plugins[0]);
  Fail("unknown mode", o.mode);
}
