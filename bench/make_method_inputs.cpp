// tolva_bench_method_inputs: the compression methods' benchmark archives,
// one entry each of the same seeded data (text of words with runs of random
// bytes between, as a folder of documents and pictures mixes them), made
// with the tests' ZIP writer and each method's own library:
//   method-deflate.zip, method-bzip2.zip, method-lzma.zip, method-xz.zip,
//   method-zstd.zip
// Archives already there are kept.
//
// Usage: tolva_bench_method_inputs DIR [--mib N]   (default 16 MiB)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "method_streams.h"
#include "zip_builder.h"

namespace {

using namespace ziptest;

std::string WindowsPath(const std::string& path) {
  std::string p = path;
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  return !p.empty() && p[0] == '\\' ? "Z:" + p : p;
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

Bytes MixedData(size_t size) {
  static const char* const kWords[] = {
      "archive", "viewer", "picture", "page",   "the",  "of",     "and",   "stream",
      "entry",   "folder", "image",   "colour", "with", "window", "block", "header"};
  std::mt19937 rng(15);
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    if (rng() % 8 != 0) {
      for (int w = 0, n = 8 + rng() % 40; w < n; ++w) {
        const char* word = kWords[rng() % 16];
        out.insert(out.end(), word, word + std::char_traits<char>::length(word));
        out.push_back(rng() % 12 == 0 ? '\n' : ' ');
      }
    } else {
      for (int i = 0, n = 64 + rng() % 1024; i < n; ++i) out.push_back(static_cast<uint8_t>(rng()));
    }
  }
  out.resize(size);
  return out;
}

void Write(const std::string& path, const Entry& entry) {
  Archive a;
  a.entries.push_back(entry);
  Bytes bytes = a.Build();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::fclose(f);
  std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--mib")) {
    std::fprintf(stderr, "usage: tolva_bench_method_inputs DIR [--mib N]\n");
    return 2;
  }
  std::string dir = WindowsPath(argv[1]);
  size_t mib = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 16;
  Bytes data;
  auto path = [&](const char* method) { return dir + "\\method-" + method + ".zip"; };
  auto need = [&](const char* method) {
    if (Exists(path(method))) return false;
    if (data.empty()) data = MixedData(mib << 20);
    return true;
  };
  if (need("deflate")) Write(path("deflate"), Deflated("data.bin", data));
  if (need("bzip2")) Write(path("bzip2"), Compressed("data.bin", 12, Bzip2Stream(data), data));
  if (need("lzma")) {
    Write(path("lzma"), Compressed("data.bin", 14, LzmaZipStream(data, true), data));
  }
  if (need("xz")) Write(path("xz"), Compressed("data.bin", 95, XzStream(data), data));
  if (need("zstd")) Write(path("zstd"), Compressed("data.bin", 93, ZstdFrame(data, 3), data));
  return 0;
}
