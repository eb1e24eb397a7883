#include "commands.h"

#include <windows.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "entry_names.h"
#include "listing_format.h"
#include "progress.h"

std::string g_sampleArchive;

void Complain(const char* command, const std::string& message) {
  std::fprintf(stderr, "spihost: %s: %s\n", command, message.c_str());
}

namespace {

// What a command's arguments hold once its options are taken out.
struct Parsed {
  Arguments positional;
  bool json = false;
  std::string dir = ".";
  ProgressMode progress = ProgressMode::Auto;
  std::string error;  // set when the arguments are not understood
};

// Takes the options `allowed` names ("json", "dir", "progress") out of args.
Parsed ParseArguments(const Arguments& args, const std::string& allowed) {
  Parsed p;
  auto allows = [&](const char* option) { return allowed.find(option) != std::string::npos; };
  bool optionsEnd = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnd || a.size() < 2 || a[0] != '-') {
      p.positional.push_back(a);
    } else if (a == "--") {
      optionsEnd = true;
    } else if (a == "--json" && allows("json")) {
      p.json = true;
    } else if ((a == "-d" || a == "--dir") && allows("dir")) {
      if (i + 1 == args.size()) {
        p.error = a + " needs a directory";
        return p;
      }
      p.dir = args[++i];
    } else if (a.compare(0, 6, "--dir=") == 0 && allows("dir")) {
      p.dir = a.substr(6);
    } else if (a == "--progress" && allows("progress")) {
      p.progress = ProgressMode::Always;
    } else if ((a == "-q" || a == "--quiet") && allows("progress")) {
      p.progress = ProgressMode::Never;
    } else {
      p.error = "unknown option " + a;
      return p;
    }
  }
  return p;
}

bool UsageError(const char* command, const std::string& message) {
  Complain(command, message + " (see spihost " + command + " --help)");
  return false;
}

// Checks the parse and the number of positional arguments.
bool ArgumentsFit(const char* command, const Parsed& p, size_t least, size_t most) {
  if (!p.error.empty()) return UsageError(command, p.error);
  if (p.positional.size() < least) return UsageError(command, "missing argument");
  if (p.positional.size() > most) {
    return UsageError(command, "unexpected argument " + p.positional[most]);
  }
  return true;
}

bool HasExports(const char* command, const Plugin& plugin,
                std::initializer_list<const char*> names) {
  const char* missing = plugin.MissingExport(names);
  if (missing == nullptr) return true;
  Complain(command, "the plug-in " + plugin.Path() + " has no export " + missing);
  return false;
}

std::string PluginFailure(const std::string& what, int result) {
  return what + ": " + ResultMessage(result);
}

// `what` and the reason Windows gives for the last failure, in its words.
std::string WindowsError(const std::string& what) {
  DWORD code = GetLastError();
  char text[256] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' ||
                   text[n - 1] == '.')) {
    text[--n] = '\0';
  }
  std::string reason = n > 0 ? std::string(text) + ", " : "";
  return what + " (" + reason + "Windows error " + std::to_string(code) + ")";
}

bool ListOrComplain(const char* command, const Plugin& plugin, const std::string& archive,
                    std::vector<fileInfo>* entries) {
  int result = plugin.List(archive, entries);
  if (result == SpiOk) return true;
  Complain(command, PluginFailure(archive, result));
  return false;
}

void PrintLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

// ---- info

int RunInfo(const Plugin& plugin, const Arguments& args) {
  Parsed p = ParseArguments(args, "");
  if (!ArgumentsFit("info", p, 0, 0)) return kExitTrouble;
  if (!HasExports("info", plugin, {"GetPluginInfo"})) return kExitTrouble;
  static const char* const kLabels[] = {"api", "about", "patterns", "description"};
  std::printf("%-12s %s\n", "plug-in:", plugin.Path().c_str());
  for (int infono = 0; infono < 4; ++infono) {
    char buf[1024] = {};
    plugin.GetPluginInfo(infono, buf, sizeof buf - 1);  // a zero stays even if it overruns
    std::printf("%-12s %s\n", (std::string(kLabels[infono]) + ":").c_str(), buf);
  }
  return kExitOk;
}

// ---- check

// How viewers hand a file's head to IsSupported: 2 KiB, zero-filled past the
// end of a shorter file.
constexpr DWORD kHeadSize = 2048;

