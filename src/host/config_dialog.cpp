/*
 * Runs the about box and the settings dialog, both modal and both picked by the system's UI
 * language. Show puts a DialogState on its stack and passes it to the dialog procedure, which
 * fills the controls from the current settings. On OK the controls are read back into a fresh
 * Settings, which is saved before the dialog closes. The names box is matched by its text, not by
 * its selected index, so picked and typed entries take the same path.
 */
#include "host/config_dialog.h"

#include "build_info.h"
#include "host/config_dialog_ids.h"
#include "host/settings_file.h"

namespace {

// The offset of the system's UI language among the dialogs and strings.
int Language() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? TOLVA_LANGUAGE_JAPANESE
                                                                    : TOLVA_LANGUAGE_ENGLISH;
}

// Lives on the stack of Show, which does not return until the dialog has closed, so the pointer
// kept in the window stays valid for every message that uses it.
struct DialogState {
  HMODULE module;
  int language;
};

// Longest text a combo box item or message takes.
constexpr int kTextRoom = 256;

// A string of the dialog's language into `text`; false when there is none.
bool LoadText(const DialogState& state, UINT id, WCHAR* text) {
  // Each language's strings lie a fixed step apart, so one id serves them all: language n adds n
  // times the step.
  return LoadStringW(state.module, id + IDS_LANGUAGE_STEP * state.language, text, kTextRoom) > 0;
}

bool SameText(const WCHAR* a, const WCHAR* b) { return lstrcmpW(a, b) == 0; }

INT_PTR CALLBACK AboutProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    SetDlgItemTextA(dialog, IDC_ABOUT_NAME, "tolva " TOLVA_FULL_VERSION);
    SetDlgItemTextA(dialog, IDC_ABOUT_LIBRARIES, TOLVA_LINKED_LIBRARIES);
    return TRUE;
  }
  // Esc and the title bar's close button arrive as IDCANCEL too.
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

// The choices the list offers; any other code page can be typed.
struct Choice {
  UnflaggedNames policy;
  // Counts only with the CodePage policy; the other rows hold 0.
  uint16_t codePage;
  UINT text;
};
constexpr Choice kChoices[] = {
    {UnflaggedNames::Automatic, 0, IDS_NAMES_AUTO},
    {UnflaggedNames::Ansi, 0, IDS_NAMES_ANSI},
    {UnflaggedNames::Oem, 0, IDS_NAMES_OEM},
    {UnflaggedNames::Utf8, 0, IDS_NAMES_UTF8},
    {UnflaggedNames::CodePage, 932, IDS_CP_932},
    {UnflaggedNames::CodePage, 936, IDS_CP_936},
    {UnflaggedNames::CodePage, 949, IDS_CP_949},
    {UnflaggedNames::CodePage, 950, IDS_CP_950},
    {UnflaggedNames::CodePage, 1250, IDS_CP_1250},
    {UnflaggedNames::CodePage, 1251, IDS_CP_1251},
    {UnflaggedNames::CodePage, 1252, IDS_CP_1252},
    {UnflaggedNames::CodePage, 437, IDS_CP_437},
    {UnflaggedNames::CodePage, 866, IDS_CP_866},
};

// The code page is compared only under the CodePage policy, so a leftover number beside another
// policy does not prevent a match.
bool SameChoice(const Choice& choice, const NamePolicy& names) {
  return choice.policy == names.unflagged &&
         (names.unflagged != UnflaggedNames::CodePage || choice.codePage == names.codePage);
}

