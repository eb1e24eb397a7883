// spihost: loads a 00AM archive plug-in and drives it from the command line
// as a picture viewer would: list, check, extract, test.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "commands.h"
#include "plugin.h"
#include "user_paths.h"

namespace {

// The plug-in of this spihost's width: a 64-bit program loads 64-bit DLLs
// only, which viewers know by this suffix.
constexpr bool kWide = sizeof(void*) == 8;
const wchar_t* const kOwnPlugin = kWide ? L"tolva.sph" : L"tolva.spi";

// The plug-in beside spihost.exe: a released spihost and its plug-in travel
// together, and the build puts a copy beside the one it makes. Nothing of
// the build machine is baked in.
bool DefaultPlugin(UserPath* plugin, std::string* error) {
  wchar_t exe[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path(exe, n < MAX_PATH ? n : 0);
  path.erase(path.find_last_of(L"\\/") + 1);
  path += kOwnPlugin;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    *error = "no plug-in: there is no " + Utf8FromWide(path.data(), path.size()) +
             " beside spihost; --plugin PATH names one";
    return false;
  }
  Argument beside;
  beside.wide = path;
  return ResolvePath(beside, plugin, error, false);
}

const char kGlobalUsage[] = "usage: spihost [--plugin PATH] [--codepage CP] [--ansi] [--memory]";

void PrintGlobalHelp() {
  std::printf(
      "%s COMMAND [ARGUMENTS]\n"
      "\n"
      "Loads a 00AM archive plug-in (LoadLibrary, exports by name) and drives it as\n"
      "a picture viewer does.\n"
      "\n"
      "commands:\n",
      kGlobalUsage);
  for (const Command* c = kCommands; c->name != nullptr; ++c) {
    std::printf("  %-8s %s\n", c->name, c->summary);
  }
  std::printf(
      "\n"
      "options (anywhere on the line, before a \"--\"):\n"
      "  --plugin PATH   the plug-in to load (default: %s beside spihost)\n"
      "  --ansi          drive the classic exports even when the plug-in has the W\n"
      "                  ones (GetArchiveInfoW...): paths and names in the ANSI code\n"
      "                  page, as in older viewers. Without it a plug-in that has\n"
      "                  all five W exports is driven through them: any path works,\n"
      "                  names are shown in UTF-8 and extracted with every character\n"
      "                  (a plug-in without them is driven through the classic ones)\n"
      "  --memory        read each archive into memory and hand the plug-in its\n"
      "                  image, as a viewer holding an archive inside another does\n"
      "  --codepage CP   the ANSI code page to run in: scripts/spihost picks the Wine\n"
      "                  prefix of CP (1252 or 932); spihost itself refuses to run\n"
      "                  when the system's code page is another\n"
      "  --version       spihost's version and the plug-in's name (string 1)\n"
      "  --help, -h      this text; 'spihost COMMAND --help' describes one command\n"
      "\n"
      "exit status: 0 done; 1 the answer is no (not supported, an entry failed, was\n"
      "refused or was left in place, the archive's directory does not add up); 2 the\n"
      "command could not run (usage, plug-in or archive unusable, a part of a split\n"
      "archive). Plug-in results are named in messages: -1 not\n"
      "implemented for this input/output, 1 aborted by the progress callback,\n"
      "3 archive is corrupt, 4 out of memory, 6 cannot open the archive file.\n",
      kWide ? "tolva.sph" : "tolva.spi");
}

void PrintCommandHelp(const Command& c) {
  std::printf("%s %s%s%s\n\n%s\n%s\n", kGlobalUsage, c.name, *c.usage ? " " : "", c.usage,
              c.help,
              "--plugin PATH, --codepage CP, --ansi and --memory may stand anywhere "
              "(see spihost --help).");
}

// The global options, taken out of the arguments wherever they stand
// (before a "--", after which everything is an argument).
struct GlobalOptions {
  bool pluginGiven = false;
  Argument plugin;
  std::string codepage;
  bool help = false;
  bool version = false;
  bool ansi = false;
  bool memory = false;
  Arguments rest;
  std::string error;
};

// Takes the value of option args[*i] ("--name VALUE" or "--name=VALUE").
bool TakeValue(const Arguments& args, size_t* i, const std::string& name, Argument* value,
               std::string* error) {
  const Argument& a = args[*i];
  if (a.text == name) {
    if (*i + 1 == args.size()) *error = name + " needs a value";
    else *value = args[++*i];
    return true;
  }
  if (a.text.compare(0, name.size() + 1, name + "=") != 0) return false;
  value->text = a.text.substr(name.size() + 1);
  value->wide = a.wide.substr(name.size() + 1);
  return true;
}

GlobalOptions TakeGlobalOptions(const Arguments& args) {
  GlobalOptions g;
  bool optionsEnd = false;
  Argument codepage;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i].text;
    if (optionsEnd) {
      g.rest.push_back(args[i]);
    } else if (a == "--") {
      optionsEnd = true;
      g.rest.push_back(args[i]);
    } else if (a == "--help" || a == "-h") {
      g.help = true;
    } else if (a == "--version") {
      g.version = true;
    } else if (a == "--ansi") {
      g.ansi = true;
    } else if (a == "--memory") {
      g.memory = true;
    } else if (TakeValue(args, &i, "--plugin", &g.plugin, &g.error)) {
      g.pluginGiven = true;
    } else if (!TakeValue(args, &i, "--codepage", &codepage, &g.error)) {
      g.rest.push_back(args[i]);
    }
  }
  g.codepage = codepage.text;
  return g;
}

