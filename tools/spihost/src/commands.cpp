/*
 * Runs spihost's commands: a table ties each command's name to its help texts and a handler, and
 * the handlers for info, config, check, list and test stand above it. FindCommand returns a row,
 * whose run pointer takes the loaded plug-in and the command's arguments. The five handlers here
 * parse and count their arguments first, then question the plug-in, and turn the outcome into an
 * exit status. Results go to stdout, complaints to stderr. list and test share a path: resolve the
 * archive, fetch the listing, narrow it by the patterns, then print the entries or read them back.
 */
#include "commands.h"

#include <windows.h>

#include <cstdio>

#include "command_support.h"
#include "entry_names.h"
#include "listing_format.h"

// Only reports: the exit status stays the caller's choice, so a command can complain about one
// entry and go on with the next.
void Complain(const char* command, const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "spihost: %s: %s\n", command, message.c_str());
}

namespace {

// ---- info

int RunInfo(const Plugin& plugin, const Arguments& args) {
  Parsed p = ParseArguments(args, "");
  // ArgumentsFit has already said what is wrong, so the handler only returns the status.
  if (!ArgumentsFit("info", p, 0, 0)) return kExitTrouble;
  if (!HasExports("info", plugin, {"GetPluginInfo"})) return kExitTrouble;
  // The index is the infono passed to InfoString, so the order of the labels and the loop's bound
  // of 4 must stay in step.
  static const char* const kLabels[] = {"api", "about", "patterns", "description"};
  std::printf("%-12s %s\n", "plug-in:", plugin.Path().shown.c_str());
  for (int infono = 0; infono < 4; ++infono) {
    // The colon is joined on before padding so that it counts towards the 12 columns;
    // "description:" fills them exactly.
    std::printf("%-12s %s\n", (std::string(kLabels[infono]) + ":").c_str(),
                plugin.InfoString(infono).c_str());
  }
  return kExitOk;
}

// ---- config

int RunConfig(const Plugin& plugin, const Arguments& args) {
  Parsed p = ParseArguments(args, "");
  if (!ArgumentsFit("config", p, 0, 1)) return kExitTrouble;
  // Without an argument the settings dialog (1) is opened.
  int fnc = 1;
  if (!p.positional.empty()) {
    const std::string& which = p.positional[0].text;
    // Comparing whole strings refuses "01" or "1x" too, which leaves exactly one digit for the
    // conversion below.
    if (which != "0" && which != "1") {
      Complain("config", "'" + which + "' is neither 0 (About box) nor 1 (settings)");
      return kExitTrouble;
    }
    fnc = which[0] - '0';
  }
  int result = 0;
  // Two separate outcomes: the return value tells whether the export exists, result holds what the
  // plug-in's dialog function answered. The first failing means exit 2, a nonzero result means
  // exit 1.
  if (!plugin.Configure(GetConsoleWindow(), fnc, &result)) {
    Complain("config", "the plug-in has no ConfigurationDlg export");
    return kExitTrouble;
  }
  if (result == 0) return kExitOk;
  Complain("config", "the dialog did not open (" + ResultMessage(result) + ")");
  return kExitNo;
}

// ---- check

// How viewers hand a file's head to IsSupported: 2 KiB, zero-filled past the
// end of a shorter file.
constexpr DWORD kHeadSize = 2048;

// IsSupported's answers through the open file and through its head.
struct Answers {
  // Kept as the plug-in returned them, not reduced to bool, so that a disagreement can be reported
  // with the real numbers; any nonzero value counts as yes.
  int byHandle = 0;
  int byPointer = 0;
};

// Fills both answers and returns true, or complains and returns false when the file cannot be
// opened or its head cannot be read. On false the answers must not be used, since byHandle may be
// set already.
bool AskBothWays(const Plugin& plugin, const UserPath& file, Answers* answers) {
  // Asked before CreateFileW, so that no other call comes between a failed open and LastErrorText.
  std::string why = OpenFailure(file.wide);
  HANDLE h = CreateFileW(file.wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!why.empty() || h == INVALID_HANDLE_VALUE) {
    // OpenFailure can object to a file that CreateFileW opened all the same, so the handle has to
    // be closed on this path too.
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    Complain("check", "cannot open " + file.shown + " (" + (why.empty() ? LastErrorText() : why) +
                          ")");
    return false;
  }
  answers->byHandle = plugin.Supports(file, h);
  // The plug-in tells a pointer from a handle by its upper 16 bits; memory
  // from VirtualAlloc always lies above the first 64 KiB.
  auto* head = static_cast<char*>(
      VirtualAlloc(nullptr, kHeadSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  // Fresh pages from VirtualAlloc are zeroed, so the count needs no further use: a 100-byte file
  // leaves bytes 100 to 2047 at zero. An empty file also passes, as ReadFile succeeds with 0
  // bytes.
  DWORD got = 0;
  // The plug-in may have moved the file pointer while it answered through the handle, so it is set
  // back to the start. SetFilePointer returns the new position, hence the test against 0.
  bool read = head != nullptr && SetFilePointer(h, 0, nullptr, FILE_BEGIN) == 0 &&
              ReadFile(h, head, kHeadSize, &got, nullptr);
  // Must come before CloseHandle and VirtualFree, which could replace the last error.
  if (!read) Complain("check", "cannot read " + file.shown + " (" + LastErrorText() + ")");
  CloseHandle(h);
  if (read) {
    answers->byPointer = plugin.Supports(file, head);
  }
  // The memory has to outlive the second Supports call. MEM_RELEASE requires a size of 0 and frees
  // the whole reservation.
  if (head != nullptr) VirtualFree(head, 0, MEM_RELEASE);
  return read;
}

int RunCheck(const Plugin& plugin, const Arguments& args) {
  Parsed p = ParseArguments(args, "");
  if (!ArgumentsFit("check", p, 1, 1)) return kExitTrouble;
  if (!HasExports("check", plugin, {"IsSupported"})) return kExitTrouble;
  UserPath file;
  Answers a;
  // The order matters: AskBothWays needs the path that PathOrComplain fills in. Either one
  // complains for itself when it fails.
  if (!PathOrComplain("check", p.positional[0], &file) || !AskBothWays(plugin, file, &a)) {
    return kExitTrouble;
  }
  bool supported = a.byHandle != 0 && a.byPointer != 0;
  std::printf("%s\n", supported ? "supported" : "not supported");
  // Compared as yes or no, so answers of 1 and 2 agree. With 1 and 0 the command prints "not
  // supported", adds this complaint and exits with 1.
  if ((a.byHandle != 0) != (a.byPointer != 0)) {
    Complain("check", "the plug-in answers " + std::to_string(a.byHandle) +
                          " through a file handle but " + std::to_string(a.byPointer) +
                          " through the file's first bytes");
  }
  return supported ? kExitOk : kExitNo;
}

// ---- list

void PrintTable(const UserPath& archive, const std::vector<Entry>& entries, bool backslash) {
  PrintLine(ListHeader());
  PrintLine(ListRule());
  // Totals cover only the entries passed in, so with patterns they are those of the selection, not
  // of the whole archive.
  uint64_t compsize = 0, filesize = 0;
  ZipProbe probe(archive.wide);
  for (const Entry& e : entries) {
    // A method the plug-in leaves unnamed is shown by its number ("m97").
    LocalHeader header;
    // The local header is looked up only for a method without a name; other rows cost no extra
    // read of the archive.
    if (MethodText(e.method) == "-") header = probe.HeaderAt(e.position);
    PrintLine(ListLine(e, backslash, header.found ? "m" + std::to_string(header.method) : "-"));
    compsize += e.compsize;
    filesize += e.filesize;
  }
  PrintLine(ListRule());
  PrintLine(ListTotal(compsize, filesize, entries.size()));
}

int RunList(const Plugin& plugin, const Arguments& args) {
  Parsed p = ParseArguments(args, "json select names");
  // The largest size_t stands for no upper limit: ARCHIVE is required, and any number of patterns
  // may follow.
  if (!ArgumentsFit("list", p, 1, static_cast<size_t>(-1))) return kExitTrouble;
  if (!HasExports("list", plugin, {"GetArchiveInfo"})) return kExitTrouble;
  UserPath archive;
  // Patterns are checked before the plug-in is asked for the listing, so an unusable one ends the
  // command with nothing printed to stdout.
  if (!PathOrComplain("list", p.positional[0], &archive) || !PatternsFit("list", p)) {
    return kExitTrouble;
  }
  std::vector<Entry> entries, selected;
  ArchiveFacts facts;
  Listed listed = ListOrComplain("list", plugin, archive, &entries, &facts);
  // Only a failed listing ends here. Doubtful and Split ones are still printed as far as they go,
  // and the last line of the function turns them into exit 1.
  if (listed == Listed::Failed) return kExitTrouble;
  // A pattern that selects nothing does not stop the listing of what the others selected; it only
  // changes the exit status.
  bool allFound = SelectOrComplain("list", entries, p, &selected);
  // JSON output leaves out the archive comment, header and totals, so that every line on stdout is
  // one object.
  if (p.json) {
    for (const Entry& e : selected) PrintLine(JsonLine(e, p.backslash));
  } else {
    // The comment first, as unzip shows it, then a blank line.
    std::string comment = CommentText(facts.comment);
    if (!comment.empty()) PrintLine(comment + "\n");
    PrintTable(archive, selected, p.backslash);
  }
  return allFound && listed == Listed::Whole ? kExitOk : kExitNo;
}

// ---- test

// The problem with one entry, or "" when it reads back whole.
std::string TestEntry(const Plugin& plugin, const UserPath& archive, const ZipProbe& probe,
                      const Entry& entry, Progress* progress) {
  // BeginEntry and EndEntry enclose the read alone; EndEntry comes before the problem is looked
  // at, so a failed entry is closed off as well.
  progress->BeginEntry(entry);
  HLOCAL handle = nullptr;
  std::string problem =
      ReadEntry(plugin, archive, probe.HeaderAt(entry.position), entry, progress, &handle);
  progress->EndEntry();
  // With a problem ReadEntry leaves the handle null, so there is no block to look after on this
  // path.
  if (!problem.empty()) return problem;
  // From here the handle belongs to this function; wrapping it gives BlockMismatch the bytes to
  // compare with the listing's size and CRC-32.
  PluginBlock block(handle);
  return BlockMismatch(entry, block);
}

int RunTest(const Plugin& plugin, const Arguments& args) {
  Parsed p = ParseArguments(args, "select progress");
  if (!ArgumentsFit("test", p, 1, static_cast<size_t>(-1))) return kExitTrouble;
  if (!HasExports("test", plugin, {"GetArchiveInfo", "GetFile"})) return kExitTrouble;
  UserPath archive;
  if (!PathOrComplain("test", p.positional[0], &archive) || !PatternsFit("test", p)) {
    return kExitTrouble;
  }
  std::vector<Entry> entries, selected;
  Listed listed = ListOrComplain("test", plugin, archive, &entries);
  // Stricter than list: one part of a split set is not tested at all and gives exit 2, while a
  // Doubtful listing is tested but cannot end in exit 0.
  if (listed == Listed::Failed || listed == Listed::Split) return kExitTrouble;
  bool allFound = SelectOrComplain("test", entries, p, &selected);
  // One probe serves all entries; TestEntry uses it to look up the local header at each entry's
  // position.
  ZipProbe probe(archive.wide);
  Progress progress = MakeProgress(p.progress, selected);
  size_t failed = 0;
  for (const Entry& entry : selected) {
    std::string problem = TestEntry(plugin, archive, probe, entry, &progress);
    // The progress line is removed before anything is printed, or the OK line or complaint would
    // land on top of it.
    progress.Clear();
    if (problem.empty()) {
      if (!p.quiet) PrintLine("    testing: " + ShownName(entry) + "  OK");
      continue;
    }
    Complain("test", ShownName(entry) + ": " + problem);
    // A failure does not end the loop, so one run reports every bad entry in the selection.
    ++failed;
  }
  progress.Clear();
  // Quiet drops the summary but not the complaints above, which go to stderr regardless.
  if (!p.quiet) {
    std::printf("%zu %s tested, %zu failed\n", selected.size(),
                selected.size() == 1 ? "entry" : "entries", failed);
  }
  // All three must hold: two good entries out of two still give exit 1 when another pattern
  // matched nothing or the listing was Doubtful.
  return failed == 0 && allFound && listed == Listed::Whole ? kExitOk : kExitNo;
}

}  // namespace

// The extern declaration in commands.h gives this const array external linkage; without it other
// source files could not link to it. Each row follows the field order of Command, and a new row
// must go before the null one, where FindCommand stops.
const Command kCommands[] = {
    {"info", "", "the plug-in's four information strings",
     "Shows the strings GetPluginInfo gives for infono 0 to 3: the API version, the\n"
     "plug-in's name and version, its file name patterns and their description.\n",
     RunInfo},
    {"config", "[0|1]", "open the plug-in's About box (0) or its settings (1)",
     "Calls ConfigurationDlg as a viewer's button does: 0 opens the About box, 1\n"
     "(the default) the settings dialog, owned by the console window. Returns when\n"
     "the dialog is closed.\n",
     RunConfig},
    {"check", "FILE", "whether the plug-in supports FILE",
     "Asks IsSupported twice, as viewers do: once with an open handle of FILE, once\n"
     "with a pointer to its first 2 KiB. Prints \"supported\" (exit 0) when both say\n"
     "so, else \"not supported\" (exit 1). A viewer that asks first shows only what\n"
     "the plug-in supports.\n",
     RunCheck},
    {"list", "ARCHIVE [PATTERN...] [-x PATTERN] [--backslash] [--json]",
     "the entries as the plug-in lists them",
     "One line per entry of GetArchiveInfo's list, or of those the patterns select\n"
     "(as for extract): method, compressed and uncompressed size, date and time\n"
     "(the DOS time as stored; '-' when it names no valid moment), CRC-32,\n"
     "position of the local header, and the name, '/' between its parts; then a\n"
     "total line. The archive comment, if there is one, comes first. Names from\n"
     "the W exports (GetArchiveInfoW, used when the plug-in has them) are printed\n"
     "in UTF-8; with --ansi, or from a plug-in without them, they are the bytes\n"
     "of the ANSI code page, unconverted.\n"
     "\n"
     "  -x PATTERN    leave out what PATTERN selects (may be repeated)\n"
     "  --backslash   the names as the record holds them, '\\' between the parts\n"
     "  --json        JSON Lines: one JSON object per line, one line per entry,\n"
     "                with every field of the record: method, position, compsize,\n"
     "                filesize, timestamp, path, filename, crc. Names from the W\n"
     "                exports are their Unicode characters. With --ansi (or\n"
     "                without W exports) strings hold the bytes read as Latin-1\n"
     "                (a byte 0x80-0xFF is \\u0080-\\u00ff), so encoding them as\n"
     "                Latin-1 gives the bytes back.\n",
     RunList},
    {"extract",
     "ARCHIVE [PATTERN...] [-x PATTERN] [-d DIR] [-o|-n] [-j] [-p] [-q] [--via-plugin]",
     "write the entries, or the selected ones, into DIR",
     "Extracts every entry, or those a PATTERN selects, with GetFile into memory and\n"
     "writes them under DIR, each with the modification time of its record. A\n"
     "PATTERN is matched against the whole name, '/' and '\\' alike: '*' is any run\n"
     "of characters, '?' one character, [...] one of a set; a directory's name\n"
     "selects everything below it. Nothing is written outside DIR: names that are\n"
     "absolute, hold a drive letter or ':', a '..' part or a device name are\n"
     "refused, each with a message, and the rest is extracted. An entry whose size\n"
     "or CRC-32 does not match the listing is written and reported. One line per\n"
     "entry written, then a summary. An entry named \"./\" is DIR itself: nothing\n"
     "to do. Exit 1 when any entry failed, was refused, was left in place without\n"
     "-n or was not found. Short options combine: -qo, -qd DIR.\n"
     "\n"
     "  -d DIR, --dir=DIR   where to write (default: the current directory); DIR\n"
     "                      is made when missing, but its parent must exist\n"
     "  -x PATTERN          leave out what PATTERN selects (may be repeated)\n"
     "  -o                  overwrite existing files\n"
     "  -n                  never overwrite: leave existing files in place without\n"
     "                      a word (without -o or -n each one is reported and left\n"
     "                      in place, exit 1; -o with -n is refused)\n"
     "  -j                  junk paths: every file straight into DIR, no\n"
     "                      directories made\n"
     "  -p                  write the entries' bytes to standard output, nothing\n"
     "                      else; no file is written\n"
     "  --via-plugin        let the plug-in write each file into its folder (GetFile's\n"
     "                      output to a folder), then read it back to check it\n"
     "  -q, --quiet         no line per entry and no progress line\n"
     "  --progress          show the progress line even when not on a console\n"
     "                      (it is shown on a console for big jobs)\n",
     RunExtract},
    {"test", "ARCHIVE [PATTERN...] [-x PATTERN] [-q]",
     "extract entries in memory and check size and CRC-32",
     "Extracts each entry, or those the patterns select (as for extract), with\n"
     "GetFile into memory and compares its size and the CRC-32 of its bytes with\n"
     "the listing. A line \"testing: NAME  OK\" per entry that passes, one message\n"
     "per failing entry on stderr, as extract gives them, then \"N entries tested,\n"
     "K failed\"; exit 0 only when all pass.\n"
     "\n"
     "  -x PATTERN         leave out what PATTERN selects (may be repeated)\n"
     "  -q, --quiet        no OK lines, no summary and no progress line: only the\n"
     "                     failures, and the exit status\n"
     "  --progress         as for extract\n",
     RunTest},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Matches the whole name, case included, so "List" is not found. The result points into the static
// table and must not be freed; it is null for an unknown name.
const Command* FindCommand(const std::string& name) {
  for (const Command* c = kCommands; c->name != nullptr; ++c) {
    if (name == c->name) return c;
  }
  return nullptr;
}
