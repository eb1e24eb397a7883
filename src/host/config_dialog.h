// The About box and the settings dialog that ConfigurationDlg shows: modal,
// owned by the host's window, in the system's UI language where the plug-in
// has its strings (English otherwise).
#ifndef TOLVA_HOST_CONFIG_DIALOG_H
#define TOLVA_HOST_CONFIG_DIALOG_H

#include <windows.h>

// Each returns when the user closes the dialog: true then, false when the
// dialog could not be shown at all. `module` holds the dialogs' resources.
bool ShowAboutDialog(HMODULE module, HWND parent);
// OK writes the settings (settings_file.h) and closes; a code page the system
// lacks, or settings that cannot be written, are said in the dialog, which
// stays open. Cancel closes and writes nothing.
bool ShowSettingsDialog(HMODULE module, HWND parent);

#endif
