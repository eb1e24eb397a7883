// The commands of spihost. Each gets the loaded plug-in and the command's own
// arguments (global options already taken out) and returns the exit status.
#ifndef SPIHOST_COMMANDS_H
#define SPIHOST_COMMANDS_H

#include <string>

#include "plugin.h"
#include "user_paths.h"

// Exit statuses: the command did what was asked; the answer is "no" (not
// supported, an entry failed, was refused or was left alone); the command
// could not run (bad usage, the plug-in or the archive unusable).
constexpr int kExitOk = 0;
constexpr int kExitNo = 1;
constexpr int kExitTrouble = 2;

struct Command {
  const char* name;
  const char* usage;    // the arguments after the command's name
  const char* summary;  // one line, for the global help
  const char* help;     // the rest of the command's help
  int (*run)(const Plugin& plugin, const Arguments& args);
};

// All commands, in the order the help lists them; ends with a null name.
extern const Command kCommands[];
const Command* FindCommand(const std::string& name);

// "spihost: COMMAND: message" on stderr, after what stdout holds so far, so
// that the two streams keep their order on one terminal.
void Complain(const char* command, const std::string& message);

#endif
