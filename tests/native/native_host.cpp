// The native world of the behaviour tests: the exports linked in, archives
// served from memory by the kernel32 stand-in, the code page settable.

#include "spi_host.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include "standin_control.h"
#include "tolva.h"

const SpiExports& Spi() {
  static const SpiExports exports{GetPluginInfo,  IsSupported,  GetArchiveInfo,  GetFileInfo,
                                  GetFile,        GetPluginInfoW, IsSupportedW,  GetArchiveInfoW,
                                  GetFileInfoW,   GetFileW};
  return exports;
}

std::string PutArchive(const std::string& name, const std::vector<uint8_t>& bytes) {
  standin::ServeFile(name, bytes);
  return name;
}

namespace {

// Under the build tree (sparse files there cost no disk), one per process.
const std::string& ScratchDir() {
  // Never destroyed: the clean-up at exit still needs it.
  static const std::string& dir = *new std::string([] {
    std::string d = std::string(TOLVA_NATIVE_SCRATCH) + "/run-" + std::to_string(getpid());
    mkdir(TOLVA_NATIVE_SCRATCH, 0755);
    mkdir(d.c_str(), 0755);
    std::atexit([] {
      if (DIR* listing = opendir(ScratchDir().c_str())) {
        while (dirent* e = readdir(listing)) {
          if (e->d_name[0] != '.') unlink((ScratchDir() + "/" + e->d_name).c_str());
        }
        closedir(listing);
      }
      rmdir(ScratchDir().c_str());
    });
    return d;
  }());
  return dir;
}

}  // namespace

std::string ScratchPath(const std::string& name) { return ScratchDir() + "/" + name; }

namespace {

std::string Utf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size())
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      out += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      out += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
              static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
  }
  return out;
}

}  // namespace

// The stand-in looks a UTF-16 name up as its UTF-8 form.
WString PutArchiveW(const std::u16string& folder, const std::u16string& name,
                    const std::vector<uint8_t>& bytes) {
  std::u16string path = folder + u"/" + name;
  standin::ServeFile(Utf8(path), bytes);
  return W(path);
}

bool UseCodePage(unsigned codePage) {
  standin::SetCodePage(codePage);
  return true;
}
