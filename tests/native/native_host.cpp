// The native world of the behaviour tests: the exports linked in, archives
// served from memory by the kernel32 stand-in, the code page settable.

#include "spi_host.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include "standin_control.h"
#include "host/tolva.h"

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

// The stand-in looks a UTF-16 name up as its UTF-8 form.
WString PutArchiveW(const std::u16string& folder, const std::u16string& name,
                    const std::vector<uint8_t>& bytes) {
  std::u16string path = folder + u"/" + name;
  standin::ServeFile(standin::Utf8FromUtf16(path.c_str()), bytes);
  return W(path);
}

bool UseCodePage(unsigned codePage) {
  standin::SetCodePage(codePage);
  return true;
}
