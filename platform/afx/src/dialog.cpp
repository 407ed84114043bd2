// CDialog (modal and modeless) and dialog data exchange and validation.
#include <afxdlgs.h>

#include <platform/dialog_template.h>

#include "afx_internal.h"
#include "task_state.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#pragma GCC diagnostic ignored "-Wcast-function-type"

namespace qv_afx {

// Runs dialogs built from templates and moves values between their controls and program variables.
// DoModal, Create and CreateIndirect leave the object in the task's wnd_init slot and also pass it
// as the creation parameter; framework_dialog_proc picks it up, ties it to the new window and
// calls OnInitDialog. That loads the controls through UpdateData(FALSE), and OnOK reads them back
// through UpdateData(TRUE) before it ends the dialog. The DDX_ functions transfer one value each
// in the direction held by CDataExchange, and the DDV_ functions check it. A failed check reports
// a message and then throws from Fail, so a DDV_ call belongs right after its DDX_ call, while the
// last control is still the right one.
BOOL init_property_sheet(CWnd* wnd);

// The dialog procedure of every framework dialog: at its first message the dialog window is
// taken over by its object (AfxWndProc), WM_INITDIALOG becomes OnInitDialog.
BOOL CALLBACK framework_dialog_proc(HWND hwnd, UINT message, WPARAM, LPARAM lparam) {
  TaskState& ts = task_state();
  // No object is found for the handle until SubclassWindow has run, so the block below is the
  // one-time takeover.
  CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
  if (!wnd) {
    CWnd* init = ts.wnd_init;
    // When the slot is empty, the object can still be found at WM_INITDIALOG, because lparam
    // carries the pointer given at creation.
    if (!init && message == WM_INITDIALOG) init = reinterpret_cast<CWnd*>(lparam);
    // An object that already has a window must not be tied to a second one.
    if (!init || init->m_hWnd) return FALSE;
    // The slot is emptied before anything else runs, so that another dialog created from here on
    // cannot claim the same object.
    if (ts.wnd_init == init) ts.wnd_init = nullptr;
    if (!init->SubclassWindow(hwnd)) return FALSE;
    wnd = init;
  }
  // FALSE tells the dialog manager to go on with its default handling. Messages reach the object
  // through its subclassed window instead.
  if (message != WM_INITDIALOG) return FALSE;
  // OnInitDialog may run nested inside another message, so the task's current message is put aside
  // and restored at the end, also after an exception.
  MSG saved = ts.last_msg;
  ts.last_msg = MSG{hwnd, message, 0, lparam, 0, POINT{0, 0}};
  BOOL result = FALSE;
  try {
    // The handler's answer decides the focus: TRUE lets the dialog manager set it. A property
    // sheet keeps FALSE, which leaves the focus where it was put.
    if (wnd->IsKindOf(RUNTIME_CLASS(CDialog))) result = static_cast<CDialog*>(wnd)->OnInitDialog();
    else if (wnd->IsKindOf(RUNTIME_CLASS(CPropertySheet))) init_property_sheet(wnd);  // it sets the focus
    else result = TRUE;  // a dialog bar
  } catch (CException* e) {
    // Exceptions stop here and do not unwind through the dialog manager that called this
    // procedure. The exception is deleted even when there is no application to show it, and the
    // result stays FALSE.
    CWinApp* app = AfxGetAppOf(wnd);
    if (app) app->ProcessWndProcException(e, &ts.last_msg);
    e->Delete();
  } catch (...) {
  }
  ts.last_msg = saved;
  return result;
}

}  // namespace qv_afx

// ======================================================================================
// CDialog
// ======================================================================================
IMPLEMENT_DYNAMIC(CDialog, CWnd)

const AFX_MSGMAP* CDialog::GetThisMessageMap() {
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wcast-function-type\"") typedef CDialog ThisClass;
  // The zero entry with AfxSig_end closes the table. A command not listed here is looked up next
  // in the CWnd map that the map below links to.
  static const AFX_MSGMAP_ENTRY entries[] = {
      ON_COMMAND(IDOK, OnDlgOK) ON_COMMAND(IDCANCEL, OnDlgCancel){0, 0, 0, 0, AfxSig_end, nullptr}};
  _Pragma("GCC diagnostic pop") static const AFX_MSGMAP map = {&CWnd::GetThisMessageMap, &entries[0]};
  return &map;
}
const AFX_MSGMAP* CDialog::GetMessageMap() const { return GetThisMessageMap(); }

