// The host interfaces of a message window and the shared flag object: IEDITVIEWBASIC, through
// which a window asks its host for the message and for settings, and IEDITVIEWFLAGS, the seven
// 32-bit flag words the host and the window share, with the library's CEDITVIEWFLAGS.
#pragma once

#include <afxole.h>

typedef WORD EV_FLAG_GRPID;
typedef WORD EV_RET_CODE;
typedef int EDITVIEW_PROP;

DEFINE_GUID(IID_IEDITVIEWBASIC, 0x85A235E0L, 0x5A69, 0x11CF, 0x9A, 0x5E, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);
DEFINE_GUID(IID_IEDITVIEWHELP, 0x85A235E5L, 0x5A69, 0x11CF, 0x9A, 0x5E, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);
DEFINE_GUID(IID_IEDITVIEWFLAGS, 0xE2888FA0L, 0x6560, 0x11CF, 0x9A, 0x5E, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);

// Properties of IEDITVIEWBASIC::ONGETPROPERTY that the message content services ask.
enum : int {
  EVPROP_APPLICATION = 7,
  EVPROP_OWN_ADDRESSES = 8,
  EVPROP_USER = 9,
  EVPROP_SIGNATURE = 12,
  EVPROP_REPLY_ADDRESS = 13,
  EVPROP_REPLY_HOST = 17,
  EVPROP_ARTICLE_LOCATION = 19,
};

// The host's message interface (slots after the three of IUnknown, in order).
struct IEDITVIEWBASIC : public IUnknown {
  // 0 and the value (a number or a pointer) when the host gives the property.
  STDMETHOD(ONGETPROPERTY)(EDITVIEW_PROP id, DWORD_PTR* value) PURE;
  STDMETHOD(ONGETRFC822MSG)(DWORD_PTR* value, int* is_path) PURE;
  STDMETHOD(ONNEWMESSAGE)(HWND frame) PURE;
  STDMETHOD(ONCLOSEMSG)() PURE;
};

struct IEDITVIEWFLAGS : public IUnknown {
  STDMETHOD_(EV_RET_CODE, SETEDITVIEWFLAG)(EV_FLAG_GRPID group, DWORD bits) PURE;
  STDMETHOD_(EV_RET_CODE, CLEAREDITVIEWFLAG)(EV_FLAG_GRPID group, DWORD bits) PURE;
  STDMETHOD_(BOOL, ISEDITVIEWFLAG)(EV_FLAG_GRPID group, DWORD bits) PURE;
  STDMETHOD_(DWORD, GETEDITVIEWFLAGS)(EV_FLAG_GRPID group) PURE;
  STDMETHOD(COPYFLAGOBJECT)(IEDITVIEWFLAGS** out) PURE;
};

// The library's flag object. Its words are made by the first successful QueryInterface; the
// rules of SETEDITVIEWFLAG keep the one-of sets (window kind, message kind, reply kind,
// priority, 8-bit handling, print mode) consistent.
class CEDITVIEWFLAGS : public IEDITVIEWFLAGS {
 public:
  CEDITVIEWFLAGS() = default;
  ~CEDITVIEWFLAGS() override;
  CEDITVIEWFLAGS(const CEDITVIEWFLAGS&) = delete;
  CEDITVIEWFLAGS& operator=(const CEDITVIEWFLAGS&) = delete;

  STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD_(EV_RET_CODE, SETEDITVIEWFLAG)(EV_FLAG_GRPID group, DWORD bits) override;
  STDMETHOD_(EV_RET_CODE, CLEAREDITVIEWFLAG)(EV_FLAG_GRPID group, DWORD bits) override;
  STDMETHOD_(BOOL, ISEDITVIEWFLAG)(EV_FLAG_GRPID group, DWORD bits) override;
  STDMETHOD_(DWORD, GETEDITVIEWFLAGS)(EV_FLAG_GRPID group) override;
  STDMETHOD(COPYFLAGOBJECT)(IEDITVIEWFLAGS** out) override;

  // A new object with one reference (null when out of memory).
  static IEDITVIEWFLAGS* Create();

 private:
  void ApplyRule(EV_FLAG_GRPID group, DWORD bit);
  ULONG m_refs = 0;
  DWORD* m_words = nullptr;  // seven words, groups 0 to 6
};

// True when any of the bits is set; false for a null flag object.
inline bool EvFlag(IEDITVIEWFLAGS* flags, EV_FLAG_GRPID group, DWORD bits) {
  return flags && flags->ISEDITVIEWFLAG(group, bits);
}
// The property as a text, null when the host does not give it.
LPCSTR EvGetTextProperty(IEDITVIEWBASIC* host, EDITVIEW_PROP id);
