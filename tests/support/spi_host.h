// What a test needs from the world it runs in. The behaviour tests in
// tests/behaviour are written once against this and run in both suites: the
// native one (exports linked in, files served by the kernel32 stand-in:
// tests/native/native_host.cpp) and the Wine one (the real tolva.spi loaded
// by name, files on disk: tests/wine/plugin_host.cpp). Listing and
// extracting as a host sees it is written once over this, in spi_checks.h.
#ifndef TOLVA_TESTS_SPI_HOST_H
#define TOLVA_TESTS_SPI_HOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/spi_api.h"

struct SpiExports {
  GetPluginInfoFn GetPluginInfo;
  IsSupportedFn IsSupported;
  GetArchiveInfoFn GetArchiveInfo;
  GetFileInfoFn GetFileInfo;
  GetFileFn GetFile;
  GetPluginInfoWFn GetPluginInfoW;
  IsSupportedWFn IsSupportedW;
  GetArchiveInfoWFn GetArchiveInfoW;
  GetFileInfoWFn GetFileInfoW;
  GetFileWFn GetFileW;
};

// UTF-16 strings as the W exports take them (WCHAR is wchar_t on Windows,
// char16_t over the stand-in), written in tests as u"..." literals.
using WString = std::basic_string<WCHAR>;
inline WString W(const std::u16string& s) { return WString(s.begin(), s.end()); }

// The exports under test.
const SpiExports& Spi();

// The type of lData, the host's value that GetFile hands to the progress
// callback, as spi_api.h declares it (pointer-sized where the interface says
// so). Tests name it through this, so their callbacks follow the header.
template <class R, class A, class B, class D>
D CallbackDataOf(R(SPI_API*)(A, B, D));
using CallbackData = decltype(CallbackDataOf(ProgressCallback{}));

// The type of `len`, which GetFileInfo and GetFile take as the entry's
// position, as spi_api.h declares it (pointer-sized where the interface says so).
template <class R, class S, class L, class... Rest>
L PositionArgOf(R(SPI_API*)(S, L, Rest...));
using PositionArg = decltype(PositionArgOf(GetFileFn{}));

// Makes `bytes` openable by the exports and returns the name to pass them.
std::string PutArchive(const std::string& name, const std::vector<uint8_t>& bytes);

// The same for an archive named in UTF-16, to be opened by the W exports:
// `folder` (which may hold any character) inside the scratch directory, and
// `name` in it. Returns the UTF-16 path to pass them.
WString PutArchiveW(const std::u16string& folder, const std::u16string& name,
                    const std::vector<uint8_t>& bytes);

// Puts `bytes` in place of the archive PutArchive made at `path`, as a copy
// written beside it with its times and renamed over it: another file, with
// the creation and last-write times of the one it replaces. The stand-in
// keeps the change time too, as a file system whose clock ticks coarsely
// does within one tick; on disk the rename gives the new file its own.
void ReplaceByTwin(const std::string& path, const std::vector<uint8_t>& bytes);

// Gives the archives at `a` and `b` the same creation, last-write and change
// times, as two copies that keep their source's times and are written within
// one tick of the file system's clock. False when all three could not be
// made to agree.
bool GiveSameTimes(const std::string& a, const std::string& b);

// A path, in this world's terms, for a file the test writes itself (the
// large sparse archives) in the run's scratch directory, removed when the
// process ends.
std::string ScratchPath(const std::string& name);

// Folders for GetFile's output to a folder, in the scratch directory, and
// what a test reads back from them. Paths are this world's; names in them
// UTF-8.
std::string MakeFolder(const std::string& name);  // a new empty folder; its path
void RemoveFolder(const std::string& folder);      // with the files in it
// A folder in which no file can be made or moved; "" when this world has none.
std::string UnwritableFolder();
std::string InFolder(const std::string& folder, const std::string& name);
std::vector<std::string> FolderNames(const std::string& folder);  // sorted
bool ReadWhole(const std::string& path, std::vector<uint8_t>* bytes);
void WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes);
struct LocalTime {
  int year, month, day, hour, minute, second;
};
// A file's last-write time, as local time.
bool ModifiedAt(const std::string& path, LocalTime* time);

// Makes the exports see ANSI code page `codePage` for the rest of the test.
// False when this world cannot (the Wine suite runs one code page per
// process); the test should then skip.
bool UseCodePage(unsigned codePage);

// The contents of a movable block, which is then freed.
std::vector<uint8_t> TakeBlock(HLOCAL block);

#endif