namespace {
// An integer resource id is a small number in pointer form, not an address, so reading it as text
// would fault; for that and for null there is nothing to copy. Otherwise the copy includes the
// terminator, and the caller frees it with delete[].
char* dup_name(LPCSTR name) {
  if (!name || IS_INTRESOURCE(name)) return nullptr;
  size_t n = strlen(name);
  char* out = new char[n + 1];
  memcpy(out, name, n + 1);
  return out;
}
}  // namespace

CDialog::CDialog()
    : m_lpDialogTemplate(nullptr), m_lpDialogInit(nullptr), m_pParentWnd(nullptr), m_hWndTop(nullptr),
      m_nModalResult(-1), m_hResourceCaller(AfxGetTaskResourceHandle()), m_bModal(FALSE), m_strTemplateName(nullptr) {}

CDialog::CDialog(LPCSTR template_name, CWnd* parent) : CDialog() {
  m_strTemplateName = dup_name(template_name);
  // A text name points to the object's own copy, so the caller's string may go away. An id such as
  // MAKEINTRESOURCE(101) has no copy and is kept as it is.
  m_lpDialogTemplate = m_strTemplateName ? m_strTemplateName : template_name;
  m_pParentWnd = parent;
}

CDialog::CDialog(UINT template_id, CWnd* parent) : CDialog(MAKEINTRESOURCE(template_id), parent) {}

// Only the copied name is owned. The in-memory template and the parent belong to others.
CDialog::~CDialog() { delete[] m_strTemplateName; }

WNDPROC* CDialog::GetSuperWndProcAddr() { return &m_pfnSuper; }

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  // Once the window is subclassed, the earlier procedure gets the message; before that, the
  // standard dialog procedure does.
  if (m_pfnSuper) return ::CallWindowProc(m_pfnSuper, m_hWnd, message, wparam, lparam);
  return ::DefDlgProc(m_hWnd, message, wparam, lparam);
}

// The module that AfxGetModuleOf gives for this object is tried first, then the search starts from
// the resource module noted at construction. An in-memory template has no name to look up, so that
// noted module is used directly.
HINSTANCE CDialog::template_module() const {
  if (!m_lpDialogTemplate) return m_hResourceCaller;
  HINSTANCE own = AfxGetModuleOf(this);
  if (own && FindResource(own, m_lpDialogTemplate, RT_DIALOG)) return own;
  return AfxFindResourceHandleIn(m_hResourceCaller, m_lpDialogTemplate, RT_DIALOG);
}

// The length of a template in memory (its items end it; nothing stores its size).
static size_t template_size(const void* dialog_template) {
  namespace dtd = platform::dialog_template::detail;
  // The real length is unknown, so the reader gets 1u << 20 (1048576 bytes) as its bound.
  dtd::Reader r{static_cast<const uint8_t*>(dialog_template), 1u << 20};
  DWORD style = r.dword();
  size_t count = r.byte();
  // These four words are the position and size. With the style and the item count, 4 + 1 + 8 = 13
  // bytes come before the menu name.
  for (int i = 0; i < 4; ++i) r.word();
  r.name_or_id();
  r.string();
  r.string();
  // The point size and the face name are present only with this style bit; reading them without it
  // would shift everything after.
  if (style & platform::dialog_template::kSetFont) {
    r.word();
    r.string();
  }
  for (size_t i = 0; i < count && r.ok; ++i) {
    for (int k = 0; k < 5; ++k) r.word();
    r.dword();
    // A class byte with the high bit set is a one-byte code for a standard control, such as 0x80
    // for a button; otherwise a class name follows as a string.
    if (r.need(1) && (r.p[r.pos] & 0x80)) r.byte();
    else r.string();
    r.name_or_id();
    // Each item ends with a count byte and that many bytes of creation data, which are skipped
    // unread.
    size_t extra = r.byte();
    if (r.need(extra)) r.pos += extra;
  }
  return r.ok ? r.pos : 0;
}

// Without a usable parent the application's main window becomes the owner. If the window found is
// a child, the loop climbs until it meets one that is not, so a view inside a frame yields the
// frame. The result can be null.
static HWND safe_owner(CWnd* parent, CWnd* self) {
  HWND owner = parent ? qv_hwnd(parent) : nullptr;
  if (!owner) {
    CWinApp* app = AfxGetAppOf(self);
    if (app && app->m_pMainWnd) owner = qv_hwnd(app->m_pMainWnd);
  }
  // A dialog is owned by a top-level window.
  while (owner && (::GetWindowLong(owner, GWL_STYLE) & WS_CHILD)) owner = ::GetParent(owner);
  return owner;
}

