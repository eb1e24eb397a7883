// spihost extract: entries through GetFile into memory, then into files
// under the directory, or onto standard output with -p; with --via-plugin
// the plug-in writes each file into its folder itself.
#include <windows.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "command_support.h"
#include "entry_names.h"
#include "listing_format.h"

namespace {

// Files are made through the UTF-16 calls whatever the names' kind: a name
// in the ANSI code page becomes the same file there as it would through the
// ANSI calls, and a name from the W exports keeps every character.
bool IsDirectory(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MakeDirectory(const std::wstring& path) {
  return CreateDirectoryW(path.c_str(), nullptr) || IsDirectory(path);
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
  DWORD attributes = GetFileAttributesW(dir->wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
    Complain("extract", dir->shown + ": not a directory (it is a file)");
    return false;
  }
  std::wstring parent = dir->wide;
  while (!parent.empty() && (parent.back() == L'\\' || parent.back() == L'/')) parent.pop_back();
  size_t last = parent.find_last_of(L"\\/");
  parent = last == std::wstring::npos ? L"." : parent.substr(0, last + 1);
  if (!IsDirectory(parent)) {
    Complain("extract", dir->shown + ": cannot make it, its parent directory does not exist");
    return false;
  }
  return true;
}

// The record's timestamp holds the DOS date and time as if it were UTC;
// a DOS time is the writer's local time, so it is read as this machine's.
bool RecordTime(const Entry& entry, FILETIME* time) {
  if (entry.timestamp <= 0) return false;  // the plug-in's "no valid moment"
  ULARGE_INTEGER ticks;
  ticks.QuadPart = (static_cast<uint64_t>(entry.timestamp) + 11644473600ull) * 10000000ull;
  FILETIME asIfUtc = {ticks.LowPart, ticks.HighPart};
  SYSTEMTIME local, utc;
  return FileTimeToSystemTime(&asIfUtc, &local) &&
         TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) &&
         SystemTimeToFileTime(&utc, time);
}

void SetModificationTime(HANDLE h, const Entry& entry) {
  FILETIME time;
  if (RecordTime(entry, &time)) SetFileTime(h, nullptr, nullptr, &time);
}

// Writes the bytes to a new file (or over an old one when `replace`); on a
// failure nothing half-written is left and GetLastError says why.
bool WriteWholeFile(const std::wstring& path, const PluginBlock& block, bool replace,
                    const Entry& entry) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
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
    DeleteFileW(path.c_str());
    SetLastError(error);
  }
  return ok;
}

void SetDirectoryTime(const std::wstring& path, const Entry& entry) {
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  SetModificationTime(h, entry);
  CloseHandle(h);
}

// The archive's name in UTF-16 as the plug-in reads it: UTF-8 when flagged
// so and valid, else the OEM code page. True for UTF-8.
bool DecodedName(const LocalHeader& header, std::wstring* wide) {
  wide->clear();
  if (header.name.empty()) return false;
  const char* bytes = header.name.data();
  int size = static_cast<int>(header.name.size());
  int n = header.Utf8Name() ? MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, size,
                                                  nullptr, 0)
                            : 0;
  bool utf8 = n > 0;
  UINT codePage = utf8 ? CP_UTF8 : CP_OEMCP;
  if (!utf8) n = MultiByteToWideChar(codePage, 0, bytes, size, nullptr, 0);
  wide->assign(n, L'\0');
  MultiByteToWideChar(codePage, 0, bytes, size, &(*wide)[0], n);
  return utf8;
}

// The bytes a UTF-16 name takes in the ANSI code page as the classic exports
// convert it: each character the code page lacks (or would approximate) is
// one '_'.
size_t AnsiLength(const std::wstring& wide) {
  size_t length = 0;
  for (size_t i = 0; i < wide.size();) {
    int units = wide[i] >= 0xD800 && wide[i] < 0xDC00 && i + 1 < wide.size() ? 2 : 1;
    BOOL lossy = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &wide[i], units, nullptr, 0,
                                nullptr, &lossy);
    length += lossy || n <= 0 ? 1 : static_cast<size_t>(n);
    i += units;
  }
  return length;
}

// "out/" as "out", so that names joined to it show one separator; "/"
// stays, as the root.
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

// What became of one entry. Done: nothing was to be written (the entry
// names the destination itself, or a directory that -j leaves out). Left in
// place: a file was already there; Kept is the same under -n, which asks
// for it and so is no failure.
enum class Outcome { Written, Done, LeftInPlace, Kept, Failed };

