/*
 * Holds the steps the commands share, from splitting the arguments to checking what the plug-in
 * returned. ParseArguments only records a problem in Parsed::error; ArgumentsFit prints it, so it
 * comes next. The functions that complain return false, while ReadEntry and BlockMismatch return
 * the problem as text, with an empty string for success. Pattern handling takes the first
 * positional argument as the archive and the rest as patterns.
 */
#include "command_support.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "entry_names.h"
#include "listing_format.h"
#include "selection.h"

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
  // A read error keeps its message and gains the reason the file would not open, if there is one.
  // A corrupt result is reworded only for a plug-in that reads ZIP and a file that opens but has
  // no end record; otherwise an unreadable file could be called "not a ZIP archive".
  if (result == SpiReadError) {
    std::string why = OpenFailure(archive.wide);
    if (!why.empty()) message += ": " + why;
  } else if (result == SpiCorrupt && ReadsZip(plugin) && OpenFailure(archive.wide).empty() &&
             !HasEndRecord(archive.wide)) {
    message = "not a ZIP archive (no end record; result 3)";
  }
  return archive.shown + ": " + message;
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
  // A substring search, so `allowed` can list several kinds in one string. An option whose kind is
  // not listed falls through to the final else and is reported as unknown.
  auto allows = [&](const char* kind) { return allowed.find(kind) != std::string::npos; };
  const std::string& a = args[*i].text;
  // The option's value, the next argument; an error when there is none.
  auto value = [&](const char* what, Argument* out) {
    // Moving *i on makes the loop in ParseArguments step over the value. The value is taken as it
    // stands, even with a leading '-': "-x -a" excludes the pattern "-a".
    if (*i + 1 == args.size()) p->error = a + " needs " + what;
    else *out = args[++*i];
  };
  Argument pattern;
  if (a == "--json" && allows("json")) {
    p->json = true;
  } else if ((a == "-d" || a == "--dir") && allows("dir")) {
    value("a directory", &p->dir);
    p->dirGiven = true;
  } else if (a.compare(0, 6, "--dir=") == 0 && allows("dir")) {
    // Six is the length of "--dir=", and those characters take one unit each in both the narrow
    // and the wide form, so "--dir=out" leaves "out" in both.
    p->dirGiven = true;
    p->dir.text = a.substr(6);
    p->dir.wide = args[*i].wide.substr(6);
  } else if (a == "-x" && allows("select")) {
    value("a pattern", &pattern);
    // Without a value, pattern is still empty and must not become an exclusion.
    if (p->error.empty()) p->exclude.push_back(pattern);
  } else if ((a == "-o" || a == "-n") && allows("existing")) {
    // When both are given, the later one wins.
    p->existing = a == "-o" ? Existing::Overwrite : Existing::Skip;
  } else if (a == "-p" && allows("pipe")) {
    p->toStdout = true;
  } else if (a == "--progress" && allows("progress")) {
    p->progress = ProgressMode::Always;
  } else if ((a == "-q" || a == "--quiet") && allows("progress")) {
    // quiet stays set even if a later --progress turns the mode back to Always.
    p->quiet = true;
    p->progress = ProgressMode::Never;
  } else {
    return false;
  }
  return true;
}

}  // namespace

Parsed ParseArguments(const Arguments& args, const std::string& allowed) {
  Parsed p;
  p.dir.text = ".";
  p.dir.wide = L".";
  bool optionsEnd = false;
  // Stops at the first error, so that is the one reported.
  for (size_t i = 0; i < args.size() && p.error.empty(); ++i) {
    if (optionsEnd || !IsOption(args[i])) {
      // After "--" even "-x" lands here, which lets a name begin with '-'.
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

bool ListOrComplain(const char* command, const Plugin& plugin, const UserPath& archive,
                    std::vector<Entry>* entries) {
  int result = plugin.List(archive, entries);
  if (result == SpiOk) return true;
  Complain(command, ListingFailure(plugin, archive, result));
  return false;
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
  // *handle has been set to null by now, so a refused entry leaves the caller nothing to free.
  if (header.Encrypted()) return "encrypted entries are not supported";
  int result = plugin.Extract(archive, entry.position, progress->Callback(),
                              progress->CallbackData(), handle);
  if (result == SpiOk) return "";
  // The plug-in names the methods it reads; a blank one is any other.
  if (result == SpiCorrupt && MethodText(entry.method) == "-") {
    return "unsupported compression method (result 3)";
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
    Complain(command, pattern + ": no such entry in the archive");
  }
  *selected = std::move(s.entries);
  // *selected has been filled even when this is false, so the caller can still work on the entries
  // that did match. Only s.entries was moved from, so s.unmatched is intact.
  return s.unmatched.empty();
}
