// Results of extension statements (QV_ResultCode, QV_ResultText), the executer's messages to
// the print hook or message boxes, the engine's error output with its line mapping, and the
// keeping of exceptions caught inside window messages.
#include "qvbasic_internal.h"

#include <cstdio>
#include <cstring>
#include <exception>

using qvbasic::check;
using qvbasic::en;
using qvbasic::engine;
using qvbasic::kept_text;
using qvbasic::load_text;

void CQVEXECUTER::SETRESULTCODE(UINT code) {
  LONG value = static_cast<WORD>(code - 2000);
  if (m_strResultCodeName.IsEmpty()) m_strResultCodeName = kept_text(qvbasic::IDS_RESULTCODE);
  check(en(engine().set_long, m_lContext, static_cast<const char*>(m_strResultCodeName), value));
}

void CQVEXECUTER::SETRESULTTEXT(UINT string_id) {
  if (m_strResultTextName.IsEmpty()) m_strResultTextName = kept_text(qvbasic::IDS_RESULTTEXT);
  if (string_id != m_nResultText || m_strResultText.IsEmpty()) {
    m_strResultText = kept_text(string_id);
    m_nResultText = string_id;
  }
  check(en(engine().set_string, m_lContext, static_cast<const char*>(m_strResultTextName), static_cast<const char*>(m_strResultText)));
}

BOOL CQVEXECUTER::RETURNCODEMESSAGE(int code, LPCSTR text) {
  if (code > 2021) {
    ISSUEERRORMSG(static_cast<UINT>(code), text);
    return FALSE;
  }
  SETRESULTCODE(static_cast<UINT>(code));
  SETRESULTTEXT(static_cast<UINT>(code));
  return TRUE;
}

void CQVEXECUTER::ISSUEERRORMSG(UINT string_id, LPCSTR text) {
  m_strErrorFile.Empty();
  m_nErrorLine = 0;
  CString message = load_text(string_id);
  if (text) {
    char area[256];
    std::snprintf(area, sizeof area, static_cast<const char*>(message), text);
    message = area;
  }
  CString caption = load_text(qvbasic::IDS_ERROR_CAPTION);
  if (m_pfnPrint) m_pfnPrint(m_id, message, caption, 0);
  else ::MessageBox(m_hParent, message, caption, MB_ICONERROR);
}

void CQVEXECUTER::REGISTERPRINTPROC(QVHSQ_PRINTPROC hook) { m_pfnPrint = hook; }
void CQVEXECUTER::UNREGISTERPRINTHOOK() { m_pfnPrint = nullptr; }

void CQVEXECUTER::CALLPRINTPROC(int, int, LPCSTR text) {
  CString caption = load_text(qvbasic::IDS_PRINT_CAPTION);
  if (!text) text = "";
  if (m_pfnPrint) m_pfnPrint(m_id, text, caption, 0);
  else ::MessageBox(m_hParent, text, caption, MB_OK);
}

void CQVEXECUTER::OUTPUTPROC(ENOUTPUTINFO* record, BOOL map_lines, BOOL show_in_player) {
  if (!record || (record->status != ENABLE_E_FAIL && record->status != ENABLE_E_SYNTAX)) return;
  int unit = record->chunk;
  if (map_lines) {
    unit = record->chunk - m_wChunkOffset - 1;
    int units = m_pContainer ? static_cast<int>(m_pContainer->GetSize()) : 0;
    if (unit < 0 || unit >= units) return;
  }
  CString caption = load_text(qvbasic::IDS_ERROR_CAPTION);
  CString named = name_clash(record->text ? record->text : "");
  const char* text = named;
  // The host reads where it arose beside the text (GETERRORPOSITION).
  m_strErrorFile.Empty();
  m_nErrorLine = 0;
  if (map_lines) {
    if (CQVSCRIPTUNIT* u = qvbasic::unit_at(m_pContainer, unit)) {
      m_strErrorFile = u->m_strName;
      int line = record->line > 0 ? record->line : 1;
      if (u->m_pLineMap && line <= u->m_pLineMap->GetSize()) m_nErrorLine = (u->m_pLineMap->GetAt(line - 1) & QVLINE_DOCMASK) + 1;
    }
  }
  if (m_wState != 1) show_in_player = m_wState == 3;
  if (show_in_player && m_pPlayer) {
    if (unit != m_wCurrentUnit && unit >= 0) {
      m_wCurrentUnit = static_cast<WORD>(unit);
      m_pPlayer->ReloadView();
      m_pPlayer->ShowScriptName();
    }
    if (map_lines) m_pPlayer->SetErrorLine(ENABLEINDEX2DOCUMENTINDEX(record->line > 0 ? record->line : 1), TRUE);
    ::MessageBox(m_pPlayer->PlayerHwnd(), text, caption, MB_OK);
    m_pPlayer->SetErrorLine(-1, FALSE);
    return;
  }
  if (m_pfnPrint) m_pfnPrint(m_id, text, caption, 0);
  else ::MessageBox(m_hParent, text, caption, MB_ICONERROR);
}