struct Tally {
  size_t written = 0, leftInPlace = 0, kept = 0, failed = 0;
  void Count(Outcome o) {
    if (o == Outcome::Written || o == Outcome::Done) ++written;
    if (o == Outcome::LeftInPlace) ++leftInPlace;
    if (o == Outcome::Kept) ++kept;
    if (o == Outcome::Failed) ++failed;
  }
  // Whether the answer is "no": an entry failed or was left in place
  // unasked, as unzip's exit status says.
  bool Clean() const { return failed == 0 && leftInPlace == 0; }
};

// The verb unzip users know for an entry written.
const char* Verb(const Entry& entry) {
  if (IsDirectoryEntry(entry)) return "   creating";
  return MethodText(entry.method) == "Deflate" ? "  inflating" : " extracting";
}

// What is wrong with a file the plug-in wrote, or "" when its size and
// CRC-32 match the listing.
std::string FileMismatch(const Entry& entry, const std::wstring& path, const std::string& shown) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "the plug-in wrote no " + shown;
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t size = 0;
  std::vector<unsigned char> chunk(1 << 16);
  DWORD got = 0;
  while (ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) && got > 0) {
    crc = crc32(crc, chunk.data(), got);
    size += got;
  }
  CloseHandle(file);
  if (size != entry.filesize) {
    return "size " + std::to_string(size) + ", listed " + std::to_string(entry.filesize);
  }
  if (static_cast<uint32_t>(crc) != entry.crc) {
    char text[64];
    std::snprintf(text, sizeof text, "bad CRC-32 %08x, listed %08x", static_cast<unsigned>(crc),
                  static_cast<unsigned>(entry.crc));
    return text;
  }
  return "";
}

class Extractor {
 public:
  Extractor(const Plugin& plugin, const UserPath& archive, const Parsed& p, const UserPath& dir,
            Progress* progress)
      : plugin_(plugin), archive_(archive), p_(p), dir_(dir), probe_(archive.wide),
        progress_(progress) {}

  Outcome Extract(const Entry& entry) {
    progress_->BeginEntry(entry);
    Outcome o = p_.toStdout ? ToStdout(entry) : UnderDirectory(entry);
    progress_->EndEntry();
    if (o == Outcome::Written && !p_.quiet && !p_.toStdout) {
      progress_->Clear();
      PrintLine(std::string(Verb(entry)) + ": " + WrittenName(entry));
    }
    return o;
  }

  // Directory times last: writing the files inside moved them.
  void SetDirectoryTimes() {
    for (const auto& d : directories_) SetDirectoryTime(d.first, d.second);
  }

 private:
  // The name as written: without its directories under -j.
  std::string WrittenName(const Entry& entry) const {
    std::string name = ShownName(entry);
    if (!p_.junkPaths) return name;
    std::vector<size_t> separators = SeparatorPositions(name);
    return separators.empty() ? name : name.substr(separators.back() + 1);
  }

