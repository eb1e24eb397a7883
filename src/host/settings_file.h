// Where the settings live, and the settings in force. tolva.ini is read from
// the plug-in's own folder when one is there, else from %APPDATA%\tolva; a
// missing or damaged file means the defaults. It is written where it was
// read, else beside the plug-in, else (a folder that cannot be written, such
// as a viewer's under Program Files) under %APPDATA%. Nothing else is read or
// written: no registry, no other file.
#ifndef TOLVA_HOST_SETTINGS_FILE_H
#define TOLVA_HOST_SETTINGS_FILE_H

#include <windows.h>

#include "host/settings.h"

// The module whose folder is searched first: the plug-in, as it is loaded.
void SetSettingsModule(HMODULE module);

// The settings in force for this call. The file is found and its
// last-write time and size asked for on every call; it is read only when
// they, or the file found, differ from the last reading, so an edit is seen
// from the next call on. Any thread may call it.
Settings CurrentSettings();

// Writes `settings` as described above. False when no place could be
// written.
bool SaveSettings(const Settings& settings);

#endif
