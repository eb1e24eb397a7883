// Composes lines of code points (hexadecimal, space-separated) to NFC as the
// plug-in does, one line out per line in; `--version` prints the Unicode
// version of the plug-in's table. Driven by check_composition.py.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/composition.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", CompositionUnicodeVersion());
    return 0;
  }
  char line[4096];
  std::vector<char32_t> text;
  std::string out;
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    text.clear();
    for (char* p = line; *p != '\0' && *p != '\n';) {
      char* end = nullptr;
      text.push_back(static_cast<char32_t>(std::strtoul(p, &end, 16)));
      p = *end == ' ' ? end + 1 : end;
    }
    size_t length = text.size();
    text.resize(ComposeRoom(length) + 1);
    length = ComposeNfc(text.data(), length);
    out.clear();
    for (size_t i = 0; i < length; ++i) {
      char hex[16];
      std::snprintf(hex, sizeof hex, i == 0 ? "%04X" : " %04X", static_cast<unsigned>(text[i]));
      out += hex;
    }
    out += '\n';
    std::fputs(out.c_str(), stdout);
  }
  return 0;
}