int RunCheck(const Plugin& plugin, const Arguments& args) {
  Parsed p = ParseArguments(args, "");
  if (!ArgumentsFit("check", p, 1, 1)) return kExitTrouble;
  if (!HasExports("check", plugin, {"IsSupported"})) return kExitTrouble;
  const std::string& file = p.positional[0];
  HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Complain("check", WindowsError("cannot open " + file));
    return kExitTrouble;
  }
  int byHandle = plugin.IsSupported(file.c_str(), reinterpret_cast<DWORD_PTR>(h));
  // The plug-in tells a pointer from a handle by its upper 16 bits; memory
  // from VirtualAlloc always lies above the first 64 KiB.
  auto* head = static_cast<char*>(
      VirtualAlloc(nullptr, kHeadSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  DWORD got = 0;
  bool read = head != nullptr && SetFilePointer(h, 0, nullptr, FILE_BEGIN) == 0 &&
              ReadFile(h, head, kHeadSize, &got, nullptr);
  CloseHandle(h);
  if (!read) {
    Complain("check", WindowsError("cannot read " + file));
    if (head != nullptr) VirtualFree(head, 0, MEM_RELEASE);
    return kExitTrouble;
  }
  int byPointer = plugin.IsSupported(file.c_str(), reinterpret_cast<DWORD_PTR>(head));
  VirtualFree(head, 0, MEM_RELEASE);

  bool supported = byHandle != 0 && byPointer != 0;
  std::printf("%s\n", supported ? "supported" : "not supported");
  if ((byHandle != 0) != (byPointer != 0)) {
    Complain("check", "the plug-in answers " + std::to_string(byHandle) +
                          " through a file handle but " + std::to_string(byPointer) +
                          " through the file's first bytes");
  }
  return supported ? kExitOk : kExitNo;
}

// ---- list

int RunList(const Plugin& plugin, const Arguments& args) {
  Parsed p = ParseArguments(args, "json");
  if (!ArgumentsFit("list", p, 0, 1)) return kExitTrouble;
  if (!HasExports("list", plugin, {"GetArchiveInfo"})) return kExitTrouble;
  std::string archive = p.positional.empty() ? g_sampleArchive : p.positional[0];
  std::vector<fileInfo> entries;
  if (!ListOrComplain("list", plugin, archive, &entries)) return kExitTrouble;
  if (p.json) {
    for (const fileInfo& e : entries) PrintLine(JsonLine(e));
    return kExitOk;
  }
  PrintLine(ListHeader());
  PrintLine(ListRule());
  uint64_t compsize = 0, filesize = 0;
  for (const fileInfo& e : entries) {
    PrintLine(ListLine(e));
    compsize += e.compsize;
    filesize += e.filesize;
  }
  PrintLine(ListRule());
  PrintLine(ListTotal(compsize, filesize, entries.size()));
  return kExitOk;
}

// ---- extract and test

// Sizes of the job, for the progress line.
Progress MakeProgress(ProgressMode mode, const std::vector<fileInfo>& entries) {
  uint64_t total = 0, largest = 0;
  for (const fileInfo& e : entries) {
    total += e.filesize;
    if (e.filesize > largest) largest = e.filesize;
  }
  return Progress(mode, entries.size(), total, largest);
}

// What went wrong with an extracted block, or "" when its size and CRC-32
// match the listing.
std::string BlockMismatch(const fileInfo& entry, const PluginBlock& block) {
  if (block.Size() != entry.filesize) {
    return "size " + std::to_string(block.Size()) + ", listed " + std::to_string(entry.filesize);
  }
  // zlib's CRC-32, as ZIP uses it: the plug-in itself checks nothing.
  uint32_t crc = static_cast<uint32_t>(
      crc32(0L, block.Data(), static_cast<uInt>(block.Size())));
  if (crc != entry.crc) {
    char text[64];
    std::snprintf(text, sizeof text, "bad CRC-32 %08x, listed %08x", static_cast<unsigned>(crc),
                  static_cast<unsigned>(entry.crc));
    return text;
  }
  return "";
}

bool IsDirectory(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MakeDirectory(const std::string& path) {
  return CreateDirectoryA(path.c_str(), nullptr) || IsDirectory(path);
}

// Creates DIR and whatever of its parents is missing.
bool MakeDirectoryTree(const std::string& dir) {
  if (IsDirectory(dir)) return true;
  std::vector<size_t> separators = SeparatorPositions(dir);
  for (size_t k = 0; k < separators.size(); ++k) {
    size_t at = separators[k];
    bool afterRoot = at == 0 || dir[at - 1] == ':' || (k > 0 && separators[k - 1] + 1 == at);
    if (!afterRoot) CreateDirectoryA(dir.substr(0, at).c_str(), nullptr);  // fails if there
  }
  return MakeDirectory(dir);
}

bool WriteWholeFile(const std::string& path, const unsigned char* data, size_t size) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  while (ok && size > 0) {
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    ok = WriteFile(h, data, chunk, &written, nullptr) && written == chunk;
    data += chunk;
    size -= chunk;
  }
  ok = CloseHandle(h) && ok;
  if (!ok) {
    DWORD error = GetLastError();  // the reason to report, not the clean-up's
    DeleteFileA(path.c_str());    // no half-written file left behind
    SetLastError(error);
  }
  return ok;
}

class Extractor {
 public:
  Extractor(const Plugin& plugin, const std::string& archive, const std::string& dir,
            Progress* progress)
      : plugin_(plugin), archive_(archive), dir_(dir), progress_(progress) {}

  // Writes one entry under the directory; false (after saying why) when it
  // was refused or failed.
  bool Extract(const fileInfo& entry) {
    std::string name = EntryName(entry);
    progress_->BeginEntry(name, entry.filesize);
    bool done = ExtractUnder(entry, name);
    progress_->EndEntry();
    return done;
  }

 private:
  bool ExtractUnder(const fileInfo& entry, const std::string& name) {
    if (const char* reason = RefusalReason(name)) return Fail(name, std::string("refused: ") + reason);
    std::vector<std::string> parts = NameComponents(name);
    bool directory = IsDirectoryEntry(entry);
    std::string target = dir_;
    for (size_t i = 0; i < parts.size(); ++i) {
      target = JoinPath(target, parts[i]);
      bool last = i + 1 == parts.size();
      if ((!last || directory) && !MakeDirectory(target)) {
        return Fail(name, WindowsError("cannot create the directory " + target));
      }
    }
    if (directory) return true;
    return WriteEntry(entry, name, target);
  }

  bool WriteEntry(const fileInfo& entry, const std::string& name, const std::string& target) {
    HLOCAL handle = nullptr;
    int result = plugin_.Extract(archive_, entry.position, progress_->Callback(),
                                 progress_->CallbackData(), &handle);
    if (result != SpiOk) return Fail(name, ResultMessage(result));
    PluginBlock block(handle);
    if (!WriteWholeFile(target, block.Data(), block.Size())) {
      return Fail(name, WindowsError("cannot write " + target));
    }
    // Written all the same, as unzip does: the bytes may still be of use.
    std::string mismatch = BlockMismatch(entry, block);
    if (!mismatch.empty()) return Fail(name, mismatch);
    return true;
  }

  bool Fail(const std::string& name, const std::string& why) {
    progress_->Clear();
    Complain("extract", name + ": " + why);
    return false;
  }

  const Plugin& plugin_;
  const std::string& archive_;
  std::string dir_;
  Progress* progress_;
};

// The entries named on the command line ('/' or '\' alike), in archive
// order; a name that matches nothing is reported and counted in *missing.
std::vector<fileInfo> SelectEntries(const std::vector<fileInfo>& entries, const Arguments& names,
                                    size_t* missing) {
  if (names.empty()) return entries;
  std::vector<bool> wanted(entries.size()), found(names.size());
  for (size_t n = 0; n < names.size(); ++n) {
    std::string name = WithBackslashes(names[n]);
    for (size_t i = 0; i < entries.size(); ++i) {
      if (WithBackslashes(EntryName(entries[i])) == name) wanted[i] = found[n] = true;
    }
  }
  std::vector<fileInfo> selected;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (wanted[i]) selected.push_back(entries[i]);
  }
  *missing = 0;
  for (size_t n = 0; n < names.size(); ++n) {
    if (!found[n]) {
      Complain("extract", names[n] + ": no such entry in the archive");
      ++*missing;
    }
  }
  return selected;
}

