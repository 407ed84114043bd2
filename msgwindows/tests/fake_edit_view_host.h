// A host for the message windows' tests: an IEDITVIEWBASIC that hands out a message record and
// records what the windows tell it, with an optional IEDITVIEWACTIVATE and IEDITVIEWHELP.
#pragma once

#include <compobj.h>
#include <qvheaders.h>

#include <string>
#include <vector>

#include "msgwindows/host_interfaces.h"

// Plays the host side of the edit view interfaces with plain counters and vectors that a test
// reads back afterwards. The activation interface is a nested member that forwards its IUnknown
// calls to the outer object, so both interfaces share one reference count. Release only lowers
// that count and deletes nothing, so the object has to outlive the frames opened on it. The
// message is created in the constructor and freed in the destructor, and windows that ask for it
// get the bare pointer.
class FakeEditViewHost : public IEDITVIEWBASIC {
 public:
  struct Activate : IEDITVIEWACTIVATE {
    FakeEditViewHost* host;
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override { return host->QueryInterface(riid, out); }
    STDMETHOD_(ULONG, AddRef)() override { return host->AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return host->Release(); }
    STDMETHOD(ONACTIVATED)(int zero, HWND frame) override {
      host->activations.push_back({zero, frame});
      return S_OK;
    }
  };

  FakeEditViewHost() {
    activate.host = this;
    message = mail_newmessage();
  }
  virtual ~FakeEditViewHost() { mail_free_message(message); }

  STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
    if (CompObjIsEqualGUID(&riid, &IID_IEDITVIEWBASIC)) {
      *out = static_cast<IEDITVIEWBASIC*>(this);
    } else if (offer_activate && CompObjIsEqualGUID(&riid, &IID_IEDITVIEWACTIVATE)) {
      *out = &activate;
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  STDMETHOD(ONGETPROPERTY)(EDITVIEW_PROP id, DWORD_PTR* value) override {
    // Answers only once a test has set application; the pointer leads into that string and holds
    // until the string changes.
    if (id == 7 && !application.empty()) {
      *value = reinterpret_cast<DWORD_PTR>(application.c_str());
      return S_OK;
    }
    *value = 0;
    return E_FAIL;
  }
  STDMETHOD(ONGETRFC822MSG)(DWORD_PTR* value, int* is_path) override {
    *value = reinterpret_cast<DWORD_PTR>(message);
    *is_path = 0;
    return S_OK;
  }
  STDMETHOD(ONNEWMESSAGE)(HWND frame) override {
    new_messages.push_back(frame);
    return S_OK;
  }
  STDMETHOD(ONCLOSEMSG)() override {
    ++close_requests;
    return close_answer;
  }

  // Starts at 1 for the host itself, so a test can look for leaked references by comparing it with
  // 1 plus one per open frame.
  ULONG refs = 1;
  MessageRecord* message = nullptr;
  std::string application;
  std::vector<HWND> new_messages;
  int close_requests = 0;
  HRESULT close_answer = S_OK;
  bool offer_activate = false;
  Activate activate;
  std::vector<std::pair<int, HWND>> activations;
};