void ShowSettings(HWND dialog, const DialogState& state, const Settings& settings) {
  HWND names = GetDlgItem(dialog, IDC_NAMES);
  WCHAR text[kTextRoom];
  LRESULT selected = -1;
  for (const Choice& choice : kChoices) {
    if (!LoadText(state, choice.text, text)) continue;
    LRESULT index = SendMessageW(names, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // The index is the one the box returned, not the row in kChoices, because rows whose string
    // does not load are skipped and shift the later ones.
    if (SameChoice(choice, settings.names)) selected = index;
  }
  if (selected >= 0) {
    SendMessageW(names, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  } else {  // a code page of the user's own
    // The bare number, such as 1253, is text that ChosenNames can parse again, so pressing OK
    // without a change keeps the setting.
    SetDlgItemInt(dialog, IDC_NAMES, settings.names.codePage, FALSE);
  }
  CheckDlgButton(dialog, IDC_HIDE_MAC_FORKS,
                 settings.hideMacResourceForks ? BST_CHECKED : BST_UNCHECKED);
}

// The policy the combo box's text names: one of the choices, or a code page
// number the system has, typed alone or before other text. False otherwise.
bool ChosenNames(HWND dialog, const DialogState& state, NamePolicy* names) {
  WCHAR typed[kTextRoom];
  GetDlgItemTextW(dialog, IDC_NAMES, typed, kTextRoom);
  WCHAR text[kTextRoom];
  for (const Choice& choice : kChoices) {
    // List texts are tried before digits, so an entry whose text holds a number is still taken as
    // that entry.
    if (!LoadText(state, choice.text, text) || !SameText(text, typed)) continue;
    names->unflagged = choice.policy;
    names->codePage = choice.codePage;
    return true;
  }
  const WCHAR* p = typed;
  while (*p == ' ') ++p;
  unsigned number = 0;
  int digits = 0;
  // Stops after six digits, which keeps the number from overflowing and marks it as too long. "932
  // abc" gives 932, while "932abc", "123456" and an empty box are refused.
  for (; *p >= '0' && *p <= '9' && digits < 6; ++p, ++digits) number = number * 10 + (*p - '0');
  if (digits == 0 || digits == 6 || (*p != 0 && *p != ' ')) return false;
  // UTF-8's number becomes the Utf8 policy, so the list's own entry is selected the next time the
  // dialog opens.
  if (number == CP_UTF8) {
    names->unflagged = UnflaggedNames::Utf8;
    names->codePage = 0;
    return true;
  }
  if (!IsNameCodePage(number)) return false;
  names->unflagged = UnflaggedNames::CodePage;
  // The field has 16 bits but five digits reach 99999, so this relies on IsNameCodePage having
  // refused larger numbers.
  names->codePage = static_cast<uint16_t>(number);
  return true;
}

void SayInDialog(HWND dialog, const DialogState& state, UINT id) {
  WCHAR text[kTextRoom];
  if (LoadText(state, id, text)) SetDlgItemTextW(dialog, IDC_MESSAGE, text);
}

// OK: the settings are written and the dialog closes, or it says why not.
void AcceptSettings(HWND dialog, const DialogState& state) {
  Settings settings;
  // The names are checked before anything is saved, and either failure leaves the dialog open with
  // its controls as the user set them.
  if (!ChosenNames(dialog, state, &settings.names)) {
    SayInDialog(dialog, state, IDS_BAD_CODE_PAGE);
    SetFocus(GetDlgItem(dialog, IDC_NAMES));
    return;
  }
  settings.hideMacResourceForks = IsDlgButtonChecked(dialog, IDC_HIDE_MAC_FORKS) == BST_CHECKED;
  if (!SaveSettings(settings)) {
    SayInDialog(dialog, state, IDS_NOT_SAVED);
    return;
  }
  EndDialog(dialog, 0);
}

INT_PTR CALLBACK SettingsProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Only WM_INITDIALOG carries the state in lParam, so it is stored in the window for the
    // WM_COMMAND messages to fetch.
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    ShowSettings(dialog, *reinterpret_cast<const DialogState*>(lParam), CurrentSettings());
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const auto* state = reinterpret_cast<const DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (LOWORD(wParam)) {
    case IDOK:
      AcceptSettings(dialog, *state);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

bool Show(HMODULE module, HWND parent, int dialogId, DLGPROC procedure) {
  DialogState state = {module, Language()};
  INT_PTR result = DialogBoxParamW(module, MAKEINTRESOURCEW(dialogId + state.language), parent,
                                   procedure, reinterpret_cast<LPARAM>(&state));
  // OK and Cancel both end the dialog with 0, so true does not tell whether settings were saved;
  // -1 means the dialog could not be run.
  return result != -1;
}

}  // namespace

bool ShowAboutDialog(HMODULE module, HWND parent) {
  return Show(module, parent, IDD_ABOUT, AboutProcedure);
}

bool ShowSettingsDialog(HMODULE module, HWND parent) {
  return Show(module, parent, IDD_SETTINGS, SettingsProcedure);
}
