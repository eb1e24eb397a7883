// Committed fixture files compiled into the test programs (the
// compression-method fixtures of tests/fixtures/methods), so that both
// suites read them alike.
#ifndef TOLVA_TESTS_EMBEDDED_FILES_H
#define TOLVA_TESTS_EMBEDDED_FILES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ziptest {

struct EmbeddedFile {
  const char* name;  // the file's name, without its folder
  const char* bytes;
  size_t size;
};

// Ends with an entry whose name is null.
extern const EmbeddedFile kEmbeddedFiles[];

// The bytes of the embedded file `name`; the test fails (empty result) when
// there is none.
std::vector<uint8_t> EmbeddedBytes(const std::string& name);

}  // namespace ziptest

#endif
