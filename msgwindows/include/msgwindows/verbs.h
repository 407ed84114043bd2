// The verb objects the host opens message windows with (IEDITVIEWVERBS, IEDITVIEWVERBS2) and
// their root CEDITVIEWOBJECT; GETEDITVIEWOBJECT makes a new root for every request.
#pragma once

#include "msgwindows/host_interfaces.h"

class CEDITVIEWOBJECT;

class CEDITVIEWVERBOBJ final : public IEDITVIEWVERBS {
 public:
  explicit CEDITVIEWVERBOBJ(CEDITVIEWOBJECT* root) : m_pRoot(root) {}
  STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(EDITMESSAGE)(HWND parent, RECT* rect, IEDITVIEWBASIC* basic, IEDITVIEWFLAGS* flags) override;
  STDMETHOD(VIEWMESSAGE)(HWND parent, RECT* rect, IEDITVIEWBASIC* basic, IEDITVIEWFLAGS* flags) override;
  STDMETHOD(CHANGEMESSAGE)(HWND window, RECT* rect, IEDITVIEWBASIC* basic, IEDITVIEWFLAGS* flags, int value) override;
  STDMETHOD(PRINTMESSAGE)(IEDITVIEWBASIC* basic, IEDITVIEWFLAGS* flags, void* extra) override;
  STDMETHOD(CLOSEMESSAGE)(HWND window) override;
  ~CEDITVIEWVERBOBJ() = default;

 private:
  CEDITVIEWOBJECT* m_pRoot;
};

class CEDITVIEWVERBOBJ2 final : public IEDITVIEWVERBS2 {
 public:
  explicit CEDITVIEWVERBOBJ2(CEDITVIEWOBJECT* root) : m_pRoot(root) {}
  STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(SENDDOCUMENT)(HWND parent, LPCSTR program, IEDITVIEWFLAGS* flags, LPCSTR message_file,
                          LPCSTR document_file) override;
  ~CEDITVIEWVERBOBJ2() = default;

 private:
  CEDITVIEWOBJECT* m_pRoot;
};

class CEDITVIEWOBJECT final : public IEditViewUnknown {
 public:
  CEDITVIEWOBJECT() = default;
  ~CEDITVIEWOBJECT();
  CEDITVIEWOBJECT(const CEDITVIEWOBJECT&) = delete;
  CEDITVIEWOBJECT& operator=(const CEDITVIEWOBJECT&) = delete;
  STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;

 private:
  ULONG m_refs = 0;
  CEDITVIEWVERBOBJ* m_pVerbs = nullptr;
  CEDITVIEWVERBOBJ2* m_pVerbs2 = nullptr;
};

// The library-wide print-pending flag: set when PRINTMESSAGE starts a print, cleared when the
// print has been sent or abandoned, or when the window it opened goes.
BOOL IsPrintPending();
void SetPrintPending(BOOL pending);
// The hook the HTML body pane calls after printing a document (SetPrintPending(FALSE)).
void ClearPrintPendingFlag();
// The window PRINTMESSAGE opened last (the flag is cleared when that window is destroyed).
HWND PrintPendingWindow();
void PrintWindowDestroyed(HWND window);

// Reads [PRINT] PrintHideLogo and PrintPIcon of the user's configuration into group 6.
void LoadPrintOptions(IEDITVIEWFLAGS* flags);

// Makes a verb root for the id (IEDITVIEWVERBS or IEDITVIEWVERBS2); E_NOINTERFACE otherwise.
HRESULT CreateEditViewVerbs(REFIID riid, void** out);

// The topmost visible top-level window of the calling task, or null.
HWND TopmostTaskWindow();
