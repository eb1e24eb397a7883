// ConfigurationDlg as a host's button calls it: the About box and the
// settings dialog open modal, owned by the host's window, in the system's UI
// language; a watcher thread finds each one, reads its texts back from the
// windows, works its controls and closes it. Settings chosen there are
// written, read back and applied.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/config_dialog_ids.h"
#include "plugin_copy.h"
#include "plugin_host.h"
#include "spi_checks.h"

namespace {

using namespace ziptest;

// Japanese where the system's UI language is, English anywhere else. The
// code page 932 run is in a Japanese prefix, so both kinds are met.
bool JapaneseUi() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE; }

std::string Text(HWND window) {
  wchar_t text[4096];
  int n = GetWindowTextW(window, text, 4096);
  return Utf8(std::wstring(text, n > 0 ? n : 0));
}
std::string ItemText(HWND dialog, int id) { return Text(GetDlgItem(dialog, id)); }

std::vector<std::string> ComboItems(HWND combo) {
  std::vector<std::string> items;
  LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    wchar_t text[512];
    LRESULT n = SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    items.push_back(Utf8(std::wstring(text, n > 0 ? n : 0)));
  }
  return items;
}

struct Found {
  DWORD process;
  HWND dialog;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM data) {
  auto* found = reinterpret_cast<Found*>(data);
  wchar_t name[16];
  if (GetClassNameW(window, name, 16) > 0 && std::wstring(name) == L"#32770" &&
      IsWindowVisible(window)) {
    found->dialog = window;
    return FALSE;
  }
  return TRUE;
}

// What a run of ConfigurationDlg came to.
struct DialogRun {
  int result = 0;
  bool opened = false;       // a dialog of this thread appeared
  HWND owner = nullptr;      // its owner
};

// Calls ConfigurationDlg(parent, fnc) on this thread while `act` is given
// the dialog on a watcher thread, once it is up. `act` closes it; should it
// not, or should no dialog appear in ten seconds, the watcher closes what
// there is so that the test ends.
DialogRun RunDialog(const PluginCopy& plugin, HWND parent, int fnc,
                    const std::function<void(HWND)>& act) {
  auto dialog = plugin.Export<ConfigurationDlgFn>("ConfigurationDlg");
  DialogRun run;
  std::atomic<bool> returned{false};
  DWORD thread = GetCurrentThreadId();
  std::thread watcher([&] {
    Found found = {GetCurrentProcessId(), nullptr};
    for (int i = 0; i < 500 && !returned && found.dialog == nullptr; ++i) {
      EnumThreadWindows(thread, FindDialog, reinterpret_cast<LPARAM>(&found));
      if (found.dialog == nullptr) Sleep(20);
    }
    if (found.dialog == nullptr) return;
    run.opened = true;
    run.owner = GetWindow(found.dialog, GW_OWNER);
    act(found.dialog);
    for (int i = 0; i < 250 && !returned; ++i) Sleep(20);
    if (!returned) {
      ADD_FAILURE() << "the dialog was not closed";
      PostMessageW(found.dialog, WM_COMMAND, IDCANCEL, 0);
    }
  });
  run.result = dialog(parent, fnc);
  returned = true;
  watcher.join();
  return run;
}

void Press(HWND dialog, int button) { SendMessageW(dialog, WM_COMMAND, button, 0); }

// A window of the host's, to own the dialogs.
struct HostWindow {
  HWND window = CreateWindowW(L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                              nullptr, nullptr, nullptr);
  ~HostWindow() { DestroyWindow(window); }
};

TEST(ConfigurationDialog, IsExportedByNameBesideTheOthers) {
  EXPECT_NE(GetProcAddress(ThePlugin().module, "ConfigurationDlg"), nullptr);
  if (ExpectedCodePage() == 932) EXPECT_TRUE(JapaneseUi()) << "the 932 run should be Japanese";
}

