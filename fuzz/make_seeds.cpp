// Writes the fuzzer's crafted seeds: one small archive per reading path of
// the plug-in (stored and deflated data, directories, a stub in front with
// and without counted offsets, streamed entries, double-byte names, long
// names, odd methods and dates, comments that push the end record back),
// so the fuzzer starts from inputs that already reach every export's end.
// Usage: tolva_fuzz_seeds DIR
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "zip_builder.h"

using namespace ziptest;

namespace {

struct Seed {
  std::string name;
  Bytes bytes;
};

Bytes Text(size_t n, char c) { return ToBytes(std::string(n, c)); }

Archive Plain() {
  Archive a;
  a.entries.push_back(Stored("docs/readme.txt", ToBytes("hello, world\n")));
  a.entries.push_back(Deflated("src\\main.c", Text(600, 'x')));
  a.entries.push_back(Stored("empty/", {}));
  return a;
}

Archive WithStub(bool offsetsCountPrefix) {
  Archive a = Plain();
  a.prefix = ToBytes("MZ stub of a self-extractor...........");
  a.offsetsCountPrefix = offsetsCountPrefix;
  return a;
}

Archive Streamed() {
  Archive a;
  a.entries.push_back(ziptest::Streamed(Deflated("log/streamed.txt", Text(300, 'y'))));
  a.entries.push_back(ziptest::Streamed(Stored("raw.bin", Text(40, 'z'))));
  return a;
}

Archive ShiftJis() {
  Archive a;
  a.prefix = {0x01};  // an odd first byte: the fuzzer runs this one under code page 932
  // 0x95 0x5C is one character whose trail byte is a backslash.
  a.entries.push_back(Stored("\x95\x5C\\\x83\x65\x83\x58\x83\x67.txt", ToBytes("sjis")));
  a.entries.push_back(Deflated("\x8C\x8E\x95\x5C/\x95\x5C", Text(50, 'q')));
  return a;
}

Archive LongNames() {
  Archive a;
  a.entries.push_back(
      Stored(std::string(230, 'd') + "/" + std::string(250, 'f') + ".txt", ToBytes("l")));
  a.entries.push_back(Stored(std::string(20, 'a') + "\\" + std::string(20, 'b') + "/", {}));
  return a;
}

Archive OddMethodsAndDates() {
  Archive a;
  Entry unknown = Stored("method12.bz2", Text(30, 'm'));
  unknown.method = 12;
  unknown.dosDate = DosDate(2107, 12, 31);
  unknown.dosTime = DosTime(23, 59, 58);
  a.entries.push_back(unknown);
  Entry empty = Deflated("empty.def", {});
  empty.dosDate = DosDate(2024, 2, 29);
  a.entries.push_back(empty);
  Entry invalid = Stored("invalid-date", ToBytes("d"));
  invalid.dosDate = 0;
  invalid.dosTime = 0xFFFF;
  a.entries.push_back(invalid);
  return a;
}

Archive LyingSizes() {
  Archive a;
  Entry big = Deflated("bomb.txt", Text(4000, 0));
  big.uncompressedSize = 100000;  // claims more than the stream gives
  a.entries.push_back(big);
  Entry shortStored = Stored("short.txt", Text(10, 's'));
  shortStored.compressedSize = 50;  // more than the file holds
  shortStored.uncompressedSize = 60;
  a.entries.push_back(shortStored);
  return a;
}

Archive ManyEntries() {
  Archive a;
  for (int i = 0; i < 24; ++i) a.entries.push_back(Stored("d/" + std::to_string(i), ToBytes("e")));
  return a;
}

Archive LongComment() {
  Archive a;
  a.entries.push_back(Stored("c.txt", ToBytes("c")));
  a.comment = Text(2500, '#');
  return a;
}

Archive CommentWithSignature() {
  Archive a;
  a.entries.push_back(Stored("c.txt", ToBytes("c")));
  a.comment = ToBytes(std::string("before PK\x05\x06 after", 17));
  return a;
}

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  seeds.push_back({"plain.zip", Plain().Build()});
  seeds.push_back({"empty.zip", Archive{}.Build()});
  seeds.push_back({"stub-counted.zip", WithStub(true).Build()});
  seeds.push_back({"stub-shifted.zip", WithStub(false).Build()});
  seeds.push_back({"streamed.zip", Streamed().Build()});
  seeds.push_back({"shift-jis.zip", ShiftJis().Build()});
  seeds.push_back({"long-names.zip", LongNames().Build()});
  seeds.push_back({"odd-methods-dates.zip", OddMethodsAndDates().Build()});
  seeds.push_back({"lying-sizes.zip", LyingSizes().Build()});
  seeds.push_back({"many-entries.zip", ManyEntries().Build()});
  seeds.push_back({"long-comment.zip", LongComment().Build()});
  seeds.push_back({"comment-signature.zip", CommentWithSignature().Build()});
  // A first byte with bit 1 set makes the fuzzer repeat every call with each
  // allocation failing in turn; bit 0 selects code page 932.
  for (uint8_t lead : {0x02, 0x03}) {
    std::string suffix = std::to_string(lead) + ".zip";
    Archive plain = Plain();
    plain.prefix = {lead};
    seeds.push_back({("faults-plain-" + suffix), plain.Build()});
    Archive streamed = Streamed();
    streamed.prefix = {lead};
    seeds.push_back({("faults-streamed-" + suffix), streamed.Build()});
    Archive many = ManyEntries();
    many.prefix = {lead};
    seeds.push_back({("faults-many-" + suffix), many.Build()});
  }
  // Bit 2 makes the file shrink after the listing, to the share of its
  // length the second byte gives.
  for (uint8_t share : {0x40, 0xC0}) {
    Archive shrinking = Plain();
    shrinking.prefix = {0x04, share};
    seeds.push_back({"shrinking-" + std::to_string(share) + ".zip", shrinking.Build()});
  }
  Archive noEnd = Plain();
  noEnd.endRecord = false;
  seeds.push_back({"no-end-record.zip", noEnd.Build()});
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  for (const Seed& seed : Seeds()) {
    std::string path = std::string(argv[1]) + "/" + seed.name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.bytes.data()),
              static_cast<std::streamsize>(seed.bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
