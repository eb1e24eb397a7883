#include "command_support.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "entry_names.h"
#include "listing_format.h"
#include "selection.h"
#include "zip_methods.h"

namespace {

// Whether the plug-in says it reads ZIP archives (its file name patterns,
// information string 2, name *.zip): only then may the host's own look at
// the file explain a failure in ZIP's terms.
bool ReadsZip(const Plugin& plugin) {
  std::string patterns = plugin.InfoString(2);
  // Lower case lets "*.ZIP" match as well. The parameter is unsigned char because std::tolower is
  // undefined for negative values.
  std::transform(patterns.begin(), patterns.end(), patterns.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return patterns.find(".zip") != std::string::npos;
}

// A failed listing in the user's terms.
std::string ListingFailure(const Plugin& plugin, const UserPath& archive, int result) {
  std::string message = ResultMessage(result);
  if (result == SpiReadError) {
    std::string why = OpenFailure(archive.wide);
    if (!why.empty()) message += ": " + why;
  } else if (result == SpiCorrupt && ReadsZip(plugin) && OpenFailure(archive.wide).empty() &&
             !ReadArchiveFacts(archive.wide).found) {
    message = "not a ZIP archive (no end record; result 3)";
  }
  return archive.shown + ": " + message;
}

std::string Count(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What does not add up between the end record and the listing, or "". A
// count that wraps at 65,536, as writers without Zip64 records give it, adds up.
std::string DirectoryDoubt(const ArchiveFacts& f, size_t listed) {
  std::string doubt;
  uint64_t counted = f.zip64 ? listed : listed % 0x10000;
  if (counted != f.entries) {
    doubt = "its end record counts " + Count(f.entries, "entry", "entries") +
            ", the plug-in listed " + std::to_string(listed);
  }
  if (f.directorySize > f.bytesBefore) {
    doubt += std::string(doubt.empty() ? "" : "; ") + "its end record gives the directory " +
             Count(f.directorySize, "byte", "bytes") + ", more than the " +
             std::to_string(f.bytesBefore) + " before the end record";
  }
  return doubt;
}

// Returns false so that a check can complain and fail in one return statement.
bool UsageError(const char* command, const std::string& message) {
  Complain(command, message + " (see spihost " + command + " --help)");
  return false;
}

// A lone "-" is a positional argument. "--" passes as an option here, and ParseArguments handles
// it before TakeOption sees it.
bool IsOption(const Argument& a) { return a.text.size() >= 2 && a.text[0] == '-'; }

// Takes one option (args[*i]) into p; false when it is not one of `allowed`.
bool TakeOption(const Arguments& args, size_t* i, const std::string& allowed, Parsed* p) {
  auto allows = [&](const char* kind) { return allowed.find(kind) != std::string::npos; };
  const std::string& a = args[*i].text;
  // The option's value, the next argument; an error when there is none.
  auto value = [&](const char* what, Argument* out) {
    if (*i + 1 == args.size()) p->error = a + " needs " + what;
    else *out = args[++*i];
  };
  Argument pattern;
  if (a == "--json" && allows("json")) {
    p->json = true;
  } else if (a == "--backslash" && allows("names")) {
    p->backslash = true;
  } else if ((a == "-d" || a == "--dir") && allows("dir")) {
    value("a directory", &p->dir);
    p->dirGiven = true;
  } else if (a.compare(0, 6, "--dir=") == 0 && allows("dir")) {
    p->dirGiven = true;
    p->dir.text = a.substr(6);
    p->dir.wide = args[*i].wide.substr(6);
  } else if (a == "-x" && allows("select")) {
    value("a pattern", &pattern);
    if (p->error.empty()) p->exclude.push_back(pattern);
  } else if ((a == "-o" || a == "-n") && allows("existing")) {
    Existing asked = a == "-o" ? Existing::Overwrite : Existing::Skip;
    if (p->existing != Existing::Report && p->existing != asked) {
      p->error = "-o and -n contradict each other (-o overwrites existing files, -n leaves "
                 "them in place)";
    }
    p->existing = asked;
  } else if (a == "-j" && allows("junk")) {
    p->junkPaths = true;
  } else if (a == "-p" && allows("pipe")) {
    p->toStdout = true;
  } else if (a == "--via-plugin" && allows("via")) {
    p->viaPlugin = true;
  } else if (a == "--progress" && allows("progress")) {
    p->progress = ProgressMode::Always;
  } else if ((a == "-q" || a == "--quiet") && allows("progress")) {
    p->quiet = true;
    p->progress = ProgressMode::Never;
  } else {
    return false;
  }
  return true;
}

// The short options that take a value: the rest of a combined argument, or
// the next argument.
bool TakesValue(char letter) { return letter == 'd' || letter == 'x'; }

// "-qo" as "-q" "-o", "-qdout" as "-q" "-d" "out"; anything else as it is.
// Option letters are ASCII, so a value's offset is the same in both forms.
void SplitShortOptions(const Argument& a, Arguments* out) {
  bool combined = a.text.size() > 2 && a.text[0] == '-' && a.text[1] != '-';
  if (!combined) {
    out->push_back(a);
    return;
  }
  for (size_t k = 1; k < a.text.size(); ++k) {
    Argument option;
    option.text = std::string("-") + a.text[k];
    option.wide = std::wstring(L"-") + static_cast<wchar_t>(a.text[k]);
    out->push_back(option);
    if (TakesValue(a.text[k]) && k + 1 < a.text.size()) {
      Argument value;
      value.text = a.text.substr(k + 1);
      value.wide = a.wide.substr(k + 1);
      value.exact = a.exact;
      out->push_back(value);
      return;
    }
  }
}

// Whether a record's field was filled to its end, so that its name may
// have been cut: 199 units, or 198 bytes when a double-byte character did
// not fit.
bool FieldFull(const std::string& text) {
  size_t units = UsingUnicode() ? WideName(text).size() : text.size();
  return units + (UsingUnicode() ? 0 : 1) >= kSpiPathSize - 1;
}

// The entry a name longer than the records keep was listed as: its path
// the name's start, its file name the name's end, one of them full.
const Entry* CutEntryNamed(const std::vector<Entry>& entries, const std::string& pattern) {
  std::string name = WithSlashes(pattern);
  for (const Entry& e : entries) {
    std::string path = WithSlashes(e.path);
    bool cut = FieldFull(e.path) || FieldFull(e.filename);
    bool longer = name.size() > path.size() + e.filename.size();
    if (cut && longer && name.compare(0, path.size(), path) == 0 &&
        name.compare(name.size() - e.filename.size(), e.filename.size(), e.filename) == 0) {
      return &e;
    }
  }
  return nullptr;
}

}  // namespace

Parsed ParseArguments(const Arguments& given, const std::string& allowed) {
  Parsed p;
  p.dir.text = ".";
  p.dir.wide = L".";
  Arguments args;
  bool optionsEnd = false;
  for (const Argument& a : given) {
    // An option's value stays whole, even when it begins with '-'.
    const std::string& last = args.empty() ? "" : args.back().text;
    bool isValue = last == "-d" || last == "-x" || last == "--dir";
    if (optionsEnd || isValue || !IsOption(a)) args.push_back(a);
    else SplitShortOptions(a, &args);
    optionsEnd = optionsEnd || (!isValue && a.text == "--");
  }
  optionsEnd = false;
  for (size_t i = 0; i < args.size() && p.error.empty(); ++i) {
    if (optionsEnd || !IsOption(args[i])) {
      p.positional.push_back(args[i]);
    } else if (args[i].text == "--") {
      optionsEnd = true;
    } else if (!TakeOption(args, &i, allowed, &p)) {
      p.error = "unknown option " + args[i].text;
    }
  }
  return p;
}

bool ArgumentsFit(const char* command, const Parsed& p, size_t least, size_t most) {
  if (!p.error.empty()) return UsageError(command, p.error);
  if (p.positional.size() < least) return UsageError(command, "missing argument");
  if (p.positional.size() > most) {
    // The first argument too many: with most = 1 this is positional[1], the second one.
    return UsageError(command, "unexpected argument " + p.positional[most].text);
  }
  return true;
}

bool HasExports(const char* command, const Plugin& plugin,
                std::initializer_list<const char*> names) {
  const char* missing = plugin.MissingExport(names);
  if (missing == nullptr) return true;
  Complain(command, "the plug-in " + plugin.Path().shown + " has no export " + missing);
  return false;
}

bool PathOrComplain(const char* command, const Argument& argument, UserPath* path) {
  std::string error;
  if (ResolvePath(argument, path, &error, !UsingUnicode())) return true;
  Complain(command, error);
  return false;
}

Listed ListOrComplain(const char* command, const Plugin& plugin, const UserPath& archive,
                      std::vector<Entry>* entries, ArchiveFacts* facts) {
  int result = plugin.List(archive, entries);
  if (result != SpiOk) {
    Complain(command, ListingFailure(plugin, archive, result));
    return Listed::Failed;
  }
  ArchiveFacts f;
  if (ReadsZip(plugin)) f = ReadArchiveFacts(archive.wide);
  if (facts != nullptr) *facts = f;
  if (!f.found) return Listed::Whole;
  if (f.split) {
    Complain(command, archive.shown + ": split archive (part " + std::to_string(f.part + 1) +
                          " of a set): " + PluginName(plugin) + " reads single-file archives only");
    return Listed::Split;
  }
  std::string doubt = DirectoryDoubt(f, entries->size());
  if (doubt.empty()) return Listed::Whole;
  Complain(command, "warning: " + archive.shown + ": the directory does not add up: " + doubt);
  return Listed::Doubtful;
}

std::string PluginName(const Plugin& plugin) {
  const std::wstring& path = plugin.Path().wide;
  size_t start = path.find_last_of(L"\\/:");
  start = start == std::wstring::npos ? 0 : start + 1;
  size_t dot = path.rfind(L'.');
  size_t end = dot == std::wstring::npos || dot < start ? path.size() : dot;
  return Utf8FromWide(path.data() + start, end - start);
}

Progress MakeProgress(ProgressMode mode, const std::vector<Entry>& entries) {
  // Summed in 64 bits, so that entries which together pass 4 GiB do not wrap the total.
  uint64_t total = 0, largest = 0;
  for (const Entry& e : entries) {
    total += e.filesize;
    largest = std::max<uint64_t>(largest, e.filesize);
  }
  return Progress(mode, entries.size(), total, largest);
}

std::string ReadEntry(const Plugin& plugin, const UserPath& archive, const LocalHeader& header,
                      const Entry& entry, Progress* progress, HLOCAL* handle) {
  *handle = nullptr;
  if (header.Encrypted() || (header.found && header.method == kAesMethod)) {
    return EncryptedMessage(header.method);
  }
  int result = plugin.Extract(archive, entry.position, progress->Callback(),
                              progress->CallbackData(), handle);
  if (result == SpiOk) return "";
  // The plug-in names the methods it reads; a blank one is any other.
  if (result == SpiCorrupt && MethodText(entry.method) == "-" && header.found) {
    return UnsupportedMethodMessage(header.method);
  }
  return ResultMessage(result);
}

std::string BlockMismatch(const Entry& entry, const PluginBlock& block) {
  // Size goes first: a block of the wrong length is reported as such, without computing its CRC.
  // An empty block of the right size gives CRC 0.
  if (block.Size() != entry.filesize) {
    return "size " + std::to_string(block.Size()) + ", listed " + std::to_string(entry.filesize);
  }
  // zlib's CRC-32, as ZIP uses it: the plug-in itself checks nothing.
  uint32_t crc =
      static_cast<uint32_t>(crc32(0L, block.Data(), static_cast<uInt>(block.Size())));
  if (crc != entry.crc) {
    char text[64];
    // Padded to eight digits, so 1a shows as 0000001a. The text is 36 characters long and fits the
    // buffer.
    std::snprintf(text, sizeof text, "bad CRC-32 %08x, listed %08x", static_cast<unsigned>(crc),
                  static_cast<unsigned>(entry.crc));
    return text;
  }
  return "";
}

std::string ShownName(const Entry& entry) { return WithSlashes(EntryName(entry)); }

void PrintLine(const std::string& line) {
  // Written by length, so a NUL inside a name does not cut the line short.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

bool PatternsFit(const char* command, const Parsed& p) {
  bool fit = true;
  // Skips the archive. The test for an empty list matters because begin() + 1 would then lie past
  // the end.
  Arguments patterns(p.positional.begin() + (p.positional.empty() ? 0 : 1), p.positional.end());
  patterns.insert(patterns.end(), p.exclude.begin(), p.exclude.end());
  for (const Argument& a : patterns) {
    std::string why = InexpressibleText(a);
    // The loop goes on after a complaint, so one run names every pattern that cannot be used; fit
    // stays false from the first of them.
    if (!why.empty()) Complain(command, why);
    fit = fit && why.empty();
  }
  return fit;
}

bool SelectOrComplain(const char* command, const std::vector<Entry>& entries,
                      const Parsed& p, std::vector<Entry>* selected) {
  // Patterns in the names' encoding.
  auto text = [](const Argument& a) {
    return UsingUnicode() ? Utf8FromWide(a.wide.data(), a.wide.size()) : a.text;
  };
  std::vector<std::string> include;
  for (size_t i = 1; i < p.positional.size(); ++i) include.push_back(text(p.positional[i]));
  std::vector<std::string> exclude;
  for (const Argument& a : p.exclude) exclude.push_back(text(a));
  Selection s = SelectEntries(entries, include, exclude);
  for (const std::string& pattern : s.unmatched) {
    const Entry* cut = CutEntryNamed(entries, pattern);
    if (cut == nullptr) {
      Complain(command, pattern + ": no such entry in the archive");
    } else {
      Complain(command, pattern + ": longer than the plug-in's records keep (" +
                            (UsingUnicode() ? "199 UTF-16 units" : "199 bytes") +
                            " of a path and of a file name); it is listed cut, as " +
                            ShownName(*cut));
    }
  }
  *selected = std::move(s.entries);
  return s.unmatched.empty();
}
