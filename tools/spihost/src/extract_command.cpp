// spihost extract: entries through GetFile into memory, then into files
// under the directory, or onto standard output with -p.
#include <windows.h>

#include <cstdio>

#include "command_support.h"
#include "entry_names.h"
#include "listing_format.h"

namespace {

bool IsDirectory(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MakeDirectory(const std::string& path) {
  return CreateDirectoryA(path.c_str(), nullptr) || IsDirectory(path);
}

// The directory as given, or why it cannot be written under: it must be
// a directory, or be missing with an existing parent. Making a whole chain
// of directories from a mistyped path helps nobody.
bool DirectoryUsable(const Parsed& p, UserPath* dir) {
  if (p.dir.wide.empty()) {
    Complain("extract", "-d needs a directory, not an empty string (an unset variable?)");
    return false;
  }
  if (!PathOrComplain("extract", p.dir, dir)) return false;
  DWORD attributes = GetFileAttributesA(dir->system.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
    Complain("extract", dir->shown + ": not a directory (it is a file)");
    return false;
  }
  std::vector<size_t> separators = SeparatorPositions(dir->system);
  while (!separators.empty() && separators.back() + 1 == dir->system.size()) separators.pop_back();
  std::string parent = separators.empty() ? "." : dir->system.substr(0, separators.back() + 1);
  if (!IsDirectory(parent)) {
    Complain("extract", dir->shown + ": cannot make it, its parent directory does not exist");
    return false;
  }
  return true;
}

// The record's timestamp holds the DOS date and time as if it were UTC;
// a DOS time is the writer's local time, so it is read as this machine's.
bool RecordTime(const fileInfo& entry, FILETIME* time) {
  if (entry.timestamp <= 0) return false;  // the plug-in's "no valid moment"
  ULARGE_INTEGER ticks;
  ticks.QuadPart = (static_cast<uint64_t>(entry.timestamp) + 11644473600ull) * 10000000ull;
  FILETIME asIfUtc = {ticks.LowPart, ticks.HighPart};
  SYSTEMTIME local, utc;
  return FileTimeToSystemTime(&asIfUtc, &local) &&
         TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) &&
         SystemTimeToFileTime(&utc, time);
}

void SetModificationTime(HANDLE h, const fileInfo& entry) {
  FILETIME time;
  if (RecordTime(entry, &time)) SetFileTime(h, nullptr, nullptr, &time);
}

// Writes the bytes to a new file (or over an old one when `replace`); on a
// failure nothing half-written is left and GetLastError says why.
bool WriteWholeFile(const std::string& path, const PluginBlock& block, bool replace,
                    const fileInfo& entry) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr,
                         replace ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const unsigned char* data = block.Data();
  size_t size = block.Size();
  bool ok = true;
  while (ok && size > 0) {
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    ok = WriteFile(h, data, chunk, &written, nullptr) && written == chunk;
    data += chunk;
    size -= chunk;
  }
  if (ok) SetModificationTime(h, entry);
  ok = CloseHandle(h) && ok;
  if (!ok) {
    DWORD error = GetLastError();  // the reason to report, not the clean-up's
    DeleteFileA(path.c_str());
    SetLastError(error);
  }
  return ok;
}

void SetDirectoryTime(const std::string& path, const fileInfo& entry) {
  HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  SetModificationTime(h, entry);
  CloseHandle(h);
}

// "out/" as "out", so that names joined to it show one separator; "/"
// stays, as the root.
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

// What became of one entry.
enum class Outcome { Written, Skipped, Failed };

struct Tally {
  size_t written = 0, skipped = 0, failed = 0;
  void Count(Outcome o) {
    ++(o == Outcome::Written ? written : o == Outcome::Skipped ? skipped : failed);
  }
};

// The verb unzip users know for an entry written.
const char* Verb(const fileInfo& entry) {
  if (IsDirectoryEntry(entry)) return "   creating";
  return MethodText(entry.method) == "Deflate" ? "  inflating" : " extracting";
}

class Extractor {
 public:
  Extractor(const Plugin& plugin, const UserPath& archive, const Parsed& p, const UserPath& dir,
            Progress* progress)
      : plugin_(plugin), archive_(archive), p_(p), dir_(dir), probe_(archive.system),
        progress_(progress) {}

  Outcome Extract(const fileInfo& entry) {
    progress_->BeginEntry(entry);
    Outcome o = p_.toStdout ? ToStdout(entry) : UnderDirectory(entry);
    progress_->EndEntry();
    if (o == Outcome::Written && !p_.quiet && !p_.toStdout) {
      progress_->Clear();
      PrintLine(std::string(Verb(entry)) + ": " + ShownName(entry));
    }
    return o;
  }

  // Directory times last: writing the files inside moved them.
  void SetDirectoryTimes() {
    for (const auto& d : directories_) SetDirectoryTime(d.first, d.second);
  }

 private:
  Outcome ToStdout(const fileInfo& entry) {
    if (IsDirectoryEntry(entry)) return Outcome::Written;
    HLOCAL handle = nullptr;
    std::string problem = ReadEntry(plugin_, archive_, probe_.HeaderAt(entry.position), entry,
                                    progress_, &handle);
    if (!problem.empty()) return Fail(entry, problem);
    PluginBlock block(handle);
    std::fwrite(block.Data(), 1, block.Size(), stdout);
    std::string mismatch = BlockMismatch(entry, block);
    return mismatch.empty() ? Outcome::Written : Fail(entry, mismatch);
  }

