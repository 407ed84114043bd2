// What the pane tests share: a drive root, a frame window, a host answering properties from
// a table, messages made from RFC 822 text, and the text of a QVEditor read back.
#pragma once

#include <msgcontent/module_host.h>
#include <msgcontent/msgcontent.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <qvhelpers.h>
#include <qvpicons.h>
#include <qvtextedit.h>
#include <win/kernel.h>
#include <win/module.h>

#include <mailinfo.h>
#include <platform/ui_testing.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <afxwin.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "msgcontent_fixture.h"
#include "msgcontent/editview.h"
#include "msgwindows/header_ops.h"

namespace mwtest {

class TableHost : public IEDITVIEWBASIC {
 public:
  std::map<int, DWORD_PTR> numbers;
  std::map<int, std::string> texts;
  STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(ONGETPROPERTY)(EDITVIEW_PROP id, DWORD_PTR* value) override {
    if (auto t = texts.find(id); t != texts.end()) {
      *value = reinterpret_cast<DWORD_PTR>(t->second.c_str());
      return S_OK;
    }
    if (auto n = numbers.find(id); n != numbers.end()) {
      *value = n->second;
      return S_OK;
    }
    return E_FAIL;
  }
  STDMETHOD(ONGETRFC822MSG)(DWORD_PTR*, int*) override { return E_NOTIMPL; }
  STDMETHOD(ONNEWMESSAGE)(HWND) override { return S_OK; }
  STDMETHOD(ONCLOSEMSG)() override { return S_OK; }
};

using mctest::crlf;

// A window that records the WM_COMMAND ids it receives and counts (and refuses) WM_CLOSE: a
// stand-in for the message view or frame around a pane.
struct RecordingWindow {
  static inline std::vector<UINT> commands;
  static inline int closes = 0;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_COMMAND) commands.push_back(LOWORD(wparam));
    if (msg == WM_CLOSE) {
      ++closes;
      return 0;
    }
    return ::DefWindowProc(hwnd, msg, wparam, lparam);
  }
  // A new window (a child when parent is given); the counts start again.
  static HWND Create(HWND parent) {
    WNDCLASS wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "PaneTestRecorder";
    ::RegisterClass(&wc);
    commands.clear();
    closes = 0;
    DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPED;
    return ::CreateWindow("PaneTestRecorder", "", style, 0, 0, 600, 400, parent, nullptr, nullptr, nullptr);
  }
};

// A frame menu bar of four popups: the third (View) has eight items, the fourth the given
// number, the others two; items are named "item N".
inline HMENU frame_menu(int fourth_items) {
  HMENU bar = ::CreateMenu();
  for (int popup = 0; popup < 4; ++popup) {
    HMENU sub = ::CreatePopupMenu();
    int n = popup == 2 ? 8 : popup == 3 ? fourth_items : 2;
    for (int i = 0; i < n; ++i) ::AppendMenu(sub, MF_STRING, 40000 + popup * 100 + i, ("item " + std::to_string(i)).c_str());
    ::AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), ("menu " + std::to_string(popup)).c_str());
  }
  return bar;
}

// What the address book stand-in was last asked to save ("addresses|-|1|user"), cleared for
// the next call; empty when nothing was saved.
inline std::string take_saved_addresses() {
  const char* s = getenv("QV_CONTACTS_SAVED");
  std::string v = s ? s : "";
  unsetenv("QV_CONTACTS_SAVED");
  return v;
}

inline std::string menu_text(HMENU menu, int position) {
  char text[128] = "";
  ::GetMenuString(menu, static_cast<UINT>(position), text, sizeof text, MF_BYPOSITION);
  return text;
}

// The test message-processor module TESTMPM listed in the module configuration under the
// drive root and the module host set up again from that list; the module, or null.
inline const ProcessorModule* listed_test_module(platform::testing::TempDriveRoot& root) {
  platform::testing::use_test_modules();
  std::string cfg = FindModuleConfigPath();
  if (cfg.empty()) return nullptr;
  std::filesystem::create_directories(root.host("c/qvuser"));
  WritePrivateProfileString("Message Processor Modules", "TESTMPM.DLL", "WIN16", cfg.c_str());
  msgcontent::set_up_processor_module_host(false);
  ProcessorModuleHost* modules = GetProcessorModuleHost();
  if (!modules) return nullptr;
  for (int i = 0; i < modules->GetCount(); ++i)
    if (strstr(modules->GetModule(i)->GetLibraryName(), "TESTMPM")) return modules->GetModule(i);
  return nullptr;
}

