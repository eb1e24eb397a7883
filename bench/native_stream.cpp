// The streamed-entry lookup in the native build, over the kernel32 stand-in:
// GetFile of entries written with flag bit 3 (their sizes from the lookup
// table, known by the file's identity, size, times and directory) beside the
// same entries written classic, at 65,535 entries. The stand-in's file calls
// cost what a map lookup and a copy cost, not what Windows' do: the figures
// are the plug-in's own work per call. Prints microseconds per call.
//
// `tolva_bench_native deflate LABEL ARCHIVE` times instead, natively, GetFile
// of the archive's first entry (deflate, its bytes served by the stand-in)
// beside zlib's raw inflate and libdeflate of the same stream in memory, each
// into a fresh block, and each decoder into a block paged in before (warm).
// Lines "RESULT native.LABEL.key value" carry the figures (seconds).
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/tolva.h"
#include "standin_control.h"
#include "zip_builder.h"

namespace {

using namespace ziptest;

constexpr size_t kEntries = 65535;
constexpr size_t kSample = 512;
constexpr int kRounds = 15;

std::vector<uint32_t> Serve(const std::string& name, bool streamed) {
  Archive a;
  for (size_t i = 0; i < kEntries; ++i) {
    Entry e = Stored("d" + std::to_string(i % 64) + "/e" + std::to_string(i) + ".txt",
                     ToBytes("entry " + std::to_string(i)));
    a.entries.push_back(streamed ? Streamed(e) : e);
  }
  std::vector<uint32_t> positions;
  standin::ServeFile(name, a.Build(&positions));
  return positions;
}

// The median over the rounds of one GetFile's time, in microseconds, for
// `kSample` entries spread evenly over the directory.
double PerCall(const std::string& name, const std::vector<uint32_t>& positions) {
  std::vector<double> rounds;
  for (int round = 0; round <= kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    for (size_t k = 0; k < kSample; ++k) {
      HLOCAL block = nullptr;
      uint32_t position = positions[k * (positions.size() - 1) / (kSample - 1)];
      if (GetFile(name.c_str(), position, &block, kSpiOutputToMemory, nullptr, 0) != SpiOk) {
        std::fprintf(stderr, "GetFile failed at %u\n", position);
        std::exit(1);
      }
      LocalFree(block);
    }
    std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    if (round > 0) rounds.push_back(took.count() / kSample);  // round 0 builds the table
  }
  std::sort(rounds.begin(), rounds.end());
  return rounds[rounds.size() / 2];
}

double Seconds(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b.at(at + i);
  return v;
}

bool ZlibInflate(const std::vector<uint8_t>& in, uint8_t* out, size_t size) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out;
  z.avail_out = static_cast<uInt>(size);
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  bool done = inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == size;
  inflateEnd(&z);
  return done;
}

bool Libdeflate(const std::vector<uint8_t>& in, uint8_t* out, size_t size) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  bool done = libdeflate_deflate_decompress(d, in.data(), in.size(), out, size, nullptr) ==
              LIBDEFLATE_SUCCESS;
  libdeflate_free_decompressor(d);
  return done;
}

int RunDeflate(const std::string& label, const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> zip((std::istreambuf_iterator<char>(file)), {});
  if (zip.size() < 30 || Le(zip, 0, 4) != 0x04034B50 || Le(zip, 8, 2) != 8) {
    std::fprintf(stderr, "%s: no deflated first entry\n", path.c_str());
    return 1;
  }
  size_t start = 30 + Le(zip, 26, 2) + Le(zip, 28, 2), size = Le(zip, 22, 4);
  std::vector<uint8_t> stream(zip.begin() + start, zip.begin() + start + Le(zip, 18, 4));
  standin::ServeFile("deflate.zip", zip);
  std::vector<uint8_t> warm(size);
  using Decode = bool (*)(const std::vector<uint8_t>&, uint8_t*, size_t);
  auto fresh = [&](Decode decode) {
    return Seconds([&] {
      // Left uninitialised, so not paged in: as fresh as the host's block.
      std::unique_ptr<uint8_t[]> out(new uint8_t[size]);
      if (!decode(stream, out.get(), size)) std::exit(1);
    });
  };
  struct Subject {
    const char* key;
    std::function<double()> run;
    std::vector<double> times;
  };
  std::vector<Subject> s = {
      {"plugin", [&] {
         HLOCAL block = nullptr;
         double t = Seconds([&] {
           if (GetFile("deflate.zip", 0, &block, kSpiOutputToMemory, nullptr, 0) != SpiOk)
             std::exit(1);
         });
         LocalFree(block);
         return t;
       }, {}},
      {"zlib_alone", [&] { return fresh(ZlibInflate); }, {}},
      {"libdeflate_alone", [&] { return fresh(Libdeflate); }, {}},
      {"zlib_warm", [&] { return Seconds([&] { ZlibInflate(stream, warm.data(), size); }); }, {}},
      {"libdeflate_warm",
       [&] { return Seconds([&] { Libdeflate(stream, warm.data(), size); }); }, {}},
  };
  for (int round = 0; round <= kRounds; ++round) {
    for (size_t k = 0; k < s.size(); ++k) {
      Subject& subject = s[(round + k) % s.size()];
      double t = subject.run();
      if (round > 0) subject.times.push_back(t);  // round 0 warms up
    }
  }
  std::printf("native, %s: %zu bytes, %zu compressed, median of %d rounds\n", path.c_str(), size,
              stream.size(), kRounds);
  for (Subject& subject : s) {
    std::sort(subject.times.begin(), subject.times.end());
    double median = subject.times[subject.times.size() / 2];
    std::printf("  %-18s %8.2f ms %8.0f MB/s\n", subject.key, median * 1e3, size / median / 1e6);
    std::printf("RESULT native.%s.%s.median %.9g\n", label.c_str(), subject.key, median);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "deflate") return RunDeflate(argv[2], argv[3]);
  std::vector<uint32_t> streamed = Serve("streamed.zip", true);
  std::vector<uint32_t> classic = Serve("classic.zip", false);
  double s = PerCall("streamed.zip", streamed);
  double c = PerCall("classic.zip", classic);
  std::printf("native GetFile at %zu entries, median of %d rounds of %zu calls:\n", kEntries,
              kRounds, kSample);
  std::printf("  streamed (flag bit 3)  %.2f us per call\n", s);
  std::printf("  classic                %.2f us per call\n", c);
  std::printf("  streamed / classic     %.2f\n", s / c);
  return 0;
}
