// The chain of statement layers under the host-session executer: construction, the virtual
// overrides that run once per run, and the registration of each layer's include file through
// the common library's include-file lookup.
#include "qvscripthost.h"
#include "qvscripthost_internal.h"

#include <qvcommon.h>

#include <cstring>

// ---- dialog layer ----
CQVDIALOGENGINE::CQVDIALOGENGINE(HHSQ id, HWND parent) : CQVEXECUTER(id, parent) {}

CQVDIALOGENGINE::~CQVDIALOGENGINE() noexcept(false) {
  delete m_pComposedDialog;
  m_pComposedDialog = nullptr;
}

void CQVDIALOGENGINE::STOPEXECUTE() {
  // A stop that arrives while a question is open ends that dialog first with code 3, so the
  // statement completes with the dialog's initial values and the script's own stop routine
  // does not run under a modal loop.
  if (!ISRUNNING()) return;
  ENDCOMPOSEDDIALOG(3);
  if (m_pStatementDialog && ::IsWindow(m_pStatementDialog->m_hWnd)) ::EndDialog(m_pStatementDialog->m_hWnd, 3);
  CQVEXECUTER::STOPEXECUTE();
}

void CQVDIALOGENGINE::PREPARECONTEXT(BOOL debug) {
  delete m_pComposedDialog;
  m_pComposedDialog = nullptr;
  m_pStatementDialog = nullptr;
  CQVEXECUTER::PREPARECONTEXT(debug);
}

void CQVDIALOGENGINE::FREECONTEXT() {
  delete m_pComposedDialog;
  m_pComposedDialog = nullptr;
  m_pStatementDialog = nullptr;
  CQVEXECUTER::FREECONTEXT();
}

void CQVDIALOGENGINE::REGISTERINCLUDE(UINT string_id, DWORD flags) {
  char buffer[QVCOMMON_INCLUDE_BUFFER] = {};
  CString name = qvscripthost::load_text(string_id);
  std::strncpy(buffer, name, sizeof buffer - 1);
  if (QVFINDINCLUDEFILE(buffer, 1)) ADDINCLUDEFILENAME(CString(buffer), flags);
}

void CQVDIALOGENGINE::LOADPROTOTYPER() {
  REGISTERINCLUDE(IDS_QVDIAL_INC, 1);
  CQVEXECUTER::LOADPROTOTYPER();
}

// ---- table layer ----
CQVEXECTABLE::CQVEXECTABLE(HHSQ id, HWND parent) : CQVDIALOGENGINE(id, parent) {}

CQVEXECTABLE::~CQVEXECTABLE() noexcept(false) { qvscripthost::delete_values(m_tables); }

void CQVEXECTABLE::LOADPROTOTYPER() {
  REGISTERINCLUDE(IDS_QVTABL_INC, 1);
  CQVDIALOGENGINE::LOADPROTOTYPER();
}

// ---- file layer ----
CQVEXECFILE::CQVEXECFILE(HHSQ id, HWND parent) : CQVEXECTABLE(id, parent) {}
CQVEXECFILE::~CQVEXECFILE() noexcept(false) = default;

void CQVEXECFILE::LOADPROTOTYPER() {
  // A new run: whatever the host did to the read file since the last one, the next read sees.
  forget_read_window();
  REGISTERINCLUDE(IDS_QVFILE_INC, 1);
  CQVEXECTABLE::LOADPROTOTYPER();
}

// The host-session layer is in host_layer.cpp.

// ---- factory ----
QV_CAPI CQVEXECUTER* QV_CREATEOBJECT(HHSQ id, HWND parent) {
  // The base constructor's exception (no engine context) goes on to the engine, which fails
  // the open; only a lack of memory gives null.
  try {
    qvscripthost::install_include_files();
    return new CQVEXECHSQAPI(id, parent);
  } catch (std::bad_alloc&) {
    return nullptr;
  } catch (CMemoryException* e) {
    e->Delete();
    return nullptr;
  }
}