// --codepage CP asks for a code page the process cannot switch to: it is
// the system's (under Wine, the prefix's), so it can only be checked.
bool CodePageFits(const std::string& codepage) {
  if (codepage.empty() || codepage == std::to_string(GetACP())) return true;
  std::fprintf(stderr,
               "spihost: --codepage %s: the ANSI code page here is %u%s\n", codepage.c_str(),
               GetACP(),
               RunningUnderWine() ? " (scripts/spihost --codepage picks the prefix of one)" : "");
  return false;
}

void PrintPluginName(const Plugin& plugin) {
  std::printf("plug-in %s: %s\n", plugin.Path().shown.c_str(), plugin.InfoString(1).c_str());
}

// Help, or the command that the arguments name (null after a complaint).
const Command* ChosenCommand(const GlobalOptions& g, int* status) {
  if (g.rest.empty() || g.rest[0].text == "help") {
    const Command* c = g.rest.size() > 1 ? FindCommand(g.rest[1].text) : nullptr;
    if (c != nullptr) PrintCommandHelp(*c);
    else PrintGlobalHelp();
    *status = g.help || !g.rest.empty() ? kExitOk : kExitTrouble;
    return nullptr;
  }
  const Command* command = FindCommand(g.rest[0].text);
  if (command == nullptr) {
    std::fprintf(stderr, "spihost: unknown command '%s' (see spihost --help)\n",
                 g.rest[0].text.c_str());
    *status = kExitTrouble;
  } else if (g.help) {
    PrintCommandHelp(*command);
    *status = kExitOk;
    return nullptr;
  }
  return command;
}

bool LoadPlugin(const GlobalOptions& g, Plugin* plugin) {
  UserPath path;
  std::string error;
  if (!g.pluginGiven) {
    if (!DefaultPlugin(&path, &error)) {
      std::fprintf(stderr, "spihost: %s\n", error.c_str());
      return false;
    }
  } else if (!ResolvePath(g.plugin, &path, &error, false)) {
    std::fprintf(stderr, "spihost: --plugin: %s\n", error.c_str());
    return false;
  }
  if (plugin->Load(path, g.ansi, &error)) {
    UseUnicode(plugin->Unicode());
    plugin->UseMemory(g.memory);
    return true;
  }
  std::fprintf(stderr, "spihost: %s\n", error.c_str());
  return false;
}

int Run(const Arguments& args) {
  GlobalOptions g = TakeGlobalOptions(args);
  if (!g.error.empty()) {
    std::fprintf(stderr, "spihost: %s (see spihost --help)\n", g.error.c_str());
    return kExitTrouble;
  }
  if (!CodePageFits(g.codepage)) return kExitTrouble;
  int status = kExitTrouble;
  const Command* command = g.version ? nullptr : ChosenCommand(g, &status);
  if (command == nullptr && !g.version) return status;
  // The version first: it stands even when the plug-in does not load.
  if (g.version) std::printf("spihost %s\n", SPIHOST_VERSION);
  Plugin plugin;
  if (!LoadPlugin(g, &plugin)) return kExitTrouble;
  if (g.version) {
    PrintPluginName(plugin);
    return kExitOk;
  }
  return command->run(plugin, Arguments(g.rest.begin() + 1, g.rest.end()));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Bytes out as they are: names are UTF-8 or ANSI code page text, and lines end in
  // "\n" for the Linux reader of Wine's output, as they do on a console.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The runtime leaves a character device (a terminal, /dev/null under Wine)
  // unbuffered, one write per byte: a listing of 65,535 entries then takes
  // seconds. Buffer it; messages on stderr stay immediate.
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  int status = Run(CommandLineArguments(argc, argv));
  std::fflush(stdout);
  return status;
}
