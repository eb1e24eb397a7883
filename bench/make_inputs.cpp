// Writes the benchmark archives into a directory, each only if it is missing:
//
//   list.zip           many tiny stored entries, dir%03d/file%05d.txt
//   big-deflated.zip   one large deflated entry of mixed text and random bytes
//   big-stored.zip     the same data, stored
//   descriptor.zip     many tiny entries, the last one written as a streaming
//                      writer writes it (flag bit 3: zeros in its local header)
//   no-descriptor.zip  the same archive with that entry's sizes in its header
//
// The archives are made with the tests' own ZIP writer, so the streamed entry
// is laid out exactly as the tests lay it out. Everything is seeded: the same
// arguments give the same bytes.
//
// Usage: tolva_bench_inputs DIR [--entries N] [--big-mib M] [--descriptor-entries K]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "zip_builder.h"

using namespace ziptest;

namespace {

const uint16_t kTime = DosTime(12, 30, 0);
const uint16_t kDate = DosDate(2024, 5, 1);

std::string WindowsPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  std::string w = "Z:" + path;
  for (char& c : w) {
    if (c == '/') c = '\\';
  }
  return w;
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Writes through a temporary name, so an interrupted run leaves no archive
// that a later run would take for finished.
void WriteArchive(const std::string& path, const Archive& archive) {
  Bytes bytes = archive.Build();
  std::string part = path + ".part";
  FILE* f = std::fopen(part.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
      std::fclose(f) != 0 || !MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    std::fprintf(stderr, "tolva_bench_inputs: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

Entry Dated(Entry e) {
  e.dosTime = kTime;
  e.dosDate = kDate;
  return e;
}

Entry Tiny(const char* pattern, unsigned dir, unsigned i) {
  char name[64], text[32];
  std::snprintf(name, sizeof name, pattern, dir, i);
  std::snprintf(text, sizeof text, "entry %05u\n", i);
  return Dated(Stored(name, ToBytes(text)));
}

// Text-like runs (words drawn from a vocabulary, 72-byte lines) interleaved
// with random runs, about 3:1 by size, so that deflate saves about half.
Bytes MixedData(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<std::string> vocabulary(4000);
  for (std::string& word : vocabulary) {
    for (int n = between(2, 11); n > 0; --n) word += static_cast<char>('a' + between(0, 25));
  }
  std::string corpus;
  for (int i = 0, column = 0; i < 200000; ++i) {
    for (char c : vocabulary[between(0, 3999)] + " ") {
      corpus += c;
      if (++column == 72) {
        corpus += '\n';
        column = 0;
      }
    }
  }
  Bytes out;
  while (out.size() < size) {
    if (between(0, 3) != 0) {
      int length = between(4096, 65536);
      size_t start = std::uniform_int_distribution<size_t>(0, corpus.size() - length)(rng);
      out.insert(out.end(), corpus.begin() + start, corpus.begin() + start + length);
    } else {
      for (int n = between(1024, 16384); n > 0; --n) out.push_back(static_cast<uint8_t>(rng()));
    }
  }
  out.resize(size);
  return out;
}

void WriteListing(const std::string& path, unsigned entries) {
  Archive a;
  for (unsigned i = 0; i < entries; ++i) {
    a.entries.push_back(Tiny("dir%03u/file%05u.txt", i / 256, i));
  }
  WriteArchive(path, a);
}

void WriteBig(const std::string& dir, unsigned mebibytes) {
  std::string deflated = dir + "\\big-deflated.zip", stored = dir + "\\big-stored.zip";
  if (Exists(deflated) && Exists(stored)) return;
  Bytes data = MixedData(static_cast<size_t>(mebibytes) << 20, 1);
  Archive a;
  a.entries.push_back(Dated(Deflated("big.bin", data)));
  if (!Exists(deflated)) WriteArchive(deflated, a);
  a.entries[0] = Dated(Stored("big.bin", data));
  if (!Exists(stored)) WriteArchive(stored, a);
}

// The last entry is the target: a lookup scans the whole directory to reach it.
void WriteDescriptorPair(const std::string& dir, unsigned entries) {
  Bytes target = MixedData(64 << 10, 7);
  for (bool descriptor : {true, false}) {
    std::string path = dir + (descriptor ? "\\descriptor.zip" : "\\no-descriptor.zip");
    if (Exists(path)) continue;
    Archive a;
    for (unsigned i = 0; i + 1 < entries; ++i) {
      a.entries.push_back(Tiny("dir%02u/file%05u.txt", i / 500, i));
    }
    Entry last = Dated(Deflated("target.bin", target));
    a.entries.push_back(descriptor ? Streamed(last) : last);
    WriteArchive(path, a);
  }
}

}  // namespace

int Usage() {
  std::fprintf(stderr, "usage: tolva_bench_inputs DIR [--entries N] [--big-mib M] "
                       "[--descriptor-entries K]\n");
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 2 || argc % 2 != 0) return Usage();
  std::string dir = WindowsPath(argv[1]);
  unsigned entries = 65535, bigMebibytes = 64, descriptorEntries = 10000;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    unsigned value = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    if (option == "--entries") entries = value;
    else if (option == "--big-mib") bigMebibytes = value;
    else if (option == "--descriptor-entries") descriptorEntries = value;
    else return Usage();
  }
  if (!Exists(dir + "\\list.zip")) WriteListing(dir + "\\list.zip", entries);
  WriteBig(dir, bigMebibytes);
  WriteDescriptorPair(dir, descriptorEntries);
  return 0;
}
