// Fixture of the host-session layer's tests: a session with the shipped include files over
// the HSQAPI stand-in beside the test program, which records every call and answers as told.
#pragma once

#include "qvscripthost_fixture.h"

#include <win/module.h>

#include <cstdlib>
#include <string>

class HostTest : public ExtensionTest {
 protected:
  using ResetProc = void (*)();
  using AnswerProc = void (*)(LPCSTR, BOOL, int, int, int, LPCSTR);
  using WindowProc = void (*)(HWND);
  using CallsProc = int (*)(LPSTR, int);

  void SetUp() override {
    // The engine and the other real modules stand in bin/, two folders up; the stand-in is
    // found first, in the program's own folder.
    setenv("QV_MODULE_PATH", (platform::testing::program_folder() + "/../..").c_str(), 1);
    ExtensionTest::SetUp();
    install({"qvfile.inc", "qvsched.inc", "qvhost.inc", "qvscripthost.gbl"});
    stub_ = LoadLibrary("HSQAPI.DLL");
    ASSERT_GT(reinterpret_cast<uintptr_t>(stub_), 32u);
    ASSERT_NE(GetProcAddress(stub_, "HSQSTUB_RESET"), nullptr) << "the stand-in must be found first";
    entry<ResetProc>("HSQSTUB_RESET")();
  }
  void TearDown() override {
    ExtensionTest::TearDown();
    if (reinterpret_cast<uintptr_t>(stub_) > 32) {
      entry<ResetProc>("HSQSTUB_RESET")();
      FreeLibrary(stub_);
    }
  }
  template <class F>
  F entry(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(stub_, name)));
  }

  // Opens the session; hidden options given as (name, value) become the host's String globals.
  HHSQ open_session(std::initializer_list<std::pair<const char*, const char*>> options = {}, HWND parent = nullptr) {
    HHSQ id = parent ? QVHSQ_INIT(parent, "QVSCRIPTHOST.DLL") : open();
    if (parent) {
      opened_.push_back(id);
      QVHSQ_REGISTERPRINTPROC(id, &record_print);
    }
    add_globals(id);
    for (const auto& [name, value] : options) {
      QVHSQ_ADDGLOBALSTRINGVAR(id, name);
      QVHSQ_SETGLOBALSTRINGVAR(id, name, value);
    }
    id_ = id;
    return id;
  }
  DWORD run(const std::string& script) { return QVHSQ_RUNTEXT(id_, script.c_str()); }

  // The next answer of an entry (queued; the last one stays).
  void answer(const char* name, BOOL result, int status, int a = 0, int b = 0, const char* text = "") {
    entry<AnswerProc>("HSQSTUB_ANSWER")(name, result, status, a, b, text);
  }
  std::string calls() {
    int n = entry<CallsProc>("HSQSTUB_CALLS")(nullptr, 0);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    entry<CallsProc>("HSQSTUB_CALLS")(text.data(), n + 1);
    text.resize(static_cast<size_t>(n));
    return text;
  }
  bool called(const std::string& line) { return ("\n" + calls()).find("\n" + line + "\n") != std::string::npos; }
  // The calls of one entry, by name.
  int count_of(const std::string& name) {
    int n = 0;
    std::string all = "\n" + calls();
    for (size_t at = all.find("\n" + name); at != std::string::npos; at = all.find("\n" + name, at + 1)) {
      char after = at + 1 + name.size() < all.size() ? all[at + 1 + name.size()] : '\n';
      if (after == ' ' || after == '\n') ++n;
    }
    return n;
  }
  CQVEXECHSQAPI* layer() { return dynamic_cast<CQVEXECHSQAPI*>(GETEXECUTERFORTASK(id_)); }

  HINSTANCE stub_ = nullptr;
  HHSQ id_ = 0;
};