int CDialog::DoModal() {
  if (m_hWnd) return -1;
  HWND owner = safe_owner(m_pParentWnd, this);
  auto& ts = qv_afx::task_state();
  // The earlier slot value is kept so that it can be put back if this dialog never claims the
  // slot.
  CWnd* saved = ts.wnd_init;
  ts.wnd_init = this;
  // Makes PreTranslateMessage stand aside, since the modal loop already handles the dialog keys.
  m_bModal = TRUE;
  m_nModalResult = -1;
  int result;
  if (m_lpDialogInit) {
    // An in-memory template runs through the dialog manager's modal loop from a global block.
    size_t size = template_size(m_lpDialogInit);
    // A size of 0 means that the template could not be walked; no block is made and DoModal
    // returns -1.
    HGLOBAL block = size ? GlobalAlloc(GMEM_MOVEABLE, (DWORD)size) : nullptr;
    result = -1;
    if (block) {
      memcpy(GlobalLock(block), m_lpDialogInit, size);
      GlobalUnlock(block);
      result = ::DialogBoxIndirectParam(template_module(), block, owner, &qv_afx::framework_dialog_proc,
                                        reinterpret_cast<LPARAM>(this));
      // The call above returns only when the dialog has ended, so the block is no longer needed.
      GlobalFree(block);
    }
  } else {
    result = ::DialogBoxParam(template_module(), m_lpDialogTemplate, owner, &qv_afx::framework_dialog_proc,
                              reinterpret_cast<LPARAM>(this));
  }
  // The slot still holds this object only if the dialog procedure never took it, for example when
  // creation failed.
  if (ts.wnd_init == this) ts.wnd_init = saved;
  m_bModal = FALSE;
  if (m_hWnd) {
    // The window is gone; an object still holding its handle lets go.
    if (!::IsWindow(m_hWnd)) Detach();
  }
  // EndDialog stored its value here already; the dialog manager's answer replaces it and also
  // covers failures, where EndDialog never ran.
  m_nModalResult = result;
  return result;
}

BOOL CDialog::Create(LPCSTR template_name, CWnd* parent) {
  if (m_hWnd) return FALSE;
  // A null name keeps the template chosen in the constructor.
  if (template_name) {
    delete[] m_strTemplateName;
    m_strTemplateName = dup_name(template_name);
    m_lpDialogTemplate = m_strTemplateName ? m_strTemplateName : template_name;
  }
  if (parent) m_pParentWnd = parent;
  // A given parent is used as it is, without the climb to a top-level window that safe_owner
  // makes.
  HWND owner = m_pParentWnd ? qv_hwnd(m_pParentWnd) : safe_owner(nullptr, this);
  auto& ts = qv_afx::task_state();
  CWnd* saved = ts.wnd_init;
  ts.wnd_init = this;
  m_bModal = FALSE;
  HWND h = ::CreateDialogParam(template_module(), m_lpDialogTemplate, owner, &qv_afx::framework_dialog_proc,
                               reinterpret_cast<LPARAM>(this));
  if (ts.wnd_init == this) ts.wnd_init = saved;
  if (!h) return FALSE;
  // Ties the window now if no message did so during creation.
  if (!m_hWnd) SubclassWindow(h);
  return m_hWnd == h;
}

BOOL CDialog::CreateIndirect(const void* dialog_template, CWnd* parent) {
  if (m_hWnd || !dialog_template) return FALSE;
  if (parent) m_pParentWnd = parent;
  HWND owner = m_pParentWnd ? qv_hwnd(m_pParentWnd) : safe_owner(nullptr, this);
  auto& ts = qv_afx::task_state();
  CWnd* saved = ts.wnd_init;
  ts.wnd_init = this;
  m_bModal = FALSE;
  // The template is passed by pointer here, so it needs no measuring and no global block, unlike
  // in DoModal.
  HWND h = ::CreateDialogIndirectParam(m_hResourceCaller, dialog_template, owner, &qv_afx::framework_dialog_proc,
                                       reinterpret_cast<LPARAM>(this));
  if (ts.wnd_init == this) ts.wnd_init = saved;
  if (!h) return FALSE;
  if (!m_hWnd) SubclassWindow(h);
  return m_hWnd == h;
}