int RunExtract(const Plugin& plugin, const Arguments& args) {
  Parsed p = ParseArguments(args, "dir progress");
  if (!ArgumentsFit("extract", p, 1, static_cast<size_t>(-1))) return kExitTrouble;
  if (!HasExports("extract", plugin, {"GetArchiveInfo", "GetFile"})) return kExitTrouble;
  const std::string& archive = p.positional[0];
  std::vector<fileInfo> entries;
  if (!ListOrComplain("extract", plugin, archive, &entries)) return kExitTrouble;
  size_t missing = 0;
  std::vector<fileInfo> selected =
      SelectEntries(entries, Arguments(p.positional.begin() + 1, p.positional.end()), &missing);
  if (!MakeDirectoryTree(p.dir)) {
    Complain("extract", WindowsError("cannot create the directory " + p.dir));
    return kExitTrouble;
  }
  Progress progress = MakeProgress(p.progress, selected);
  Extractor extractor(plugin, archive, p.dir, &progress);
  size_t failed = 0;
  for (const fileInfo& entry : selected) {
    if (!extractor.Extract(entry)) ++failed;
  }
  progress.Clear();
  if (failed > 0) {
    Complain("extract", std::to_string(failed) + " of " + std::to_string(selected.size()) +
                            " entries not extracted");
  }
  return failed == 0 && missing == 0 ? kExitOk : kExitNo;
}

