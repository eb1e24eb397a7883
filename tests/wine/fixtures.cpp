/*
 * Turns the `*.expect` text files into Fixture records and looks them up for the tests. The first
 * call of Fixtures() goes through FixtureDirs(), reads each directory's files in sorted order and
 * keeps the result in a function-local static, so ParseHostArguments has to run before it.
 * FixtureNamed searches that same list, so references from either function stay valid for the
 * whole test run. The faults checked for here go to Broken, which ends the process with status 2.
 */
#include "fixtures.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "plugin_host.h"

namespace {

[[noreturn]] void Broken(const std::string& where, const std::string& what) {
  std::fprintf(stderr, "fixture %s: %s\n", where.c_str(), what.c_str());
  std::exit(2);
}

// Two digits make one byte: "504b" gives 0x50, 0x4b. A lone "-" stands for no bytes.
Bytes FromHex(const std::string& hex, const std::string& where) {
  Bytes out;
  if (hex == "-") return out;
  if (hex.size() % 2 != 0) Broken(where, "odd hex string " + hex);
  for (size_t i = 0; i < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// One `entry key=value ...` line.
FixtureEntry ParseEntry(const std::string& line, const std::string& where) {
  std::map<std::string, std::string> fields;
  std::istringstream words(line);
  std::string word;
  words >> word;  // "entry"
  // Words end at whitespace, so a value cannot hold a blank; names come as hex and are not
  // affected.
  while (words >> word) {
    size_t eq = word.find('=');
    if (eq == std::string::npos) Broken(where, "no '=' in " + word);
    // Only the first '=' splits, so the value may hold more of them. A repeated key keeps its last
    // value.
    fields[word.substr(0, eq)] = word.substr(eq + 1);
  }
  auto field = [&](const char* key) -> const std::string& {
    auto it = fields.find(key);
    if (it == fields.end()) Broken(where, std::string("no field ") + key);
    return it->second;
  };
  // Going through 64 bits lets both a CRC of ffffffff and a negative number through. A shift of -5
  // becomes 0xFFFFFFFB here and is -5 again after the cast to int32_t.
  auto number = [&](const char* key, int base = 10) {
    return static_cast<uint32_t>(std::stoll(field(key), nullptr, base));
  };
  FixtureEntry e;
  e.name = FromHex(field("name"), where);
  e.method = static_cast<uint16_t>(number("method"));
  e.flags = static_cast<uint16_t>(number("flags"));
  e.crc = number("crc", 16);
  e.compressedSize = number("csize");
  e.uncompressedSize = number("usize");
  e.dosDate = static_cast<uint16_t>(number("dosdate"));
  e.dosTime = static_cast<uint16_t>(number("dostime"));
  e.recordedOffset = number("recorded");
  e.shift = static_cast<int32_t>(number("shift"));
  e.timestamp = static_cast<int32_t>(number("timestamp"));
  e.path1252 = FromHex(field("path1252"), where);
  e.file1252 = FromHex(field("file1252"), where);
  e.path932 = FromHex(field("path932"), where);
  e.file932 = FromHex(field("file932"), where);
  e.dataCrc = number("datacrc", 16);
  return e;
}

Fixture LoadFixture(const std::string& dir, const std::string& expectName) {
  std::string where = dir + "\\" + expectName;
  std::ifstream in(where);
  if (!in) Broken(where, "cannot be read");
  Fixture f;
  // "a.zip.expect" describes "a.zip" in the same directory.
  f.archive = dir + "\\" + expectName.substr(0, expectName.size() - std::string(".expect").size());
  std::string line;
  while (std::getline(in, line)) {
    // Searching back from position 0 tests the start of the line only; lines of another kind are
    // skipped.
    if (line.rfind("entry ", 0) == 0) f.entries.push_back(ParseEntry(line, where));
  }
  if (f.entries.empty()) Broken(where, "lists no entry");
  return f;
}

// The fixtures of one directory, in name order.
std::vector<Fixture> LoadDirectory(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((dir + "\\*.expect").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    // FindFirstFileA has already filled in the first name, so it is stored before the next is
    // asked for.
    do names.push_back(found.cFileName);
    while (FindNextFileA(h, &found));
    FindClose(h);
  }
  if (names.empty()) Broken(dir, "holds no *.expect file");
  std::sort(names.begin(), names.end());
  std::vector<Fixture> all;
  for (const std::string& n : names) all.push_back(LoadFixture(dir, n));
  return all;
}

std::vector<Fixture> LoadAll() {
  if (FixtureDirs().empty()) Broken("directory", "not given (--fixtures=DIR)");
  std::vector<Fixture> all;
  for (const std::string& dir : FixtureDirs()) {
    std::vector<Fixture> some = LoadDirectory(dir);
    all.insert(all.end(), some.begin(), some.end());
  }
  return all;
}

}  // namespace

const std::vector<Fixture>& Fixtures() {
  static const std::vector<Fixture> all = LoadAll();
  return all;
}

const Fixture& FixtureNamed(const std::string& name) {
  // The backslash makes the whole file name count: "a.zip" does not match "\data.zip". If two
  // directories hold the same name, the one given first wins.
  const std::string tail = "\\" + name;
  for (const Fixture& f : Fixtures()) {
    if (f.archive.size() >= tail.size() &&
        f.archive.compare(f.archive.size() - tail.size(), tail.size(), tail) == 0) {
      return f;
    }
  }
  Broken(name, "not among the fixtures");
}