// What an update handler asked of its item; the text stays as given until SetText.
struct RecordingCmdUI : CCmdUI {
  explicit RecordingCmdUI(std::string unchanged = "") : text(std::move(unchanged)) {}
  int enabled = -1, checked = -1, radio = -1;
  std::string text;
  void Enable(BOOL on) override { enabled = on ? 1 : 0; }
  void SetCheck(int check) override { checked = check; }
  void SetRadio(BOOL on) override { radio = on ? 1 : 0; }
  void SetText(LPCSTR t) override { text = t ? t : ""; }
};

class PaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_.host("c/temp"));
    std::filesystem::create_directories(root_.host("c/work"));
    editor_lib_ = LoadLibrary("QVTEXTEDIT.DLL");
    ASSERT_GT(reinterpret_cast<uintptr_t>(editor_lib_), 32u);
    flags_ = CEDITVIEWFLAGS::Create();
    ASSERT_TRUE(frame_.CreateEx(0, nullptr, "Message", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                                nullptr));
    platform::testing::clear_message_boxes();
  }
  void TearDown() override {
    if (frame_.m_hWnd) frame_.DestroyWindow();
    if (flags_) flags_->Release();
    // A pane that validated or saved addresses loaded the address book into the handle the
    // host services keep; the edit-view library frees it at its exit, which these panes
    // never reach, and a later test's stand-in would be passed over for it.
    FreeAddressBookLibrary();
    if (reinterpret_cast<uintptr_t>(editor_lib_) > 32) FreeLibrary(editor_lib_);
  }
  // Writes C:\WORK\<name> and gives its DOS path.
  std::string write_work(const std::string& name, const std::string& bytes) {
    std::ofstream(root_.host("c/work/" + name), std::ios::binary) << bytes;
    return "C:\\WORK\\" + name;
  }
  MessageRecord* message(const std::string& lf_text) {
    std::string path = write_work("msg.txt", crlf(lf_text));
    return MsgLoadFromFile(path.c_str());
  }
  // A logged-in user "ann" with a directory for her configuration file; gives its path.
  std::string login() {
    EXPECT_TRUE(mailinfo::add_user("ann"));
    EXPECT_TRUE(mailinfo::set_current_user("ann"));
    char path[260] = "";
    EXPECT_TRUE(GetUserConfigPath(path, sizeof path));
    config_ = path;
    for (size_t i = 0; (i = config_.find('\\', i + 1)) != std::string::npos;) _mkdir(config_.substr(0, i).c_str());
    return config_;
  }
  // A picon configuration with the flags and picon directory saved as C:\WORK\PICONS.INI;
  // gives the file's DOS path.
  static std::string save_picon_config(uint16_t flags, const char* directory = "") {
    PICONCONFIG config{};
    config.flags = flags;
    strcpy(config.directory, directory);
    SAVEPICONCONFIG(0, "C:\\WORK\\PICONS.INI", &config);
    return "C:\\WORK\\PICONS.INI";
  }
  // The saved collapsed choice in the logged-in user's configuration file.
  std::string setting() {
    char value[16] = "";
    ::GetPrivateProfileString("EditView", "CollapseEnvelope", "", value, sizeof value, config_.c_str());
    return value;
  }
  // Runs the loop until done holds; false when seconds pass first.
  static bool pump_until(const std::function<bool()>& done, int seconds = 20) {
    for (int i = 0; i < seconds * 100; ++i) {
      if (done()) return true;
      platform::testing::ui_pump();
      usleep(10000);
    }
    return done();
  }
  static std::string text_of(HWND edit) {
    int32_t length = 0;
    HGLOBAL block = QVE_GETTEXTBUFFER(edit, &length, 0);
    if (!block) return {};
    std::string s(static_cast<const char*>(::GlobalLock(block)));
    ::GlobalUnlock(block);
    ::GlobalFree(block);
    return s;
  }

  platform::testing::TempDriveRoot root_;
  HINSTANCE editor_lib_ = nullptr;
  IEDITVIEWFLAGS* flags_ = nullptr;
  CWnd frame_;
  TableHost host_;
  std::string config_;  // the user's configuration file after login()
};

}  // namespace mwtest