// An engine text that ends in ": NAME" where NAME is also a statement of the extension include
// files (a Sub or variable of the script called like one) says so: the clash is with that
// statement, not with anything the script writer can see.
CString CQVEXECUTER::name_clash(const char* text) const {
  CString result(text);
  const char* colon = std::strrchr(text, ':');
  if (!colon || colon[1] != ' ') return result;
  const char* name = colon + 2;
  for (INT_PTR i = 0; i < m_wrapperNames.GetSize(); ++i) {
    if (m_wrapperNames[i].CompareNoCase(name) != 0) continue;
    result += " (the name of the extension statement ";
    result += m_wrapperNames[i];
    result += ")";
    break;
  }
  return result;
}

int CQVEXECUTER::GETERRORPOSITION(CString& file) const {
  file = m_strErrorFile;
  return m_nErrorLine;
}

void CQVEXECUTER::EXCEPTIONREACTION(LONG kind) {
  static const struct {
    LONG kind;
    UINT text;
  } kShown[] = {{QVHSQ_ERR_NO_SCRIPT, qvbasic::IDS_ERR_NO_SCRIPT},   {QVHSQ_ERR_TOKEN_LENGTH, qvbasic::IDS_ERR_TOKEN},
                {QVHSQ_ERR_DECLARE_SYNTAX, qvbasic::IDS_ERR_DECLARE_SYNTAX},
                {QVHSQ_ERR_DECLARE_NAME, qvbasic::IDS_ERR_DECLARE_NAME}, {QVHSQ_ERR_RUNTIME, qvbasic::IDS_ERR_RUNTIME},
                {QVHSQ_ERR_SYNTAX, qvbasic::IDS_ERR_SYNTAX},         {QVHSQ_ERR_TOO_MANY_INCLUDES, qvbasic::IDS_ERR_INCLUDES},
                {QVHSQ_ERR_LOAD_QV2BASIC, qvbasic::IDS_ERR_LOAD_QV2BASIC}};
  if (kind == QVHSQ_ERR_GENERAL) {
    // Inside a handler the caught exception goes on; elsewhere a general error is raised.
    if (std::current_exception()) throw;
    QVThrowHsqException(QVHSQ_ERR_GENERAL);
  }
  for (const auto& k : kShown)
    if (k.kind == kind) ISSUEERRORMSG(k.text, nullptr);
}

namespace {
enum : WORD {
  kKeptHsq = 0x01,
  kKeptEna = 0x02,
  kKeptMemory = 0x04,
  kKeptNotSupported = 0x08,
  kKeptArchive = 0x10,
  kKeptFile = 0x20,
  kKeptResource = 0x40,
  kKeptOther = 0x80,
};
}  // namespace

void CQVEXECUTER::SUSPENDTHROW(CException* e) {
  if (!e) return;
  if (e->IsKindOf(RUNTIME_CLASS(CQVHsqException))) {
    m_kept.bits |= kKeptHsq;
    m_kept.kind = static_cast<CQVHsqException*>(e)->m_lKind;
    m_kept.status = static_cast<CQVHsqException*>(e)->m_lStatus;
  } else if (e->IsKindOf(RUNTIME_CLASS(CQVEnaException))) {
    m_kept.bits |= kKeptEna;
    m_kept.status = static_cast<CQVEnaException*>(e)->m_lStatus;
  } else if (e->IsKindOf(RUNTIME_CLASS(CMemoryException))) {
    m_kept.bits |= kKeptMemory;
  } else if (e->IsKindOf(RUNTIME_CLASS(CNotSupportedException))) {
    m_kept.bits |= kKeptNotSupported;
  } else if (e->IsKindOf(RUNTIME_CLASS(CArchiveException))) {
    m_kept.bits |= kKeptArchive;
    m_kept.cause = static_cast<WORD>(static_cast<CArchiveException*>(e)->m_cause);
  } else if (e->IsKindOf(RUNTIME_CLASS(CFileException))) {
    m_kept.bits |= kKeptFile;
    m_kept.cause = static_cast<WORD>(static_cast<CFileException*>(e)->m_cause);
    m_kept.os_error = static_cast<CFileException*>(e)->m_lOsError;
  } else if (e->IsKindOf(RUNTIME_CLASS(CResourceException))) {
    m_kept.bits |= kKeptResource;
  } else {
    m_kept.bits |= kKeptOther;
  }
}

void CQVEXECUTER::RESUMETHROW() {
  WORD bits = m_kept.bits;
  if (!bits) return;
  WORD lowest = static_cast<WORD>(bits & (~bits + 1));
  m_kept.bits = static_cast<WORD>(bits & ~lowest);
  switch (lowest) {
    case kKeptHsq:
      throw new CQVHsqException(m_kept.kind, m_kept.status);
    case kKeptEna:
      throw new CQVEnaException(m_kept.status);
    case kKeptMemory:
      AfxThrowMemoryException();
    case kKeptNotSupported:
      AfxThrowNotSupportedException();
    case kKeptArchive:
      AfxThrowArchiveException(m_kept.cause);
    case kKeptFile:
      AfxThrowFileException(m_kept.cause, m_kept.os_error);
    case kKeptResource:
      AfxThrowResourceException();
    default:
      throw new CQVHsqException(QVHSQ_ERR_GENERAL, 0);
  }
}
