// decoders_bench: the decoders of the methods without a library of the
// field's own, timed in one Windows process (run under Wine), beside their
// yardsticks in the same process. Every round runs each subject once, in a
// turning order; medians and minimums are printed. It asserts nothing.
//
// Usage: decoders_bench MODE --plugin=PATH [--reps=N] ARCHIVE...
//   deflate64 D64 DEFLATE  the first entry of D64 (Deflate64) and of DEFLATE
//                          (deflate, the same content): GetFile of the
//                          Deflate64 entry; the plug-in's Deflate64 decoder
//                          on its stream; zlib's raw inflate on the deflate
//                          stream; the Deflate64 decoder's plain reading of
//                          the deflate stream
//   ppmd ARCHIVE           GetFile of the first entry (PPMd) beside the
//                          library decoding the same stream bare
// A bare decode takes the stream from memory (read once, before timing) into
// a fresh block of the entry's size; its model or tables are part of it.
// Lines "RESULT key value" carry the figures (seconds, bytes, ratios).
#include <windows.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "7zip/Ppmd8.h"
#include "decode/deflate64.h"
#include "host/spi_api.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "decoders_bench: %s\n", what.c_str());
  std::exit(2);
}

double Seconds() {
  LARGE_INTEGER f, now;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(f.QuadPart);
}

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) Fail("cannot open " + path);
  Bytes b;
  uint8_t buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) b.insert(b.end(), buffer, buffer + n);
  std::fclose(f);
  return b;
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The first entry of an archive the bench's script wrote (no data
// descriptor): its stream, sizes and CRC-32, from its local header.
struct Entry {
  uint16_t method;
  uint32_t crc;
  uint32_t size;
  Bytes stream;
};

Entry FirstEntry(const std::string& path) {
  Bytes zip = ReadFile(path);
  if (zip.size() < 30 || Le32(zip.data()) != 0x04034B50) Fail("no local header in " + path);
  Entry e{Le16(&zip[8]), Le32(&zip[14]), Le32(&zip[22]), {}};
  size_t start = 30 + Le16(&zip[26]) + Le16(&zip[28]);
  uint32_t compressed = Le32(&zip[18]);
  if (start + compressed > zip.size()) Fail("cut entry in " + path);
  e.stream.assign(zip.begin() + start, zip.begin() + start + compressed);
  return e;
}

struct Subject {
  std::string key;
  std::function<double()> run;  // seconds of its timed part
  std::vector<double> times;
};

void TimeRounds(int reps, std::vector<Subject>& subjects) {
  for (Subject& s : subjects) s.run();
  for (int r = 0; r < reps; ++r) {
    for (size_t k = 0; k < subjects.size(); ++k) {
      Subject& s = subjects[(r + k) % subjects.size()];
      s.times.push_back(s.run());
    }
  }
}

double Median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

void Report(const std::string& mode, const std::vector<Subject>& subjects, uint32_t bytes) {
  std::printf("RESULT %s.bytes %u\n", mode.c_str(), bytes);
  for (const Subject& s : subjects) {
    double median = Median(s.times), least = *std::min_element(s.times.begin(), s.times.end());
    std::printf("  %-24s median %8.2f ms  min %8.2f ms  %7.1f MB/s\n", s.key.c_str(),
                median * 1e3, least * 1e3, bytes / median / 1e6);
    std::printf("RESULT %s.%s.median %.6f\n", mode.c_str(), s.key.c_str(), median);
    std::printf("RESULT %s.%s.min %.6f\n", mode.c_str(), s.key.c_str(), least);
  }
}

void Ratio(const std::string& mode, const std::vector<Subject>& s, size_t a, size_t b) {
  double r = Median(s[a].times) / Median(s[b].times);
  std::printf("  time %s / %s: %.3f\n", s[a].key.c_str(), s[b].key.c_str(), r);
  std::printf("RESULT %s.%s_over_%s %.4f\n", mode.c_str(), s[a].key.c_str(), s[b].key.c_str(), r);
}

// A bare decode into a fresh block, checked by its CRC-32 (not timed).
double TimedIntoBlock(const Entry& e, const std::function<bool(uint8_t*)>& decode) {
  HLOCAL block = LocalAlloc(LMEM_MOVEABLE, e.size);
  double t0 = Seconds();
  uint8_t* out = static_cast<uint8_t*>(LocalLock(block));
  bool ok = out != nullptr && decode(out);
  double t = Seconds() - t0;
  if (!ok || crc32(0, out, e.size) != e.crc) Fail("a bare decode went wrong");
  LocalUnlock(block);
  LocalFree(block);
  return t;
}

double TimedGetFile(GetFileFn getFile, const std::string& archive, const Entry& e) {
  HLOCAL block = nullptr;
  double t0 = Seconds();
  int result = getFile(archive.c_str(), 0, &block, kSpiOutputToMemory, nullptr, 0);
  double t = Seconds() - t0;
  if (result != SpiOk || LocalSize(block) != e.size) Fail("GetFile failed on " + archive);
  const uint8_t* p = static_cast<const uint8_t*>(LocalLock(block));
  if (crc32(0, p, e.size) != e.crc) Fail("GetFile gave other bytes");
  LocalUnlock(block);
  LocalFree(block);
  return t;
}

