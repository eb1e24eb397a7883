// The real-tool fixture archives of tests/fixtures and what Python's zipfile
// read in each (ARCHIVE.expect, written by tests/fixtures/describe.py).
#ifndef TOLVA_TESTS_WINE_FIXTURES_H
#define TOLVA_TESTS_WINE_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct FixtureEntry {
  Bytes name;  // as stored
  uint16_t method = 0;
  uint16_t flags = 0;
  uint32_t crc = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint16_t dosDate = 0;
  uint16_t dosTime = 0;
  uint32_t recordedOffset = 0;  // as the central header records it
  int32_t shift = 0;            // stub bytes the recorded offsets leave out
  int32_t timestamp = 0;        // DOS date/time as UTC seconds since 1970
  // The name split as a viewer shows it under code page 1252 and 932.
  Bytes path1252, file1252, path932, file932;
  uint32_t dataCrc = 0;  // CRC-32 of the contents zipfile extracted

  uint32_t Position() const { return recordedOffset + static_cast<uint32_t>(shift); }
  const Bytes& PathFor(unsigned codePage) const { return codePage == 932 ? path932 : path1252; }
  const Bytes& FileFor(unsigned codePage) const { return codePage == 932 ? file932 : file1252; }
};

struct Fixture {
  std::string archive;  // Windows path of the archive
  std::vector<FixtureEntry> entries;
};

// Every fixture of FixtureDirs(), each directory in name order; exits with a
// message when an expectations file cannot be read or parsed, so a broken
// fixture never passes as an empty one.
const std::vector<Fixture>& Fixtures();
// The fixture whose archive file is named `name` (exits when there is none).
const Fixture& FixtureNamed(const std::string& name);

#endif