int RunTest(const Plugin& plugin, const Arguments& args) {
  Parsed p = ParseArguments(args, "progress");
  if (!ArgumentsFit("test", p, 1, 1)) return kExitTrouble;
  if (!HasExports("test", plugin, {"GetArchiveInfo", "GetFile"})) return kExitTrouble;
  const std::string& archive = p.positional[0];
  std::vector<fileInfo> entries;
  if (!ListOrComplain("test", plugin, archive, &entries)) return kExitTrouble;
  Progress progress = MakeProgress(p.progress, entries);
  size_t failed = 0;
  for (const fileInfo& entry : entries) {
    std::string name = EntryName(entry);
    progress.BeginEntry(name, entry.filesize);
    HLOCAL handle = nullptr;
    int result = plugin.Extract(archive, entry.position, progress.Callback(),
                                progress.CallbackData(), &handle);
    progress.EndEntry();
    std::string problem;
    if (result != SpiOk) {
      problem = ResultMessage(result);
    } else {
      PluginBlock block(handle);
      problem = BlockMismatch(entry, block);
    }
    if (!problem.empty()) {
      progress.Clear();
      PrintLine(name + ": " + problem);
      ++failed;
    }
  }
  progress.Clear();
  std::printf("%zu %s tested, %zu failed\n", entries.size(),
              entries.size() == 1 ? "entry" : "entries", failed);
  return failed == 0 ? kExitOk : kExitNo;
}

}  // namespace

const Command kCommands[] = {
    {"info", "", "the plug-in's four information strings",
     "Shows the strings GetPluginInfo gives for infono 0 to 3: the API version, the\n"
     "plug-in's name and version, its file name patterns and their description.\n",
     RunInfo},
    {"check", "FILE", "whether the plug-in supports FILE",
     "Asks IsSupported twice, as viewers do: once with an open handle of FILE, once\n"
     "with a pointer to its first 2 KiB. Prints \"supported\" (exit 0) when both say\n"
     "so, else \"not supported\" (exit 1).\n",
     RunCheck},
    {"list", "[ARCHIVE] [--json]", "the entries as the plug-in lists them",
     "One line per entry of GetArchiveInfo's list: method, compressed and\n"
     "uncompressed size, date and time (UTC), CRC-32, position of the local header,\n"
     "and path + filename as the plug-in gives them (bytes of the ANSI code page,\n"
     "unconverted), then a total line. Without ARCHIVE: the sample archive.\n"
     "\n"
     "  --json   one JSON object per line with every field of the record: method,\n"
     "           position, compsize, filesize, timestamp, path, filename, crc.\n"
     "           Strings hold the bytes read as Latin-1 (a byte 0x80-0xFF is\n"
     "           \\u0080-\\u00ff), so encoding them as Latin-1 gives the bytes back.\n",
     RunList},
    {"extract", "ARCHIVE [NAME...] [-d DIR]", "write the entries, or the named ones, into DIR",
     "Extracts every entry, or those whose path + filename as listed is a NAME ('/'\n"
     "or '\\' alike), with GetFile into memory and writes them under DIR (default:\n"
     "the current directory, created if missing). Nothing is written outside DIR:\n"
     "names that are absolute, hold a drive letter or ':', a '..' part or a device\n"
     "name are refused, each with a message, and the rest is extracted. An entry\n"
     "whose size or CRC-32 does not match the listing is written and reported.\n"
     "Exit 1 when any entry failed, was refused or was not found.\n"
     "\n"
     "  -d DIR, --dir=DIR   where to write\n"
     "  --progress          show the progress line even when not on a console\n"
     "  -q, --quiet         never show it (it is shown on a console for big jobs)\n",
     RunExtract},
    {"test", "ARCHIVE", "extract every entry in memory and check size and CRC-32",
     "Extracts each entry with GetFile into memory and compares its size and the\n"
     "CRC-32 of its bytes with the listing. One line per failing entry, then\n"
     "\"N entries tested, K failed\"; exit 0 only when all pass.\n"
     "\n"
     "  --progress, -q   as for extract\n",
     RunTest},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const Command* FindCommand(const std::string& name) {
  for (const Command* c = kCommands; c->name != nullptr; ++c) {
    if (name == c->name) return c;
  }
  return nullptr;
}
