// Stand-ins for the host's message interface and for the envelope pane, for the recipient and
// reply tests. The message windows provide the real ones.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "msgcontent/recipient_list.h"

namespace mctest {

class FakeHost : public IEDITVIEWBASIC {
 public:
  std::map<int, std::string> props;
  std::string own_addresses;  // property 8, NUL-separated, ended by an empty text
  STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(ONGETPROPERTY)(EDITVIEW_PROP id, DWORD_PTR* value) override {
    if (id == EVPROP_OWN_ADDRESSES && !own_addresses.empty()) {
      *value = reinterpret_cast<DWORD_PTR>(own_addresses.c_str());
      return S_OK;
    }
    auto it = props.find(id);
    if (it == props.end()) return E_FAIL;
    *value = reinterpret_cast<DWORD_PTR>(it->second.c_str());
    return S_OK;
  }
  STDMETHOD(ONGETRFC822MSG)(DWORD_PTR*, int*) override { return E_NOTIMPL; }
  STDMETHOD(ONNEWMESSAGE)(HWND) override { return S_OK; }
  STDMETHOD(ONCLOSEMSG)() override { return S_OK; }
};

class FakeEnvelope : public CEnvelopeHost {
 public:
  std::vector<std::string> labels = {"To: ", "Cc: ", "Bcc: "};
  int routing_freed = 0;
  std::vector<std::string> temp_files;
  std::vector<BOOL> button_states;
  int modify_runs = 0;
  int modify_answer = 1;
  std::string modify_label = "Cc: ", modify_transport = "Fax";
  std::string seen_label, seen_transport;
  int GetAddressTypeCount() override { return static_cast<int>(labels.size()); }
  BOOL GetAddressTypeLabel(int index, CString& out) override {
    if (index < 0 || index >= static_cast<int>(labels.size())) return FALSE;
    out = labels[static_cast<size_t>(index)].c_str();
    return TRUE;
  }
  void FreeRoutingSlip() override { ++routing_freed; }
  void AddTempFile(LPCSTR path) override { temp_files.push_back(path); }
  void EnableRecipientButtons(BOOL enable) override { button_states.push_back(enable); }
  int RunModifyDialog(CWnd*, IEDITVIEWBASIC*, IEDITVIEWFLAGS*, CString& label, CString& transport) override {
    ++modify_runs;
    seen_label = static_cast<LPCSTR>(label);
    seen_transport = static_cast<LPCSTR>(transport);
    label = modify_label.c_str();
    transport = modify_transport.c_str();
    return modify_answer;
  }
};

}  // namespace mctest
