// The library's own host side for the two windows without an outside host: CMSGOBJECT serves
// the compose window of a document send, CVIEWRFC822MSG the read window of a message attached to
// another; AttachedMessageViewer is the attachment's link to its viewer; OutboxSubmitter hands
// one message to the Outbox library.
#pragma once

#include <qvheaders.h>

#include <string>

#include "msgwindows/host_interfaces.h"

class CMSGOBJECT;
class CVIEWRFC822MSG;
class AttachedMessageViewer;

class CIBASIC final : public IEDITVIEWBASIC {
 public:
  explicit CIBASIC(CMSGOBJECT* root) : m_pRoot(root) {}
  STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(ONGETPROPERTY)(EDITVIEW_PROP id, DWORD_PTR* value) override;
  STDMETHOD(ONGETRFC822MSG)(DWORD_PTR* value, int* is_path) override;
  STDMETHOD(ONNEWMESSAGE)(HWND frame) override;
  STDMETHOD(ONCLOSEMSG)() override;
  ~CIBASIC() = default;

 private:
  CMSGOBJECT* m_pRoot;
};

class CISEND final : public IEDITVIEWSEND {
 public:
  explicit CISEND(CMSGOBJECT* root) : m_pRoot(root) {}
  STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(ONSENDMSG)() override;
  STDMETHOD(ONADDRBOOK)(LPSTR* text) override;
  ~CISEND() = default;

 private:
  CMSGOBJECT* m_pRoot;
};

class CMSGOBJECT final : public IEditViewUnknown {
 public:
  CMSGOBJECT(LPCSTR program, LPCSTR document_path, LPCSTR message_path);
  ~CMSGOBJECT();
  CMSGOBJECT(const CMSGOBJECT&) = delete;
  CMSGOBJECT& operator=(const CMSGOBJECT&) = delete;
  STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;

  ULONG m_refs = 0;
  CIBASIC* m_pBasic = nullptr;
  CISEND* m_pSend = nullptr;
  HWND m_hwndCompose = nullptr;
  MessageRecord* m_pMessage = nullptr;
  std::string m_documentPath, m_messagePath, m_program, m_outboxUser, m_bookUser, m_gateway;
  char* m_pAddresses = nullptr;  // NUL-separated, ending in an empty string
};

class CIVIEWBASIC final : public IEDITVIEWBASIC {
 public:
  explicit CIVIEWBASIC(CVIEWRFC822MSG* root) : m_pRoot(root) {}
  STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(ONGETPROPERTY)(EDITVIEW_PROP id, DWORD_PTR* value) override;
  STDMETHOD(ONGETRFC822MSG)(DWORD_PTR* value, int* is_path) override;
  STDMETHOD(ONNEWMESSAGE)(HWND frame) override;
  STDMETHOD(ONCLOSEMSG)() override;
  ~CIVIEWBASIC() = default;

 private:
  CVIEWRFC822MSG* m_pRoot;
};

class CIVIEWVIEW final : public IEDITVIEWVIEW {
 public:
  explicit CIVIEWVIEW(CVIEWRFC822MSG* root) : m_pRoot(root) {}
  STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(ONGOTONEXTMSG)(int ask) override;
  STDMETHOD(ONGOTOPREVMSG)(int ask) override;
  STDMETHOD(ONREPLYTOMSG)(IEDITVIEWVERBS* verbs, IEDITVIEWFLAGS* flags, RECT** rect, IEDITVIEWBASIC** basic) override;
  STDMETHOD(ONFORWARDMSG)(IEDITVIEWVERBS* verbs, IEDITVIEWFLAGS* flags, RECT** rect, IEDITVIEWBASIC** basic) override;
  ~CIVIEWVIEW() = default;

 private:
  CVIEWRFC822MSG* m_pRoot;
};

class CVIEWRFC822MSG final : public IEditViewUnknown {
 public:
  CVIEWRFC822MSG(IEDITVIEWVERBS* verbs, IEDITVIEWFLAGS* flags, LPCSTR path, AttachedMessageViewer* owner);
  ~CVIEWRFC822MSG();
  CVIEWRFC822MSG(const CVIEWRFC822MSG&) = delete;
  CVIEWRFC822MSG& operator=(const CVIEWRFC822MSG&) = delete;
  STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  // The holder goes first: the viewer forgets it.
  void DetachOwner() { m_pOwner = nullptr; }
  // A viewer for a reply or forward of this one (new, no path, no owner), served at the
  // default rectangle.
  HRESULT MakeAnswerViewer(IEDITVIEWVERBS* verbs, RECT** rect, IEDITVIEWBASIC** basic);

  ULONG m_refs = 0;
  CIVIEWBASIC* m_pBasic = nullptr;
  CIVIEWVIEW* m_pView = nullptr;
  IEDITVIEWVERBS* m_pVerbs = nullptr;
  MessageRecord* m_pMessage = nullptr;
  std::string m_path;
  BOOL m_bHasPath = FALSE;
  char* m_pAddresses = nullptr;
  char* m_pLoginUser = nullptr;
  HWND m_hwndViewer = nullptr;
  RECT m_rectDefault = {100, 100, 700, 400};
  AttachedMessageViewer* m_pOwner = nullptr;
};

CVIEWRFC822MSG* CreateRfc822Viewer(IEDITVIEWVERBS* verbs, IEDITVIEWFLAGS* flags, LPCSTR path, IEDITVIEWBASIC** out,
                                   AttachedMessageViewer* owner);

// The link from an attachment to the window showing it. Either side may go first: the viewer's
// destructor clears the holder, the holder's destructor clears the viewer's link back.
class AttachedMessageViewer {
 public:
  AttachedMessageViewer() = default;
  ~AttachedMessageViewer();
  AttachedMessageViewer(const AttachedMessageViewer&) = delete;
  AttachedMessageViewer& operator=(const AttachedMessageViewer&) = delete;
  // Shows the attached message file in a read window; with one already open, brings it to the
  // top. 1 when an open window was raised, else the result of the last release.
  HRESULT ViewMessage(HWND parent, LPCSTR path);
  CVIEWRFC822MSG* GetViewer() const { return m_pViewer; }
  void ViewerGone() { m_pViewer = nullptr; }

 private:
  CVIEWRFC822MSG* m_pViewer = nullptr;
};

// One hand-off of a message to the Outbox library (loaded by name for every submission).
class OutboxSubmitter {
 public:
  explicit OutboxSubmitter(MessageRecord* message) : m_pMessage(message) {}
  virtual ~OutboxSubmitter() = default;
  virtual BOOL QueueToOutbox(HWND owner, LPCSTR user, LPCSTR gateway, BOOL not_document_send);
  virtual int Reserved1() { return 0; }
  virtual int Reserved2() { return 0; }

 private:
  MessageRecord* m_pMessage;
};

// True when the message has an envelope with a To or a Cc list.
bool HasToOrCc(const MessageRecord* message);