// Nothing is copied: the template must stay valid until DoModal reads it, and a repeated DoModal
// reads it again. Clearing the named template makes template_module fall back to the noted
// resource module.
BOOL CDialog::InitModalIndirect(const void* dialog_template, CWnd* parent) {
  if (!dialog_template) return FALSE;
  m_lpDialogInit = dialog_template;
  m_lpDialogTemplate = nullptr;
  if (parent) m_pParentWnd = parent;
  return TRUE;
}

void CDialog::EndDialog(int result) {
  m_nModalResult = result;
  if (m_hWnd) ::EndDialog(m_hWnd, result);
}

// With lparam 0, wparam gives the direction: 0 for the next control, 1 for the previous.
// GotoDlgCtrl sends lparam 1, which makes wparam a window handle instead.
void CDialog::NextDlgCtrl() const { ::SendMessage(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
void CDialog::PrevDlgCtrl() const { ::SendMessage(m_hWnd, WM_NEXTDLGCTL, 1, 0); }
void CDialog::GotoDlgCtrl(CWnd* ctl) {
  if (ctl && ctl->m_hWnd) ::SendMessage(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(ctl->m_hWnd), 1);
}
void CDialog::SetDefID(UINT id) { ::SendMessage(m_hWnd, DM_SETDEFID, id, 0); }
DWORD CDialog::GetDefID() const { return (DWORD)::SendMessage(m_hWnd, DM_GETDEFID, 0, 0); }

BOOL CDialog::OnInitDialog() {
  // A failed load is only traced, so the dialog still opens.
  if (!UpdateData(FALSE)) TRACE("Warning: data exchange failed while the dialog started\n");
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;  // the failed field has the focus; the dialog stays
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  // Only a modeless dialog needs this, because its messages come through the application's own
  // loop.
  if (!msg || !m_hWnd || m_bModal) return FALSE;
  if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
  if (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd)) return FALSE;
  // IsDialogMessage dispatches what it handles, so after TRUE the caller must not dispatch the
  // message again.
  return ::IsDialogMessage(m_hWnd, msg);
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  // Commands and their UI updates go on to the application when the dialog has no handler; other
  // notification codes end here.
  if (nCode != CN_COMMAND && (UINT)nCode != CN_UPDATE_COMMAND_UI) return FALSE;
  CWinApp* app = AfxGetAppOf(this);
  return app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// ======================================================================================
// Data exchange
// ======================================================================================
CDataExchange::CDataExchange(CWnd* dlg, BOOL save_and_validate)
    : m_bSaveAndValidate(save_and_validate), m_pDlgWnd(dlg), m_hWndLastControl(nullptr), m_bEditLastControl(FALSE) {}

// Throws when the control is missing, so callers use the handle without a check. It also notes the
// control for Fail and clears the edit flag, which is why PrepareEditCtrl sets that flag
// afterwards.
HWND CDataExchange::PrepareCtrl(int id) {
  HWND ctl = m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, id) : nullptr;
  if (!ctl) {
    TRACE("Error: no control with id %d for data exchange\n", id);
    AfxThrowNotSupportedException();
  }
  m_hWndLastControl = ctl;
  m_bEditLastControl = FALSE;
  return ctl;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
  HWND ctl = PrepareCtrl(id);
  m_bEditLastControl = TRUE;
  return ctl;
}

// Never returns, so code after a Fail call does not run and the variable keeps its old value. When
// saving, the focus goes to the last prepared control, and in an edit control the range 0 to
// 0xFFFF selects the text so that typing replaces it.
void CDataExchange::Fail() {
  if (m_bSaveAndValidate && m_hWndLastControl) {
    if (m_pDlgWnd && m_pDlgWnd->m_hWnd)
      ::SendMessage(m_pDlgWnd->m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_hWndLastControl), 1);
    ::SetFocus(m_hWndLastControl);
    if (m_bEditLastControl) ::SendMessage(m_hWndLastControl, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
  }
  AfxThrowUserException();
}

namespace {

std::string window_text(HWND h) {
  // Room for the terminator is added for the call and cut off again: a length of 5 uses 6 bytes
  // and ends as 5.
  int n = ::GetWindowTextLength(h);
  std::string s(static_cast<size_t>(n) + 1, '\0');
  int got = ::GetWindowText(h, s.data(), n + 1);
  s.resize(static_cast<size_t>(got > 0 ? got : 0));
  return s;
}

void report(CDataExchange* dx, UINT id, LPCSTR arg1 = nullptr, LPCSTR arg2 = nullptr) {
  CString text;
  if (arg2) AfxFormatString2(text, id, arg1, arg2);
  else if (arg1) AfxFormatString1(text, id, arg1);
  else AfxFormatString1(text, id, "");
  AfxMessageBoxIn(AfxGetAppOf(dx->m_pDlgWnd), text, MB_ICONEXCLAMATION, id);
}

// A whole number with only blanks around it; false when there is none or it overflows.
bool parse_long(const std::string& s, long long* out, bool allow_negative) {
  const char* p = s.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  if (!*p) return false;
  // Unsigned fields refuse the sign itself, so "-0" fails too.
  if (!allow_negative && *p == '-') return false;
  char* end = nullptr;
  // strtoll sets errno only on an error, so an old ERANGE must be cleared first.
  errno = 0;
  long long v = strtoll(p, &end, 10);
  if (end == p || errno == ERANGE) return false;
  while (*end == ' ' || *end == '\t') ++end;
  // Anything left after the number fails: "12 " passes, while "12a" and "12.5" do not.
  if (*end) return false;
  *out = v;
  return true;
}

bool parse_double(const std::string& s, double* out) {
  const char* p = s.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  if (!*p) return false;
  char* end = nullptr;
  errno = 0;
  double v = strtod(p, &end);
  // strtod also accepts words such as "inf" and "nan"; the finite test turns them away.
  if (end == p || errno == ERANGE || !std::isfinite(v)) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return false;
  *out = v;
  return true;
}

template <class T>
void ddx_integer(CDataExchange* dx, int id, T& value, long long min_v, long long max_v, UINT error_id, bool is_signed) {
  HWND ctl = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate) {
    long long v;
    // Parsing in long long lets the range test see the true number: 300 for a BYTE is above 255,
    // so it is reported instead of being cut to 44. v is compared only after parsing succeeded.
    if (!parse_long(window_text(ctl), &v, is_signed) || v < min_v || v > max_v) {
      report(dx, error_id);
      dx->Fail();
    }
    value = static_cast<T>(v);
  } else {
    char buf[32];
    if (is_signed) snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
    else snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(value));
    ::SetWindowText(ctl, buf);
  }
}

