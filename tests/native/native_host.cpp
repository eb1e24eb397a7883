// The native world of the behaviour tests: the exports linked in, archives
// served from memory by the kernel32 stand-in, the code page settable.

#include "spi_host.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include "standin_control.h"
#include "host/tolva.h"

// Built once, on the first call. The initialisers are positional, so they must follow the field
// order of SpiExports: the five plain exports, then their W forms in the same order.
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

// Puts other contents under path while its times stay the same. The times are read from path
// before the rename replaces it; for a.zip the new bytes are first served as a.zip.twin.
void ReplaceByTwin(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string copy = path + ".twin";
  standin::ServeFile(copy, bytes);
  standin::SetFileTimes(copy, standin::TimesOf(path));
  standin::RenameOver(copy, path);
}

bool GiveSameTimes(const std::string& a, const std::string& b) {
  standin::SetFileTimes(b, standin::TimesOf(a));
  return true;
}

namespace {

// Under the build tree (sparse files there cost no disk), one per process.
const std::string& ScratchDir() {
  // Never destroyed: the clean-up at exit still needs it.
  static const std::string& dir = *new std::string([] {
    std::string d = std::string(TOLVA_NATIVE_SCRATCH) + "/run-" + std::to_string(getpid());
    // mkdir makes one level at a time, so the parent comes first; if a folder already exists the
    // call just fails, and the result is ignored.
    mkdir(TOLVA_NATIVE_SCRATCH, 0755);
    mkdir(d.c_str(), 0755);
    // Captures nothing, as atexit takes a plain function pointer, and so asks ScratchDir for the
    // path again. unlink removes files and rmdir only an empty directory, so folders from
    // MakeFolder must be gone by then.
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

std::string MakeFolder(const std::string& name) {
  std::string path = ScratchPath(name);
  mkdir(path.c_str(), 0755);
  return path;
}

// Goes one level deep, unlinking each entry as a file. FolderNames has closed its listing before
// the first unlink, so nothing is removed while the directory is being read.
void RemoveFolder(const std::string& folder) {
  standin::MarkReadOnlyFolder(folder, false);
  for (const std::string& name : FolderNames(folder)) unlink(InFolder(folder, name).c_str());
  rmdir(folder.c_str());
}

// The stand-in keeps the folder from being written, as root would not be.
std::string UnwritableFolder() {
  std::string path = MakeFolder("unwritable");
  standin::MarkReadOnlyFolder(path, true);
  return path;
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

// A folder that cannot be opened gives an empty list, the same as an empty one. The names are
// sorted because readdir promises no order.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* listing = opendir(folder.c_str())) {
    while (dirent* e = readdir(listing)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// False means the file could not be opened, and bytes is then untouched; an empty file gives true
// and an empty vector.
bool ReadWhole(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bytes->clear();
  uint8_t chunk[65536];
  size_t n = 0;
  // A 150000-byte file typically comes in as 65536, 65536 and 18928 bytes, then 0 ends the loop.
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    bytes->insert(bytes->end(), chunk, chunk + n);
  }
  std::fclose(f);
  return true;
}

void WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The stand-in's local time is UTC.
bool ModifiedAt(const std::string& path, LocalTime* time) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  std::tm parts;
  // tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2 and is stored
  // as 2024 and 3.
  gmtime_r(&st.st_mtime, &parts);
  *time = LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                    parts.tm_hour,        parts.tm_min,     parts.tm_sec};
  return true;
}