bool OwnDecoder(Decoder decode, const Entry& e, uint8_t* out) {
  DecodeJob job;
  job.input = e.stream.data();
  job.inputSize = e.stream.size();
  job.output = out;
  job.outputSize = e.size;
  return decode(&job) == DecodeOutcome::Complete;
}

bool ZlibInflate(const Entry& e, uint8_t* out) {
  z_stream z{};
  z.next_in = const_cast<Bytef*>(e.stream.data());
  z.avail_in = static_cast<uInt>(e.stream.size());
  z.next_out = out;
  z.avail_out = e.size;
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  int status = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return status == Z_STREAM_END;
}

void* PpmdAlloc(ISzAllocPtr, size_t size) { return LocalAlloc(LMEM_FIXED, size); }
void PpmdFree(ISzAllocPtr, void* p) {
  if (p != nullptr) LocalFree(p);
}
const ISzAlloc kHeap = {PpmdAlloc, PpmdFree};

struct PpmdInput {
  IByteIn vt;
  const uint8_t* in;
  const uint8_t* end;
};
Byte PpmdRead(IByteInPtr p) {
  PpmdInput* r = reinterpret_cast<PpmdInput*>(const_cast<IByteIn*>(p));
  return r->in < r->end ? *r->in++ : 0;
}

// The library alone: the model of the header's size, then one symbol a byte.
bool BarePpmd(const Entry& e, uint8_t* out) {
  unsigned header = Le16(e.stream.data());
  CPpmd8 model;
  Ppmd8_Construct(&model);
  if (!Ppmd8_Alloc(&model, (((header >> 4) & 0xFF) + 1) << 20, &kHeap)) return false;
  PpmdInput input = {{PpmdRead}, e.stream.data() + 2, e.stream.data() + e.stream.size()};
  model.Stream.In = &input.vt;
  bool ok = Ppmd8_Init_RangeDec(&model) != 0;
  Ppmd8_Init(&model, (header & 0xF) + 1, header >> 12);
  for (uint32_t i = 0; ok && i < e.size; ++i) {
    int symbol = Ppmd8_DecodeSymbol(&model);
    ok = symbol >= 0;
    out[i] = static_cast<uint8_t>(symbol);
  }
  Ppmd8_Free(&model, &kHeap);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "", plugin;
  int reps = 9;
  std::vector<std::string> archives;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--plugin=", 0) == 0) plugin = a.substr(9);
    else if (a.rfind("--reps=", 0) == 0) reps = std::atoi(a.c_str() + 7);
    else archives.push_back(a);
  }
  if (plugin.empty() || archives.empty()) Fail("usage: decoders_bench MODE --plugin=PATH ...");
  HMODULE module = LoadLibraryA(plugin.c_str());
  if (module == nullptr) Fail("cannot load " + plugin);
  auto getFile = reinterpret_cast<GetFileFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetFile")));
  if (getFile == nullptr) Fail("no GetFile in " + plugin);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string& archive = archives[0];
  Entry first = FirstEntry(archive);
  std::vector<Subject> s;
  s.push_back({"getfile", [&] { return TimedGetFile(getFile, archive, first); }, {}});
  if (mode == "deflate64" && archives.size() == 2 && first.method == 9) {
    Entry deflated = FirstEntry(archives[1]);
    if (deflated.method != 8 || deflated.crc != first.crc) Fail("not the same content deflated");
    s.push_back({"deflate64", [&] {
                   return TimedIntoBlock(first, [&](uint8_t* out) {
                     return OwnDecoder(InflateDeflate64, first, out);
                   });
                 }, {}});
    s.push_back({"zlib", [&] {
                   return TimedIntoBlock(deflated,
                                         [&](uint8_t* out) { return ZlibInflate(deflated, out); });
                 }, {}});
    s.push_back({"plain", [&] {
                   return TimedIntoBlock(deflated, [&](uint8_t* out) {
                     return OwnDecoder(InflatePlainWithDeflate64Code, deflated, out);
                   });
                 }, {}});
    TimeRounds(reps, s);
    std::printf("%s: %u bytes, Deflate64 %zu, deflate %zu compressed, %d rounds\n",
                archive.c_str(), first.size, first.stream.size(), deflated.stream.size(), reps);
    Report(mode, s, first.size);
    Ratio(mode, s, 0, 1);
    Ratio(mode, s, 1, 2);
    Ratio(mode, s, 3, 2);
    return 0;
  }
  if (mode == "ppmd" && first.method == 98) {
    s.push_back({"bare", [&] {
                   return TimedIntoBlock(first, [&](uint8_t* out) { return BarePpmd(first, out); });
                 }, {}});
    TimeRounds(reps, s);
    std::printf("%s: %u bytes, %zu compressed, order %u, %u MiB model, %d rounds\n",
                archive.c_str(), first.size, first.stream.size(), (first.stream[0] & 0xF) + 1u,
                ((Le16(first.stream.data()) >> 4) & 0xFF) + 1u, reps);
    Report(mode, s, first.size);
    Ratio(mode, s, 0, 1);
    return 0;
  }
  Fail("unknown mode or archives that do not fit it: " + mode);
}
