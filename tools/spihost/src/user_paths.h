// The command line as spihost receives it, and the paths on it as the user
// typed them. Under Wine the user is on Linux: a path that begins with '/'
// is a Linux path and goes through Wine's own mapping to a Windows path; a
// relative one is taken against the current directory, which Wine maps too.
// Messages show the path as typed; the system calls get the Windows path in
// UTF-16, and so do the plug-in's W exports; the classic exports get it in
// the ANSI code page, the only kind they take.
#ifndef SPIHOST_USER_PATHS_H
#define SPIHOST_USER_PATHS_H

#include <windows.h>

#include <string>
#include <vector>

// One command-line argument: the ANSI code page text the plug-in would see,
// and the UTF-16 original, which may hold characters the code page lacks.
struct Argument {
  std::string text;
  std::wstring wide;
  bool exact = true;  // whether `text` holds every character of `wide`
};
using Arguments = std::vector<Argument>;

// The process's arguments after the program name, from its UTF-16 command
// line.
Arguments CommandLineArguments(int argc, wchar_t** argv);

// A path from the command line: as typed (for messages; UTF-8 under Wine,
// so that a Linux terminal shows it), as the system calls and the W exports
// take it, and as the classic exports do (empty when the ANSI code page
// cannot express it).
struct UserPath {
  std::string shown;
  std::wstring wide;
  std::string system;
};

// Whether this run drives the plug-in's W exports. It is chosen once, when
// the plug-in is loaded, and decides the kind of every name and path after:
// UTF-16 from the W exports (kept as UTF-8 in the host), bytes of the ANSI
// code page from the classic ones.
void UseUnicode(bool unicode);
bool UsingUnicode();

// Whether this process runs under Wine (Wine's kernel32 maps Linux paths).
bool RunningUnderWine();

// The argument as a path. False, with *error naming the path and saying
// why, when it cannot be used: empty, not mappable to a Windows path, or,
// when `ansi` asks for the classic exports' form, holding characters the
// ANSI code page cannot express.
bool ResolvePath(const Argument& argument, UserPath* path, std::string* error, bool ansi);

// Why a pattern or name cannot be matched against the records' names ("" when
// it can): in the ANSI code page, a character it lacks would arrive as '?', a
// wildcard. UTF-16 names take any pattern.
std::string InexpressibleText(const Argument& argument);

// UTF-16 as UTF-8, and back. A lone surrogate, which a Windows name may hold,
// gets the three bytes UTF-8 would give its number, so that every name
// survives the round trip (and a JSON writer can tell it from a character).
std::string Utf8FromWide(const wchar_t* wide, size_t size);
std::wstring WideFromUtf8(const std::string& text);

// The separator messages use between a shown path and an entry name: '/'
// for a Linux user, '\' on Windows.
char ShownSeparator();

// What the system said about the last failed call, in words, with the
// code: "no such file or directory, Windows error 2".
std::string LastErrorText();

// Why a file cannot be opened for reading, in words ("no such file or
// directory, Windows error 2", "it is a directory"), or "" when it can.
std::string OpenFailure(const std::wstring& path);

#endif
