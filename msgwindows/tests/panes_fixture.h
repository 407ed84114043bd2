// What the pane tests share: a drive root, a frame window, a host answering properties from
// a table, messages made from RFC 822 text, and the text of a QVEditor read back.
#pragma once

#include <msgcontent/msgcontent.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <qvhelpers.h>
#include <qvtextedit.h>
#include <win/kernel.h>
#include <win/module.h>

#include <gtest/gtest.h>

#include <afxwin.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "msgcontent_fixture.h"
#include "msgwindows/editview.h"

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
};

}  // namespace mwtest
