// Writes the benchmark archives into a directory, each only if it is missing:
//
//   list.zip           many tiny stored entries, dir%03d/file%05d.txt
//   zip64.zip          70,000 such entries: past what the classic end record
//                      counts, so it ends in Zip64 end records as Go's
//                      archive/zip writes them (see WriteZip64Listing)
//   names.zip          list.zip's entries named 写真NNN/がぞうNNNNN.png, flagged UTF-8
//   names-mac.zip      the same names as macOS writes them: decomposed, no
//                      flag bit 11, from Unix
//   stream.zip         list.zip's entries as a streaming writer writes them
//                      (flag bit 3, zeros in the local header, a data
//                      descriptor after the data)
//   big-deflated.zip   one large deflated entry of mixed text and random bytes
//   big-stored.zip     the same data, stored
//   descriptor.zip     many tiny entries, the last one streamed
//   no-descriptor.zip  the same archive with that entry's sizes in its header
//   tree.zip           a document tree of fixed recipe (see Tree), laid
//                      out as Info-ZIP's zip lays out a directory it packs
//   tree-streamed.zip  the same tree as a streaming writer writes it
//
// The archives are made with the tests' own ZIP writer, so the streamed
// entries are laid out exactly as the tests lay them out. Everything is
// seeded and built with the project's toolchain: the same arguments give
// the same bytes on every machine.
//
// Usage: tolva_bench_inputs DIR [--entries N] [--zip64-entries N] [--big-mib M]
//                               [--descriptor-entries K] [--tree-dirs D]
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
void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::string part = path + ".part";
  FILE* f = std::fopen(part.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
      std::fclose(f) != 0 || !MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    std::fprintf(stderr, "tolva_bench_inputs: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

void WriteArchive(const std::string& path, const Archive& archive) {
  WriteBytes(path, archive.Build());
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

// Text-like lines: words drawn from a vocabulary, 72 columns, about 1.5 MB,
// from which text contents are cut.
std::string TextCorpus(uint32_t seed) {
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
  return corpus;
}

void AppendText(const std::string& corpus, size_t length, std::mt19937& rng, Bytes* out) {
  size_t start = std::uniform_int_distribution<size_t>(0, corpus.size() - length)(rng);
  out->insert(out->end(), corpus.begin() + start, corpus.begin() + start + length);
}

void AppendRandom(size_t length, std::mt19937& rng, Bytes* out) {
  for (; length > 0; --length) out->push_back(static_cast<uint8_t>(rng()));
}

// Text runs interleaved with random runs, about 3:1 by size, so that deflate
// saves about half.
Bytes MixedData(size_t size, uint32_t seed) {
  std::string corpus = TextCorpus(seed);
  std::mt19937 rng(seed);
  auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Bytes out;
  while (out.size() < size) {
    if (between(0, 3) != 0) {
      AppendText(corpus, between(4096, 65536), rng, &out);
    } else {
      AppendRandom(between(1024, 16384), rng, &out);
    }
  }
  out.resize(size);
  return out;
}

Archive Listing(unsigned entries) {
  Archive a;
  for (unsigned i = 0; i < entries; ++i) {
    a.entries.push_back(Tiny("dir%03u/file%05u.txt", i / 256, i));
  }
  return a;
}

// list.zip's entries under names beyond ASCII, 写真NNN/がぞうNNNNN.png: flagged
// UTF-8 and composed, or as macOS writes them, decomposed (each voiced mark
// apart), without flag bit 11, from Unix.
Archive NamedListing(unsigned entries, bool asMac) {
  const char* composed = "\xE5\x86\x99\xE7\x9C\x9F%03u/\xE3\x81\x8C\xE3\x81\x9E\xE3\x81\x86%05u.png";
  const char* decomposed =
      "\xE5\x86\x99\xE7\x9C\x9F%03u/\xE3\x81\x8B\xE3\x82\x99\xE3\x81\x9D\xE3\x82\x99\xE3\x81\x86"
      "%05u.png";
  Archive a;
  for (unsigned i = 0; i < entries; ++i) {
    Entry e = Tiny(asMac ? decomposed : composed, i / 256, i);
    if (asMac) {
      e.madeBy = 0x0315;
    } else {
      e.flags |= 0x0800;
    }
    a.entries.push_back(e);
  }
  return a;
}

Archive AllStreamed(Archive a) {
  for (Entry& e : a.entries) e = Streamed(e);
  return a;
}

// More entries than the classic end record's 16-bit counts hold. The entries
// and the directory stay classic; after the directory come a Zip64 end record
// (64-bit counts, size and offset) and its locator, and the classic end
// record that follows holds 0xFFFF for the counts and 0xFFFFFFFF for the
// directory's size and offset, as Go's archive/zip writes it. A reader has to
// follow the locator to find anything. (Python's zipfile writes the same
// records but keeps the real size and offset in the classic one.)
void WriteZip64Listing(const std::string& path, unsigned entries) {
  Archive a = Listing(entries);
  a.zip64 = Zip64End::ClassicFieldsAtMaximum;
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

// ---- the document tree -------------------------------------------------------

constexpr unsigned kTreeFilesPerDir = 14;

// The extra fields Info-ZIP's zip writes on Unix: extended timestamp (0x5455:
// modification and access time in the local header, modification time in the
// central one) and Unix owner (0x7875: 4-byte user and group).
Bytes InfoZipExtra(bool local) {
  Bytes times{3};  // flags: modification and access time present
  Put32(times, 1714566600);
  if (local) Put32(times, 1714566600);
  Bytes owner{1, 4};  // version, then the user's size and the user: root
  Put32(owner, 0);
  owner.push_back(4);  // the group's size and the group: root
  Put32(owner, 0);
  Bytes x = ExtraField(0x5455, times);
  Bytes ownerField = ExtraField(0x7875, owner);
  x.insert(x.end(), ownerField.begin(), ownerField.end());
  return x;
}

// A file size of the tree: 40% from 128 B to 1 KiB, 35% to 8 KiB, 20% to
// 32 KiB, 5% to 96 KiB (about 10 KiB on average). Drawn from rng() alone, so
// the sizes do not depend on the standard library's distributions.
size_t TreeFileSize(std::mt19937& rng) {
  static constexpr size_t kBuckets[][2] = {
      {128, 1024}, {1024, 8192}, {8192, 32768}, {32768, 98304}};
  unsigned pick = rng() % 100;
  const size_t* b = kBuckets[pick < 40 ? 0 : pick < 75 ? 1 : pick < 95 ? 2 : 3];
  return b[0] + rng() % (b[1] - b[0]);
}

Entry TreeEntry(Entry e, unsigned i) {
  e.dosTime = DosTime(8 + i % 12, i % 60, (i * 7) % 60);
  e.dosDate = DosDate(2019 + i % 6, 1 + i % 12, 1 + i % 28);
  e.localExtra = InfoZipExtra(true);
  e.centralExtra = InfoZipExtra(false);
  return e;
}

// The recipe: `dirs` package directories doc/pkgNNN/, each an entry of its
// own, holding 14 files; every fourth file is already-compressed data
// (random bytes named .gz, stored, as zip stores what deflate cannot
// shrink), the others text (deflated). With 400 directories: 6,000 entries,
// 51,315,522 bytes unpacked, a 34 MB archive.
Archive Tree(unsigned dirs) {
  std::string corpus = TextCorpus(11);
  std::mt19937 rng(11);
  Archive a;
  for (unsigned d = 0, i = 0; d < dirs; ++d) {
    char dir[32];
    std::snprintf(dir, sizeof dir, "doc/pkg%03u/", d);
    a.entries.push_back(TreeEntry(Stored(dir, {}), i++));
    for (unsigned f = 0; f < kTreeFilesPerDir; ++f, ++i) {
      bool compressed = f % 4 == 3;
      char name[64];
      std::snprintf(name, sizeof name, "%s%s%02u.%s", dir, compressed ? "data" : "text", f,
                    compressed ? "gz" : "txt");
      Bytes contents;
      size_t size = TreeFileSize(rng);
      if (compressed) {
        AppendRandom(size, rng, &contents);
      } else {
        AppendText(corpus, size, rng, &contents);
      }
      a.entries.push_back(
          TreeEntry(compressed ? Stored(name, contents) : Deflated(name, contents), i));
    }
  }
  return a;
}

void WriteTrees(const std::string& dir, unsigned dirs) {
  std::string plain = dir + "\\tree.zip", streamed = dir + "\\tree-streamed.zip";
  if (Exists(plain) && Exists(streamed)) return;
  Archive tree = Tree(dirs);
  if (!Exists(plain)) WriteArchive(plain, tree);
  if (!Exists(streamed)) WriteArchive(streamed, AllStreamed(tree));
}

}  // namespace

int Usage() {
  std::fprintf(stderr,
               "usage: tolva_bench_inputs DIR [--entries N] [--zip64-entries N] "
               "[--big-mib M] [--descriptor-entries K] [--tree-dirs D]\n");
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 2 || argc % 2 != 0) return Usage();
  std::string dir = WindowsPath(argv[1]);
  unsigned entries = 65535, zip64Entries = 70000, bigMebibytes = 64, descriptorEntries = 10000,
           treeDirs = 400;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    unsigned value = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    if (option == "--entries")
      entries = value;
    else if (option == "--zip64-entries")
      zip64Entries = value;
    else if (option == "--big-mib")
      bigMebibytes = value;
    else if (option == "--descriptor-entries")
      descriptorEntries = value;
    else if (option == "--tree-dirs")
      treeDirs = value;
    else
      return Usage();
  }
  if (!Exists(dir + "\\list.zip")) WriteArchive(dir + "\\list.zip", Listing(entries));
  if (!Exists(dir + "\\stream.zip"))
    WriteArchive(dir + "\\stream.zip", AllStreamed(Listing(entries)));
  if (!Exists(dir + "\\zip64.zip")) WriteZip64Listing(dir + "\\zip64.zip", zip64Entries);
  if (!Exists(dir + "\\names.zip"))
    WriteArchive(dir + "\\names.zip", NamedListing(entries, false));
  if (!Exists(dir + "\\names-mac.zip"))
    WriteArchive(dir + "\\names-mac.zip", NamedListing(entries, true));
  WriteBig(dir, bigMebibytes);
  WriteDescriptorPair(dir, descriptorEntries);
  WriteTrees(dir, treeDirs);
  return 0;
}