TEST(ConfigurationDialog, AboutBoxNamesVersionLicenceAndLibraries) {
  PluginCopy plugin("dialog-about");
  ASSERT_TRUE(plugin.Loaded());
  HostWindow host;
  ASSERT_NE(host.window, nullptr);
  std::string caption, name, licence, libraries;
  DialogRun run = RunDialog(plugin, host.window, 0, [&](HWND dialog) {
    caption = Text(dialog);
    name = ItemText(dialog, IDC_ABOUT_NAME);
    licence = ItemText(dialog, IDC_ABOUT_LICENCE);
    libraries = ItemText(dialog, IDC_ABOUT_LIBRARIES);
    Press(dialog, IDOK);
  });
  ASSERT_TRUE(run.opened);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.owner, host.window);
  EXPECT_EQ(caption, JapaneseUi() ? "tolva について" : "About tolva");
  EXPECT_EQ(name.rfind(std::string("tolva ") + TOLVA_VERSION, 0), 0u) << name;
  EXPECT_NE(licence.find("MIT License"), std::string::npos) << licence;
  EXPECT_NE(licence.find("The tolva developers"), std::string::npos) << licence;
  // Every library on a line of its own, its licence after its name.
  EXPECT_EQ(libraries.rfind("zlib ", 0), 0u) << libraries;
  EXPECT_NE(libraries.find(": zlib License\r\n"), std::string::npos) << libraries;
  size_t lines = 0;
  for (size_t start = 0; start < libraries.size(); ++lines) {
    size_t end = libraries.find("\r\n", start);
    if (end == std::string::npos) end = libraries.size();
    std::string line = libraries.substr(start, end - start);
    EXPECT_NE(line.find(": "), std::string::npos) << line;
    start = end + 2;
  }
  EXPECT_GE(lines, 3u) << "zlib and the runtime at least";
}

TEST(ConfigurationDialog, OtherFunctionNumbersAnswerMinusOneWithoutAWindow) {
  PluginCopy plugin("dialog-other");
  ASSERT_TRUE(plugin.Loaded());
  for (int fnc : {-1, 2, 3, 100}) {
    SCOPED_TRACE(fnc);
    DialogRun run = RunDialog(plugin, nullptr, fnc, [](HWND dialog) { Press(dialog, IDCANCEL); });
    EXPECT_EQ(run.result, -1);
    EXPECT_FALSE(run.opened);
  }
}

TEST(ConfigurationDialog, SettingsDialogShowsItsChoicesAndCancelWritesNothing) {
  PluginCopy plugin("dialog-cancel");
  ASSERT_TRUE(plugin.Loaded());
  HostWindow host;
  std::string caption, chosen, hide;
  std::vector<std::string> items;
  bool checked = true;
  DialogRun run = RunDialog(plugin, host.window, 1, [&](HWND dialog) {
    caption = Text(dialog);
    items = ComboItems(GetDlgItem(dialog, IDC_NAMES));
    chosen = ItemText(dialog, IDC_NAMES);
    hide = ItemText(dialog, IDC_HIDE_MAC_FORKS);
    checked = IsDlgButtonChecked(dialog, IDC_HIDE_MAC_FORKS) == BST_CHECKED;
    CheckDlgButton(dialog, IDC_HIDE_MAC_FORKS, BST_CHECKED);
    Press(dialog, IDCANCEL);
  });
  ASSERT_TRUE(run.opened);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.owner, host.window);
  EXPECT_EQ(caption, JapaneseUi() ? "tolva の設定" : "tolva settings");
  ASSERT_EQ(items.size(), 13u);
  EXPECT_EQ(chosen, items[0]) << "the defaults: automatic";
  EXPECT_EQ(items[0].rfind(JapaneseUi() ? "自動" : "Automatic", 0), 0u) << items[0];
  EXPECT_EQ(items[3], "UTF-8");
  for (const char* number : {"936 ", "949 ", "950 ", "1251 ", "437 "}) {
    bool listed = false;
    for (const std::string& item : items) listed = listed || item.rfind(number, 0) == 0;
    EXPECT_TRUE(listed) << number;
  }
  EXPECT_NE(hide.find("__MACOSX"), std::string::npos) << hide;
  EXPECT_FALSE(checked);
  EXPECT_FALSE(FileExists(plugin.IniBeside()));
  EXPECT_FALSE(FileExists(plugin.IniUnderAppData()));
}

