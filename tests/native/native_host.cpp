// The native world of the behaviour tests: the exports linked in, archives
// served from memory by the kernel32 stand-in, the code page settable.

#include "spi_host.h"
#include "standin_control.h"
#include "tolva.h"

const SpiExports& Spi() {
  static const SpiExports exports{GetPluginInfo, IsSupported, GetArchiveInfo, GetFileInfo, GetFile};
  return exports;
}

std::string PutArchive(const std::string& name, const std::vector<uint8_t>& bytes) {
  standin::ServeFile(name, bytes);
  return name;
}

bool UseCodePage(unsigned codePage) {
  standin::SetCodePage(codePage);
  return true;
}