  Outcome UnderDirectory(const fileInfo& entry) {
    std::string name = EntryName(entry);
    const char* refusal = RefusalReason(name);
    if (refusal != nullptr) return Fail(entry, std::string("refused: ") + refusal);
    std::vector<std::string> parts = NameComponents(name);
    bool directory = IsDirectoryEntry(entry);
    std::string target = dir_.system, shown = WithoutTrailingSeparators(dir_.shown);
    for (size_t i = 0; i < parts.size(); ++i) {
      target = JoinPath(target, parts[i]);
      shown = shown + ShownSeparator() + parts[i];
      bool last = i + 1 == parts.size();
      if ((!last || directory) && !MakeDirectory(target)) {
        return Fail(entry, "cannot make the directory " + shown + " (" + LastErrorText() + ")");
      }
    }
    if (directory) {
      directories_.emplace_back(target, entry);
      return Outcome::Written;
    }
    if (Exists(target)) {
      if (IsDirectory(target)) return Fail(entry, shown + " is a directory");
      if (p_.existing == Existing::Skip) return Outcome::Skipped;
      if (p_.existing == Existing::Report) {
        return Fail(entry, shown + " exists (-o overwrites, -n skips)");
      }
    }
    return WriteEntry(entry, target, shown);
  }

  Outcome WriteEntry(const fileInfo& entry, const std::string& target, const std::string& shown) {
    LocalHeader header = probe_.HeaderAt(entry.position);
    HLOCAL handle = nullptr;
    std::string problem = ReadEntry(plugin_, archive_, header, entry, progress_, &handle);
    if (!problem.empty()) return Fail(entry, problem);
    PluginBlock block(handle);
    if (!WriteWholeFile(target, block, p_.existing == Existing::Overwrite, entry)) {
      return Fail(entry, "cannot write " + shown + " (" + LastErrorText() + ")");
    }
    WarnIfCut(entry, header);
    // Written all the same, as unzip does: the bytes may still be of use.
    std::string mismatch = BlockMismatch(entry, block);
    return mismatch.empty() ? Outcome::Written : Fail(entry, mismatch);
  }

  // The record's fields hold 199 bytes each; the archive may name the
  // entry with more.
  void WarnIfCut(const fileInfo& entry, const LocalHeader& header) {
    size_t kept = EntryName(entry).size();
    if (!header.found || header.nameLength <= kept) return;
    progress_->Clear();
    Complain("extract", "warning: " + ShownName(entry) + ": the archive's name is " +
                            std::to_string(header.nameLength) + " bytes long, cut to " +
                            std::to_string(kept) +
                            " by the plug-in's 199-byte fields; written under the cut name");
  }

  Outcome Fail(const fileInfo& entry, const std::string& why) {
    progress_->Clear();
    Complain("extract", ShownName(entry) + ": " + why);
    return Outcome::Failed;
  }

  const Plugin& plugin_;
  const UserPath& archive_;
  const Parsed& p_;
  const UserPath& dir_;
  ZipProbe probe_;
  Progress* progress_;
  std::vector<std::pair<std::string, fileInfo>> directories_;
};

std::string Summary(const Tally& t, size_t selected) {
  std::string s = selected == 1 ? "1 entry" : std::to_string(selected) + " entries";
  if (t.written == selected) return s + " extracted";
  s = std::to_string(t.written) + " of " + s + " extracted";
  if (t.skipped > 0) s += ", " + std::to_string(t.skipped) + " skipped (already there)";
  if (t.failed > 0) s += ", " + std::to_string(t.failed) + " failed";
  return s;
}

}  // namespace

int RunExtract(const Plugin& plugin, const Arguments& args) {
  Parsed p = ParseArguments(args, "dir select existing pipe progress");
  if (!ArgumentsFit("extract", p, 1, static_cast<size_t>(-1))) return kExitTrouble;
  if (p.toStdout && p.dirGiven) {
    Complain("extract", "-p writes to standard output; -d has no use with it");
    return kExitTrouble;
  }
  if (!HasExports("extract", plugin, {"GetArchiveInfo", "GetFile"})) return kExitTrouble;
  UserPath archive, dir;
  if (!PathOrComplain("extract", p.positional[0], &archive) || !PatternsFit("extract", p)) {
    return kExitTrouble;
  }
  if (!p.toStdout && !DirectoryUsable(p, &dir)) return kExitTrouble;
  std::vector<fileInfo> entries, selected;
  if (!ListOrComplain("extract", plugin, archive, &entries)) return kExitTrouble;
  bool allFound = SelectOrComplain("extract", entries, p, &selected);
  if (!p.toStdout && !MakeDirectory(dir.system)) {
    Complain("extract", "cannot make the directory " + dir.shown + " (" + LastErrorText() + ")");
    return kExitTrouble;
  }
  Progress progress = MakeProgress(p.progress, selected);
  Extractor extractor(plugin, archive, p, dir, &progress);
  Tally tally;
  for (const fileInfo& entry : selected) tally.Count(extractor.Extract(entry));
  extractor.SetDirectoryTimes();
  progress.Clear();
  if (!p.toStdout) PrintLine(Summary(tally, selected.size()));
  return tally.failed == 0 && allFound ? kExitOk : kExitNo;
}