// Chooses `names` (an item's index, or text typed when index < 0) and the
// switch, presses OK, and returns what the dialog said, "" when it closed.
std::string ChooseAndAccept(const PluginCopy& plugin, int index, const std::string& typed,
                            bool hide, int* result) {
  std::string message;
  DialogRun run = RunDialog(plugin, nullptr, 1, [&](HWND dialog) {
    HWND combo = GetDlgItem(dialog, IDC_NAMES);
    if (index >= 0) SendMessageW(combo, CB_SETCURSEL, index, 0);
    else SetWindowTextW(combo, Wide(typed).c_str());
    CheckDlgButton(dialog, IDC_HIDE_MAC_FORKS, hide ? BST_CHECKED : BST_UNCHECKED);
    Press(dialog, IDOK);
    Sleep(100);
    if (IsWindow(dialog) && IsWindowVisible(dialog)) {
      message = ItemText(dialog, IDC_MESSAGE);
      if (message.empty()) message = "(open, saying nothing)";
      Press(dialog, IDCANCEL);
    }
  });
  EXPECT_TRUE(run.opened);
  *result = run.result;
  return message;
}

// The value the settings file gives a key.
std::string Setting(const std::string& text, const std::string& key) {
  size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) return "(none)";
  size_t start = at + key.size() + 2;
  return text.substr(start, text.find_first_of("\r\n", start) - start);
}

TEST(ConfigurationDialog, SettingsChosenAreWrittenShownAgainAndApplied) {
  PluginCopy plugin("dialog-save");
  ASSERT_TRUE(plugin.Loaded());
  Archive a;
  a.entries = {Stored("photo.png", Bytes(4, 1)), Stored("__MACOSX/._photo.png", Bytes(4, 2))};
  std::string archive = PutArchive("dialog-save.zip", a.Build());
  struct Case {
    int index;
    const char* typed;
    bool hide;
    const char* written;  // UnflaggedNames in the file
  };
  const Case cases[] = {
      {3, "", true, "utf-8"},     {5, "", false, "936"},       {-1, "949", true, "949"},
      {-1, " 1251 ", false, "1251"}, {-1, "65001", true, "utf-8"}, {1, "", false, "ansi"},
      {2, "", true, "oem"},       {-1, "437 (mine)", false, "437"}, {0, "", false, "auto"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.written) + (c.index < 0 ? std::string(" typed ") + c.typed : ""));
    int result = -2;
    EXPECT_EQ(ChooseAndAccept(plugin, c.index, c.typed, c.hide, &result), "");
    EXPECT_EQ(result, 0);
    std::string text = ReadTextFile(plugin.IniBeside());
    EXPECT_EQ(Setting(text, "UnflaggedNames"), c.written) << text;
    EXPECT_EQ(Setting(text, "HideMacResourceForks"), c.hide ? "1" : "0") << text;
    EXPECT_FALSE(FileExists(plugin.IniUnderAppData()));
    EXPECT_EQ(plugin.ClassicNames(archive).size(), c.hide ? 1u : 2u);
    // Opened again, the dialog shows what was written.
    std::string chosen;
    bool checked = false;
    std::vector<std::string> items;
    RunDialog(plugin, nullptr, 1, [&](HWND dialog) {
      chosen = ItemText(dialog, IDC_NAMES);
      items = ComboItems(GetDlgItem(dialog, IDC_NAMES));
      checked = IsDlgButtonChecked(dialog, IDC_HIDE_MAC_FORKS) == BST_CHECKED;
      Press(dialog, IDCANCEL);
    });
    EXPECT_EQ(checked, c.hide);
    // The words are the first four items; a code page shows as its number.
    std::string written = c.written;
    const std::vector<std::string> words = {"auto", "ansi", "oem", "utf-8"};
    size_t word = 0;
    while (word < words.size() && words[word] != written) ++word;
    if (word < words.size()) {
      ASSERT_EQ(items.size(), 13u);
      EXPECT_EQ(chosen, items[word]);
    } else {
      EXPECT_EQ(chosen.rfind(written, 0), 0u) << chosen;
    }
  }
}