template <class T>
void ddx_real(CDataExchange* dx, int id, T& value, int digits) {
  HWND ctl = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate) {
    double v;
    if (!parse_double(window_text(ctl), &v)) {
      report(dx, AFX_IDP_PARSE_REAL);
      dx->Fail();
    }
    value = static_cast<T>(v);
  } else {
    char buf[64];
    // The digit count comes from the type, FLT_DIG or DBL_DIG, so a float holding 0.1 shows as 0.1
    // and not as 0.100000001490116.
    snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(value));
    ::SetWindowText(ctl, buf);
  }
}

bool is_radio(HWND h) { return (::SendMessage(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0; }

}  // namespace

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND ctl = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate) {
    value = window_text(ctl).c_str();
  } else {
    ::SetWindowText(ctl, value);
  }
}

void DDX_Text(CDataExchange* dx, int id, BYTE& value) { ddx_integer(dx, id, value, 0, 255, AFX_IDP_PARSE_BYTE, false); }
void DDX_Text(CDataExchange* dx, int id, short& value) {
  ddx_integer(dx, id, value, SHRT_MIN, SHRT_MAX, AFX_IDP_PARSE_INT, true);
}
void DDX_Text(CDataExchange* dx, int id, int& value) { ddx_integer(dx, id, value, INT_MIN, INT_MAX, AFX_IDP_PARSE_INT, true); }
void DDX_Text(CDataExchange* dx, int id, UINT& value) { ddx_integer(dx, id, value, 0, UINT_MAX, AFX_IDP_PARSE_UINT, false); }
void DDX_Text(CDataExchange* dx, int id, long& value) { ddx_integer(dx, id, value, LONG_MIN, LONG_MAX, AFX_IDP_PARSE_INT, true); }
void DDX_Text(CDataExchange* dx, int id, float& value) { ddx_real(dx, id, value, FLT_DIG); }
void DDX_Text(CDataExchange* dx, int id, double& value) { ddx_real(dx, id, value, DBL_DIG); }

