// The streamed-entry lookup in the native build, over the kernel32 stand-in:
// GetFile of entries written with flag bit 3 (their sizes from the lookup
// table, known by the file's identity, size, times and directory) beside the
// same entries written classic, at 65,535 entries. The stand-in's file calls
// cost what a map lookup and a copy cost, not what Windows' do: the figures
// are the plug-in's own work per call. Prints microseconds per call.
#include <algorithm>
#include <chrono>
#include <cstdio>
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

}  // namespace

int main() {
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
