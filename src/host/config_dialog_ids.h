// The identifiers of the About box and the settings dialog, their controls
// and their strings: shared by the resource script, the dialogs' code and
// the tests that read the dialogs back. Each dialog and string is there once
// per language, at the English identifier plus the language's offset.
#ifndef TOLVA_HOST_CONFIG_DIALOG_IDS_H
#define TOLVA_HOST_CONFIG_DIALOG_IDS_H

#define TOLVA_LANGUAGE_ENGLISH 0
#define TOLVA_LANGUAGE_JAPANESE 1

// Dialogs: the English one, then the Japanese one.
#define IDD_ABOUT 100
#define IDD_ABOUT_JAPANESE 101
#define IDD_SETTINGS 110
#define IDD_SETTINGS_JAPANESE 111

// The About box's controls.
#define IDC_ABOUT_NAME 1001
#define IDC_ABOUT_LICENCE 1002
#define IDC_ABOUT_LIBRARIES 1003
// The settings dialog's controls.
#define IDC_NAMES 1010
#define IDC_HIDE_MAC_FORKS 1011
#define IDC_MESSAGE 1012

// Strings, 100 apart from language to language.
#define IDS_LANGUAGE_STEP 100
#define IDS_NAMES_AUTO 200
#define IDS_NAMES_ANSI 201
#define IDS_NAMES_OEM 202
#define IDS_NAMES_UTF8 203
#define IDS_CP_932 210
#define IDS_CP_936 211
#define IDS_CP_949 212
#define IDS_CP_950 213
#define IDS_CP_1250 214
#define IDS_CP_1251 215
#define IDS_CP_1252 216
#define IDS_CP_437 217
#define IDS_CP_866 218
#define IDS_BAD_CODE_PAGE 230
#define IDS_NOT_SAVED 231

#endif