  Outcome ToStdout(const Entry& entry) {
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

  Outcome UnderDirectory(const Entry& entry) {
    std::string name = EntryName(entry);
    bool directory = IsDirectoryEntry(entry);
    if (directory && NamesTheDestination(name)) return Outcome::Done;  // "./"
    const char* refusal = RefusalReason(name);
    if (refusal != nullptr) return Fail(entry, std::string("refused: ") + refusal);
    std::vector<std::string> parts = NameComponents(name);
    if (p_.junkPaths && directory) return Outcome::Done;
    if (p_.junkPaths) parts.erase(parts.begin(), parts.end() - 1);
    std::wstring target = dir_.wide;
    std::string shown = WithoutTrailingSeparators(dir_.shown);
    for (size_t i = 0; i < parts.size(); ++i) {
      target = JoinPath(target, WideName(parts[i]));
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
      if (p_.existing == Existing::Skip) return Outcome::Kept;
      if (p_.existing == Existing::Report) {
        progress_->Clear();
        Complain("extract", ShownName(entry) + ": " + shown +
                                " exists, left in place (-o overwrites it)");
        return Outcome::LeftInPlace;
      }
    }
    return WriteEntry(entry, target, shown);
  }

  Outcome WriteEntry(const Entry& entry, const std::wstring& target, const std::string& shown) {
    if (p_.viaPlugin) return WriteThroughPlugin(entry, target, shown);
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

  // --via-plugin: the plug-in writes the file into its folder itself, under
  // the file name its record gives, which is the target's; spihost reads it
  // back to check it against the listing.
  Outcome WriteThroughPlugin(const Entry& entry, const std::wstring& target,
                             const std::string& shown) {
    LocalHeader header = probe_.HeaderAt(entry.position);
    if (header.Encrypted()) return Fail(entry, "encrypted entries are not supported");
    std::wstring folder = target.substr(0, target.find_last_of(L"\\/"));
    int result = plugin_.ExtractToFolder(archive_, entry.position, folder, progress_->Callback(),
                                         progress_->CallbackData());
    if (result != SpiOk) return Fail(entry, ResultMessage(result));
    WarnIfCut(entry, header);
    std::string mismatch = FileMismatch(entry, target, shown);
    return mismatch.empty() ? Outcome::Written : Fail(entry, mismatch);
  }

  // The record's fields hold 199 bytes each (199 UTF-16 units in the W
  // records); the archive may name the entry with more. Measured in the
  // record's own units, from the archive's name as the plug-in reads it.
  void WarnIfCut(const Entry& entry, const LocalHeader& header) {
    if (!header.found) return;
    size_t kept = EntryName(entry).size(), named = header.nameLength;
    const char* units = "bytes";
    const char* field = "199-byte";
    std::wstring wide;
    bool utf8 = DecodedName(header, &wide);
    if (UsingUnicode()) {
      kept = WideName(EntryName(entry)).size();
      named = wide.size();
      units = "UTF-16 units";
      field = "199-unit";
    } else if (utf8) {
      named = AnsiLength(wide);  // UTF-8 names arrive converted
    }
    if (named <= kept) return;
    progress_->Clear();
    Complain("extract", "warning: " + ShownName(entry) + ": the archive's name is " +
                            std::to_string(named) + " " + units + " long, cut to " +
                            std::to_string(kept) + " by the plug-in's " + field +
                            " fields; written under the cut name");
  }

  Outcome Fail(const Entry& entry, const std::string& why) {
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
  std::vector<std::pair<std::wstring, Entry>> directories_;
};

std::string Summary(const Tally& t, size_t selected) {
  std::string s = selected == 1 ? "1 entry" : std::to_string(selected) + " entries";
  if (t.written == selected) return s + " extracted";
  s = std::to_string(t.written) + " of " + s + " extracted";
  size_t left = t.leftInPlace + t.kept;
  if (left > 0) s += ", " + std::to_string(left) + " left in place";
  if (t.failed > 0) s += ", " + std::to_string(t.failed) + " failed";
  return s;
}

}  // namespace

int RunExtract(const Plugin& plugin, const Arguments& args) {
  Parsed p = ParseArguments(args, "dir select existing junk pipe progress via");
  if (!ArgumentsFit("extract", p, 1, static_cast<size_t>(-1))) return kExitTrouble;
  if (p.toStdout && p.dirGiven) {
    Complain("extract", "-p writes to standard output; -d has no use with it");
    return kExitTrouble;
  }
  if (p.toStdout && p.viaPlugin) {
    Complain("extract", "-p writes to standard output; --via-plugin writes files");
    return kExitTrouble;
  }
  if (!HasExports("extract", plugin, {"GetArchiveInfo", "GetFile"})) return kExitTrouble;
  UserPath archive, dir;
  if (!PathOrComplain("extract", p.positional[0], &archive) || !PatternsFit("extract", p)) {
    return kExitTrouble;
  }
  if (!p.toStdout && !DirectoryUsable(p, &dir)) return kExitTrouble;
  std::vector<Entry> entries, selected;
  Listed listed = ListOrComplain("extract", plugin, archive, &entries);
  if (listed == Listed::Failed || listed == Listed::Split) return kExitTrouble;
  bool allFound = SelectOrComplain("extract", entries, p, &selected);
  if (!p.toStdout && !MakeDirectory(dir.wide)) {
    Complain("extract", "cannot make the directory " + dir.shown + " (" + LastErrorText() + ")");
    return kExitTrouble;
  }
  Progress progress = MakeProgress(p.progress, selected);
  Extractor extractor(plugin, archive, p, dir, &progress);
  Tally tally;
  for (const Entry& entry : selected) tally.Count(extractor.Extract(entry));
  extractor.SetDirectoryTimes();
  progress.Clear();
  if (!p.toStdout) PrintLine(Summary(tally, selected.size()));
  return tally.Clean() && allFound && listed == Listed::Whole ? kExitOk : kExitNo;
}