TEST(ConfigurationDialog, CodePageTheSystemLacksIsSaidAndNothingWritten) {
  PluginCopy plugin("dialog-bad");
  ASSERT_TRUE(plugin.Loaded());
  for (const char* typed : {"12345", "1200", "latin", "", "99999999"}) {
    SCOPED_TRACE(typed);
    int result = -2;
    std::string message = ChooseAndAccept(plugin, -1, typed, true, &result);
    EXPECT_NE(message, "");
    EXPECT_NE(message, "(open, saying nothing)");
    EXPECT_EQ(result, 0) << "closed by Cancel";
    EXPECT_FALSE(FileExists(plugin.IniBeside()));
  }
}

TEST(ConfigurationDialog, SettingsAreWrittenWhereTheyWereReadElseBesideElseUnderAppData) {
  PluginCopy plugin("dialog-where");
  ASSERT_TRUE(plugin.Loaded());
  int result = -2;
  {
    SCOPED_TRACE("read under %APPDATA%: written there");
    ASSERT_TRUE(CreateDirectoryA((plugin.AppData() + "\\tolva").c_str(), nullptr));
    ASSERT_TRUE(WriteTextFile(plugin.IniUnderAppData(), "[tolva]\nUnflaggedNames=auto\n"));
    EXPECT_EQ(ChooseAndAccept(plugin, -1, "950", false, &result), "");
    EXPECT_EQ(Setting(ReadTextFile(plugin.IniUnderAppData()), "UnflaggedNames"), "950");
    EXPECT_FALSE(FileExists(plugin.IniBeside()));
    RemoveTree(plugin.AppData() + "\\tolva");
  }
  {
    SCOPED_TRACE("none anywhere: beside the plug-in");
    EXPECT_EQ(ChooseAndAccept(plugin, -1, "1251", false, &result), "");
    EXPECT_EQ(Setting(ReadTextFile(plugin.IniBeside()), "UnflaggedNames"), "1251");
    EXPECT_FALSE(FileExists(plugin.IniUnderAppData()));
    ASSERT_TRUE(DeleteFileA(plugin.IniBeside().c_str()));
  }
  {
    // A folder of that name stands where the file would go beside the
    // plug-in, so no file can be written there, as in a folder the user may
    // not write to.
    SCOPED_TRACE("beside the plug-in cannot be written: under %APPDATA%, its folder made");
    ASSERT_TRUE(CreateDirectoryA(plugin.IniBeside().c_str(), nullptr));
    EXPECT_EQ(ChooseAndAccept(plugin, -1, "437", true, &result), "");
    EXPECT_EQ(Setting(ReadTextFile(plugin.IniUnderAppData()), "UnflaggedNames"), "437");
    RemoveDirectoryA(plugin.IniBeside().c_str());
  }
  {
    SCOPED_TRACE("neither can be written: said in the dialog");
    ASSERT_TRUE(CreateDirectoryA(plugin.IniBeside().c_str(), nullptr));
    RemoveTree(plugin.AppData() + "\\tolva");
    ASSERT_TRUE(CreateDirectoryA((plugin.AppData() + "\\tolva").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(plugin.IniUnderAppData().c_str(), nullptr));
    std::string message = ChooseAndAccept(plugin, -1, "437", true, &result);
    EXPECT_NE(message, "");
    EXPECT_NE(message.find("%APPDATA%"), std::string::npos) << message;
  }
}

}  // namespace
