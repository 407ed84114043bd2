// The HTML view's notification object of an envelope pane.
#include "msgwindows/html_notify.h"

#include <afxwin.h>
#include <htmlview/w3view.h>
#include <msgcontent/hand_over.h>
#include <msgcontent/msgcontent.h>
#include <platform/ascii.h>
#include <retrieval/qvstring.h>
#include <retrieval/url.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "msgwindows/dialog_base.h"
#include "msgwindows/proxy_settings.h"

namespace {
const UINT kReading = 15;      // "Reading ... %ld/%ld bytes"
const UINT kConnecting = 16;   // "Connecting ..."
const UINT kReady = 57345;     // "Ready"
const UINT kReplyCommand = 32792;
const UINT kPrintCommand = 64000;
const UINT kStandardPrintCommand = 57607;

}  // namespace

CNOTIFY::CNOTIFY(CQVW3VIEWBASE* view, CDialogBase* pane) : m_view(view), m_pane(pane) {}

CNOTIFY::~CNOTIFY() = default;

void CNOTIFY::Attach(CWnd* frame, IEDITVIEWFLAGS* flags) {
  m_frame = frame;
  m_flags = flags;
  m_first_document = 1;
  m_retrieving = 0;
  if (m_view && m_pane && m_view->GETWINDOW() && ::GetParent(m_view->GETWINDOW()) == m_pane->m_hWnd)
    m_pane->ClearHistory();
}

void CNOTIFY::SetStatusText(LPCSTR text) {
  if (m_pane) m_pane->SetStatusText(text);
}

void CNOTIFY::ChooseProxy(const CQVURL& url) {
  const ProxySettings* proxy = m_pane ? m_pane->GetProxySettings() : nullptr;
  if (!proxy || !proxy->use_proxy) {
    m_view->SETPROXYMODE(0);
    return;
  }
  m_view->SETPROXYMODE(proxy->IsExcluded(url.GetHost()) ? 0 : 1);
  m_view->SETHTTPPROXYPORT(static_cast<short>(proxy->port));
  m_view->SETHTTPPROXYHOST(CQVSTRING(proxy->host.c_str()));
}

void CNOTIFY::ONBEGINRETRIEVAL() {
  m_retrieving = 1;
  if (m_pane) m_pane->EnableStop(TRUE);
}

void CNOTIFY::ONUPDATERETRIEVAL() {
  if (!m_frame || !m_view) return;
  char text[81];
  snprintf(text, sizeof text, LoadLibraryString(kReading), m_view->GETRETRIEVEBYTESDONE(),
           m_view->GETRETRIEVEBYTESTOTAL());
  SetStatusText(text);
}

void CNOTIFY::ONENDRETRIEVAL() {
  const CQVURL* url = m_view ? m_view->GETURL() : nullptr;
  if (!url) return;
  if (m_pane) m_pane->AddToHistory(url->GetURLWithAnchor());
  SetStatusText(LoadLibraryString(kReady));
  if (m_pane) m_pane->EnableStop(FALSE);
  m_first_document = 0;
  m_retrieving = 0;
  if (m_pane && m_pane->TakePiconRefresh()) m_pane->ShowPicon(TRUE, TRUE);
  if (m_pane) m_pane->HandOffToHtmlEditor();
}

void CNOTIFY::ONLAYOUTCOMPLETE() {
  if (!m_frame || !m_flags) return;
  if (m_flags->ISEDITVIEWFLAG(0, 0x800)) {
    m_flags->CLEAREDITVIEWFLAG(0, 0x800);
    m_flags->CLEAREDITVIEWFLAG(1, 0x10);
    m_flags->CLEAREDITVIEWFLAG(5, 0x1);
    m_frame->PostMessage(WM_COMMAND, kReplyCommand, reinterpret_cast<LPARAM>(m_frame->m_hWnd));
  }
  if (!m_flags->ISEDITVIEWFLAG(0, 0x80) || !m_flags->ISEDITVIEWFLAG(1, 0x10)) return;
  if (m_flags->ISEDITVIEWFLAG(6, 0x1)) {
    m_flags->CLEAREDITVIEWFLAG(6, 0x1);
    m_frame->SendMessage(WM_COMMAND, kPrintCommand, 0);
  } else if (m_flags->ISEDITVIEWFLAG(6, 0x2)) {
    m_flags->CLEAREDITVIEWFLAG(6, 0x2);
    m_frame->SendMessage(WM_COMMAND, kStandardPrintCommand, 0);
  }
  if (ClearPrintPendingFlag != nullptr) ClearPrintPendingFlag();
}

void CNOTIFY::DOREQUESTDOC(const CQVURL& url, const CQVW3ELEMENTBASE&, CQVDOCINPUT&, int16_t& proceed) {
  if (!m_view) return;
  ChooseProxy(url);
  if (!m_first_document) {
    const char* name = CQVURL::GetSchemeName(url.GetScheme());
    bool web_or_file = name && (platform::ascii::iequals(name, "http") || platform::ascii::iequals(name, "file"));
    if ((m_flags && m_flags->ISEDITVIEWFLAG(3, 0x00400000)) || !web_or_file) {
      OpenUrlWithUrlKit(0, static_cast<LPCSTR>(url.GetURLWithAnchor()));
      proceed = 0;
      return;
    }
    if (m_flags && m_flags->ISEDITVIEWFLAG(0, 0x2)) proceed = 0;  // no links in a compose window
    if (proceed == 1) SetStatusText(LoadLibraryString(kConnecting));
  }
  if (m_flags && m_flags->ISEDITVIEWFLAG(3, 0x00800000) && m_pane) {
    m_pane->ShowPicon(FALSE, TRUE);
    m_pane->SetPiconRefreshPending();
  }
}

void CNOTIFY::DOREQUESTEMBEDDED(const CQVURL&, const CQVW3ELEMENTBASE&, CQVDOCINPUT&, int16_t&) {}

void CNOTIFY::DONEWELEMENT(const CQVSTRING& tag, int, const CQVSTRING* pairs, short count, const char*, int16_t&) {
  if (!platform::ascii::iequals(static_cast<const char*>(tag), "IMG") &&
      !platform::ascii::iequals(static_cast<const char*>(tag), "BODY"))
    return;
  if (!pairs) return;
  for (short i = 0; i < count; ++i) {
    const char* name = pairs[2 * i];
    if (!platform::ascii::iequals(name, "SRC") && !platform::ascii::iequals(name, "BACKGROUND")) continue;
    std::string value = static_cast<const char*>(pairs[2 * i + 1]);
    DWORD kind = m_flags ? m_flags->GETEDITVIEWFLAGS(0) : 0;
    IEmbeddedParts* parts = m_pane ? m_pane->EmbeddedParts() : nullptr;
    if (RewritePictureSource(value, kind, parts, m_view ? m_view->GETURL() : nullptr) != PictureSource::kKept)
      const_cast<CQVSTRING&>(pairs[2 * i + 1]).Assign(value.c_str());
    return;
  }
}

void CNOTIFY::ONERROR(const CQVURL&, const CQVW3ELEMENTBASE&, long, const CQVSTRING& text) {
  if (!m_frame || !m_view) return;
  SetStatusText(text.IsEmpty() ? "Command operation failure" : static_cast<const char*>(text));
}
