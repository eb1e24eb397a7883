// spihost: loads a 00AM archive plug-in and drives it from the command line
// as a picture viewer would: list, check, extract, test.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "commands.h"
#include "plugin.h"

namespace {

// Paths baked in by the build are Unix paths of the build machine; under
// Wine its root is drive Z:.
std::string BuildTreePath(const char* unixPath) {
  std::string w = std::string("Z:") + unixPath;
  for (char& c : w) {
    if (c == '/') c = '\\';
  }
  return w;
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// tolva.spi beside spihost.exe, else the one built with it.
std::string DefaultPlugin() {
  char exe[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
  std::string dir(exe, n);
  dir.erase(dir.find_last_of("\\/") + 1);
  if (FileExists(dir + "tolva.spi")) return dir + "tolva.spi";
  return BuildTreePath(SPIHOST_BUILT_PLUGIN);
}

void PrintGlobalHelp() {
  std::printf(
      "usage: spihost [--plugin PATH] COMMAND [ARGUMENTS]\n"
      "\n"
      "Loads a 00AM archive plug-in (LoadLibrary, exports by name) and drives it as\n"
      "a picture viewer does.\n"
      "\n"
      "commands:\n");
  for (const Command* c = kCommands; c->name != nullptr; ++c) {
    std::string line = std::string(c->name) + " " + c->usage;
    std::printf("  %-34s %s\n", line.c_str(), c->summary);
  }
  std::printf(
      "\n"
      "options (before or after the command):\n"
      "  --plugin PATH   the plug-in to load (default: tolva.spi beside spihost.exe,\n"
      "                  else the one built with it)\n"
      "  --help, -h      this text; 'spihost COMMAND --help' describes one command\n"
      "\n"
      "exit status: 0 done; 1 the answer is no (not supported, an entry failed or was\n"
      "refused); 2 the command could not run (usage, plug-in or archive unusable).\n"
      "Plug-in results are named in messages: -1 not implemented for this\n"
      "input/output, 1 aborted by the progress callback, 3 archive is corrupt,\n"
      "4 out of memory, 6 cannot open the archive file.\n");
}

void PrintCommandHelp(const Command& c) {
  std::printf("usage: spihost [--plugin PATH] %s %s\n\n%s", c.name, c.usage, c.help);
}

// The global options, taken out of the arguments wherever they stand
// (before a "--", after which everything is an argument).
struct GlobalOptions {
  std::string plugin;
  bool help = false;
  Arguments rest;
  std::string error;
};

GlobalOptions TakeGlobalOptions(int argc, char** argv) {
  GlobalOptions g;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (optionsEnd) {
      g.rest.push_back(a);
    } else if (a == "--") {
      optionsEnd = true;
      g.rest.push_back(a);
    } else if (a == "--help" || a == "-h") {
      g.help = true;
    } else if (a == "--plugin") {
      if (i + 1 == argc) g.error = "--plugin needs a path";
      else g.plugin = argv[++i];
    } else if (a.compare(0, 9, "--plugin=") == 0) {
      g.plugin = a.substr(9);
    } else {
      g.rest.push_back(a);
    }
  }
  return g;
}

}  // namespace

int main(int argc, char** argv) {
  // Bytes out as they are: names are ANSI code page text, and lines end in
  // "\n" for the Linux reader of Wine's output, as they do on a console.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The runtime leaves a character device (a terminal, /dev/null under Wine)
  // unbuffered, one write per byte: a listing of 65,535 entries then takes
  // seconds. Buffer it; messages on stderr stay immediate.
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  g_sampleArchive = BuildTreePath(SPIHOST_SAMPLE_ARCHIVE);

  GlobalOptions g = TakeGlobalOptions(argc, argv);
  if (!g.error.empty()) {
    std::fprintf(stderr, "spihost: %s (see spihost --help)\n", g.error.c_str());
    return kExitTrouble;
  }
  if (g.rest.empty() || g.rest[0] == "help") {
    const Command* c = g.rest.size() > 1 ? FindCommand(g.rest[1]) : nullptr;
    if (c != nullptr) PrintCommandHelp(*c);
    else PrintGlobalHelp();
    return g.help || !g.rest.empty() ? kExitOk : kExitTrouble;
  }
  const Command* command = FindCommand(g.rest[0]);
  if (command == nullptr) {
    std::fprintf(stderr, "spihost: unknown command '%s' (see spihost --help)\n",
                 g.rest[0].c_str());
    return kExitTrouble;
  }
  if (g.help) {
    PrintCommandHelp(*command);
    return kExitOk;
  }

  Plugin plugin;
  std::string error;
  if (!plugin.Load(g.plugin.empty() ? DefaultPlugin() : g.plugin, &error)) {
    std::fprintf(stderr, "spihost: %s\n", error.c_str());
    return kExitTrouble;
  }
  int status = command->run(plugin, Arguments(g.rest.begin() + 1, g.rest.end()));
  std::fflush(stdout);
  return status;
}