void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND ctl = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    value = (int)::SendMessage(ctl, BM_GETCHECK, 0, 0);
  } else {
    // The states are 0, 1 and 2 (unchecked, checked, undetermined). Any other number becomes 0, in
    // the caller's variable too, since value is a reference.
    if (value < 0 || value > 2) value = 0;
    ::SendMessage(ctl, BM_SETCHECK, (WPARAM)value, 0);
  }
}

// id must name the first button of the group. The walk follows sibling order up to the next
// control with WS_GROUP, and other controls in between are skipped without being counted. With the
// second of three buttons checked, value becomes 1; with none checked it stays -1, and loading -1
// clears them all.
void DDX_Radio(CDataExchange* dx, int id, int& value) {
  HWND first = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (HWND h = first; h; h = ::GetWindow(h, GW_HWNDNEXT)) {
    if (h != first && (::GetWindowLong(h, GWL_STYLE) & WS_GROUP)) break;
    if (!is_radio(h)) continue;
    if (dx->m_bSaveAndValidate) {
      if (::SendMessage(h, BM_GETCHECK, 0, 0)) value = index;
    } else {
      ::SendMessage(h, BM_SETCHECK, index == value, 0);
    }
    ++index;
  }
}

void DDX_LBString(CDataExchange* dx, int id, CString& value) {
  HWND ctl = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    int sel = (int)::SendMessage(ctl, LB_GETCURSEL, 0, 0);
    if (sel < 0) {
      value.Empty();
      return;
    }
    int n = (int)::SendMessage(ctl, LB_GETTEXTLEN, (WPARAM)sel, 0);
    LPSTR p = value.GetBuffer(n < 0 ? 0 : n);
    ::SendMessage(ctl, LB_GETTEXT, (WPARAM)sel, reinterpret_cast<LPARAM>(p));
    value.ReleaseBuffer();
  } else {
    // The match is by prefix, so "Re" can select "Red". Without a match the old selection is
    // cleared, not left standing.
    if (::SendMessage(ctl, LB_SELECTSTRING, (WPARAM)-1, reinterpret_cast<LPARAM>((LPCSTR)value)) == LB_ERR)
      ::SendMessage(ctl, LB_SETCURSEL, (WPARAM)-1, 0);
  }
}

void DDX_LBStringExact(CDataExchange* dx, int id, CString& value) {
  HWND ctl = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    DDX_LBString(dx, id, value);
  } else {
    // A failed search gives LB_ERR, which is -1, and selecting -1 clears the list box, so no
    // separate case is needed.
    int i = (int)::SendMessage(ctl, LB_FINDSTRINGEXACT, (WPARAM)-1, reinterpret_cast<LPARAM>((LPCSTR)value));
    ::SendMessage(ctl, LB_SETCURSEL, (WPARAM)i, 0);
  }
}

void DDX_LBIndex(CDataExchange* dx, int id, int& index) {
  HWND ctl = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) index = (int)::SendMessage(ctl, LB_GETCURSEL, 0, 0);
  else ::SendMessage(ctl, LB_SETCURSEL, (WPARAM)index, 0);
}

static void combo_text(HWND ctl, CString& value) {
  // The low two style bits hold the kind of combo box. A drop-down list has no edit field, so its
  // text comes from the selected item; the other kinds may hold typed text that is in no item.
  if ((::GetWindowLong(ctl, GWL_STYLE) & 0x3) == CBS_DROPDOWNLIST) {
    int sel = (int)::SendMessage(ctl, CB_GETCURSEL, 0, 0);
    if (sel < 0) {
      value.Empty();
      return;
    }
    int n = (int)::SendMessage(ctl, CB_GETLBTEXTLEN, (WPARAM)sel, 0);
    LPSTR p = value.GetBuffer(n < 0 ? 0 : n);
    ::SendMessage(ctl, CB_GETLBTEXT, (WPARAM)sel, reinterpret_cast<LPARAM>(p));
    value.ReleaseBuffer();
  } else {
    value = window_text(ctl).c_str();
  }
}

void DDX_CBString(CDataExchange* dx, int id, CString& value) {
  HWND ctl = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    combo_text(ctl, value);
  } else if (::SendMessage(ctl, CB_SELECTSTRING, (WPARAM)-1, reinterpret_cast<LPARAM>((LPCSTR)value)) == CB_ERR) {
    ::SetWindowText(ctl, value);  // no item starts so: the edit text (ignored by a drop-down list)
  }
}

