// The Wine test host: loads the plug-in as a viewer does (LoadLibrary, the
// exports looked up by name) and writes test archives to real files.
#ifndef TOLVA_TESTS_PLUGIN_HOST_H
#define TOLVA_TESTS_PLUGIN_HOST_H

#include <windows.h>

#include <string>
#include <vector>

#include "host/spi_api.h"
#include "spi_host.h"

// The ten exports, looked up by name, and the module they are in.
struct Plugin : SpiExports {
  HMODULE module = nullptr;
};

// The plug-in under test, loaded once per process from the path given with
// --plugin (a Unix path is turned into Wine's Z: form).
const Plugin& ThePlugin();
// The ANSI code page the run was started for (--codepage=N), 0 if not given.
unsigned ExpectedCodePage();

// The directories of the real-tool fixture archives (--fixtures=DIR, once
// per directory): the committed ones and those made at test time.
const std::vector<std::string>& FixtureDirs();

// A Windows path for a Unix one ("/a/b" -> "Z:\a\b"); other paths unchanged.
std::string WindowsPath(const std::string& path);

// PutArchive here writes a real file in this process's scratch directory
// (removed at exit) and returns its Windows path.

// The test program started as another process that puts the archives
// `first` and `second` in turn in the place of `target` (each copied beside
// it, given one set of times and renamed over it) until the file `stop`
// exists, releasing the named semaphore `counter` once for each and
// resetting the named event `calling` while it renames, so that the calls
// let go of the file: kReplacerArgument followed by "target|first|second|stop|counter|calling".
constexpr const char* kReplacerArgument = "--replace-archive=";
int ReplaceArchiveUntilStopped(const char* paths);

// Parses --plugin=, --fixtures= and --codepage= out of argv (before GoogleTest sees it).
void ParseHostArguments(int* argc, char** argv);

#endif
