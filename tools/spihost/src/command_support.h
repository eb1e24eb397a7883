// What the commands share: their option parsing, the listing, one entry
// read into memory, and the words for what went wrong with an entry.
#ifndef SPIHOST_COMMAND_SUPPORT_H
#define SPIHOST_COMMAND_SUPPORT_H

#include <string>
#include <vector>

#include "commands.h"
#include "progress.h"
#include "zip_probe.h"

// What to do with a file that is already where an entry would go.
enum class Existing { Report, Overwrite, Skip };

// A command's arguments once its options are taken out.
struct Parsed {
  Arguments positional;
  bool json = false;
  bool backslash = false;
  bool dirGiven = false;
  Argument dir;
  Arguments exclude;
  Existing existing = Existing::Report;
  bool junkPaths = false;
  bool toStdout = false;
  bool viaPlugin = false;
  bool quiet = false;
  ProgressMode progress = ProgressMode::Auto;
  std::string error;  // set when the arguments are not understood
};

// Takes the options that `allowed` names out of args: "json" (--json),
// "names" (--backslash), "dir" (-d), "select" (-x), "existing" (-o, -n),
// "junk" (-j), "pipe" (-p), "progress" (--progress, -q), "via"
// (--via-plugin). Short options may be combined as unzip's users type them:
// "-qo", "-qd DIR", "-dDIR".
Parsed ParseArguments(const Arguments& args, const std::string& allowed);

// Checks the parse and the number of positional arguments; says what is
// wrong when they do not fit.
bool ArgumentsFit(const char* command, const Parsed& p, size_t least, size_t most);

bool HasExports(const char* command, const Plugin& plugin,
                std::initializer_list<const char*> names);

// The argument as a path (one the classic exports can take, unless the W
// exports are used), or a complaint.
bool PathOrComplain(const char* command, const Argument& argument, UserPath* path);

// How a listing went: it failed (and the complaint said why in the user's
// terms); it is whole; it came with a warning that the archive's directory
// does not add up; or the archive is one part of a split set, which was said.
enum class Listed { Failed, Whole, Doubtful, Split };

// The listing. For a plug-in that reads ZIP the host reads the end records
// itself to say more (*facts, when asked for, holds what they say).
Listed ListOrComplain(const char* command, const Plugin& plugin, const UserPath& archive,
                      std::vector<Entry>* entries, ArchiveFacts* facts = nullptr);

// The progress line for a job of these entries.
Progress MakeProgress(ProgressMode mode, const std::vector<Entry>& entries);

// One entry read into memory through GetFile: an empty result and *handle
// set (the caller owns it), or the problem in words and *handle null.
// Encrypted entries are refused before the plug-in is asked.
std::string ReadEntry(const Plugin& plugin, const UserPath& archive, const LocalHeader& header,
                      const Entry& entry, Progress* progress, HLOCAL* handle);

// What is wrong with a read block, or "" when size and CRC-32 match the
// listing.
std::string BlockMismatch(const Entry& entry, const PluginBlock& block);

// An entry's name as extract and test show it: '/' between the parts, as
// ZIP writes them and users type them.
std::string ShownName(const Entry& entry);

void PrintLine(const std::string& line);

// The plug-in's name as messages give it: its file name without the suffix.
std::string PluginName(const Plugin& plugin);

// Whether every pattern (after ARCHIVE, and of -x) can be matched against
// the names (any can, against UTF-16 ones); a complaint for each that cannot.
bool PatternsFit(const char* command, const Parsed& p);

// The entries that the patterns after ARCHIVE and the -x patterns select;
// each pattern that selects nothing is reported. False when one did not.
bool SelectOrComplain(const char* command, const std::vector<Entry>& entries,
                      const Parsed& p, std::vector<Entry>* selected);

int RunExtract(const Plugin& plugin, const Arguments& args);

#endif