void DDX_CBStringExact(CDataExchange* dx, int id, CString& value) {
  HWND ctl = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    combo_text(ctl, value);
  } else {
    int i = (int)::SendMessage(ctl, CB_FINDSTRINGEXACT, (WPARAM)-1, reinterpret_cast<LPARAM>((LPCSTR)value));
    // Text that equals no item goes into the edit field instead.
    if (i != CB_ERR) ::SendMessage(ctl, CB_SETCURSEL, (WPARAM)i, 0);
    else ::SetWindowText(ctl, value);
  }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  HWND ctl = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) index = (int)::SendMessage(ctl, CB_GETCURSEL, 0, 0);
  else ::SendMessage(ctl, CB_SETCURSEL, (WPARAM)index, 0);
}

void DDX_Scroll(CDataExchange* dx, int id, int& value) {
  HWND ctl = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) value = ::GetScrollPos(ctl, SB_CTL);
  else ::SetScrollPos(ctl, SB_CTL, value, TRUE);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // The control is attached once and keeps its window, so later exchanges in either direction
  // return here. The last control noted in dx then stays unchanged.
  if (control.m_hWnd) return;
  HWND ctl = dx->PrepareCtrl(id);
  if (!control.SubclassWindow(ctl)) AfxThrowNotSupportedException();
}

// When loading, this sets a typing limit on the last edit control, so it must directly follow the
// DDX_Text call for the same field. When saving, it checks the length; a length equal to max_chars
// passes.
void DDV_MaxChars(CDataExchange* dx, const CString& value, int max_chars) {
  if (dx->m_bSaveAndValidate) {
    if (value.GetLength() > max_chars) {
      char n[16];
      snprintf(n, sizeof n, "%d", max_chars);
      report(dx, AFX_IDP_PARSE_STRING_SIZE, n);
      dx->Fail();
    }
  } else if (dx->m_hWndLastControl && dx->m_bEditLastControl) {
    ::SendMessage(dx->m_hWndLastControl, EM_LIMITTEXT, (WPARAM)max_chars, 0);
  }
}

namespace {
// Both limits are allowed values. fmt must suit T, because it prints the limits for the message.
template <class T>
void ddv_range(CDataExchange* dx, T value, T min_value, T max_value, const char* fmt, UINT id) {
  if (!dx->m_bSaveAndValidate) return;
  if (value < min_value || value > max_value) {
    char a[40], b[40];
    snprintf(a, sizeof a, fmt, min_value);
    snprintf(b, sizeof b, fmt, max_value);
    report(dx, id, a, b);
    dx->Fail();
  }
}
}  // namespace

void DDV_MinMaxByte(CDataExchange* dx, BYTE value, BYTE min_value, BYTE max_value) {
  // The bytes are widened to int, which is what "%d" expects.
  ddv_range<int>(dx, value, min_value, max_value, "%d", AFX_IDP_PARSE_INT_RANGE);
}
void DDV_MinMaxInt(CDataExchange* dx, int value, int min_value, int max_value) {
  ddv_range<int>(dx, value, min_value, max_value, "%d", AFX_IDP_PARSE_INT_RANGE);
}
void DDV_MinMaxLong(CDataExchange* dx, long value, long min_value, long max_value) {
  ddv_range<long>(dx, value, min_value, max_value, "%ld", AFX_IDP_PARSE_INT_RANGE);
}
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT min_value, UINT max_value) {
  ddv_range<UINT>(dx, value, min_value, max_value, "%u", AFX_IDP_PARSE_INT_RANGE);
}
void DDV_MinMaxDWord(CDataExchange* dx, DWORD value, DWORD min_value, DWORD max_value) {
  ddv_range<unsigned long>(dx, value, min_value, max_value, "%lu", AFX_IDP_PARSE_INT_RANGE);
}
void DDV_MinMaxFloat(CDataExchange* dx, float value, float min_value, float max_value) {
  // Widening float to double is exact, so the comparison gives the same answer as it would in
  // float.
  ddv_range<double>(dx, value, min_value, max_value, "%g", AFX_IDP_PARSE_REAL_RANGE);
}
void DDV_MinMaxDouble(CDataExchange* dx, double value, double min_value, double max_value) {
  ddv_range<double>(dx, value, min_value, max_value, "%g", AFX_IDP_PARSE_REAL_RANGE);
}
