// QVSCRIPTHOST: the statement extension library of the script engine. Its factory makes the
// session's executer, an object of the top of a chain of statement layers, each adding one family
// of statements to CQVEXECUTER: dialog, table, file, scheduler and host-session statements.
// Every statement is a C export QVVSI_<NAME>(HHSQ, ...) that finds its executer and calls the
// layer's member EXEC<NAME>; FALSE from the member stops the script.
#pragma once

#include "qvbasic.h"

#include <ole2disp.h>

#include <cstdint>

#include "qvscript_dialogs.h"

// String ids of the include files the layers register.
#define IDS_QVDIAL_INC 101
#define IDS_QVTABL_INC 102
#define IDS_QVFILE_INC 103
#define IDS_QVSCHED_INC 104
#define IDS_QVHOST_INC 105
#define IDS_QVSCRIPTHOST_GBL 106

// Longest text a statement hands back through a String variable.
#define QVSH_TEXT_MAX 255
// Largest count READFILE and READNEXT accept, and the line piece read when the count is 0.
#define QVSH_READ_MAX 256

// Countdown notes shown by waiting statements: modeless, created hidden, centred over their
// owner (over the desktop when the owner is minimised). The open mark is 1 while the window
// made by the constructor exists and 0 once the user closed it (Cancel, Abort, close box).
class QV_EXPORT CQVNote : public CDialog {
 public:
  ~CQVNote() override;
  WORD m_wOpen = 0;

 protected:
  CQVNote(LPCSTR template_name, CWnd* owner);
  BOOL OnInitDialog() override;
  void OnCancel() override;

 private:
  CWnd* m_pOwner = nullptr;
};

class QV_EXPORT CQVDelayNote : public CQVNote {
 public:
  explicit CQVDelayNote(CWnd* owner) : CQVNote("DelayNote", owner) {}
};
class QV_EXPORT CQVWaitNote : public CQVNote {
 public:
  explicit CQVWaitNote(CWnd* owner) : CQVNote("WaitNote", owner) {}
};
class QV_EXPORT CQVAbortNote : public CQVNote {
 public:
  explicit CQVAbortNote(CWnd* owner) : CQVNote("AbortNote", owner) {}
};

class QV_EXPORT CQVDIALOGENGINE : public CQVEXECUTER {
 public:
  CQVDIALOGENGINE(HHSQ id, HWND parent);
  ~CQVDIALOGENGINE() noexcept(false) override;
  void STOPEXECUTE() override;

  // The caption of the statement dialogs and of the countdown notes; kept across runs.
  const CString& GETTITLE() const { return m_strTitle; }
  void SETTITLE(LPCSTR title) { m_strTitle = title ? title : ""; }

  // Single-question statements.
  BOOL EXECTITLE(LPCSTR text);
  BOOL EXECASK(LPCSTR prompt, VARIANT* answer, int16_t length);
  BOOL EXECASKQUIET(LPCSTR prompt, VARIANT* answer, int16_t length, BOOL scramble = FALSE);
  BOOL EXECASKPASSWORD(LPCSTR prompt, VARIANT* answer, int16_t length);
  BOOL EXECBUTTON(LPCSTR prompt, BSTR* choice, SAFEARRAY** labels);
  BOOL EXECMENU(LPCSTR prompt, BSTR* choice, SAFEARRAY** entries);
  BOOL EXECRADIO(LPCSTR prompt, BSTR* choice, SAFEARRAY** labels);
  BOOL EXECCHECKLIST(LPCSTR prompt, SAFEARRAY** labels, SAFEARRAY** states);
  BOOL EXECCONFIRM(LPCSTR prompt, int16_t* answer);
  BOOL EXECTYPE(LPCSTR text);

 protected:
  void PREPARECONTEXT(BOOL debug) override;
  void FREECONTEXT() override;
  void LOADPROTOTYPER() override;
  // Registers the include file named by string id when the installation holds it.
  void REGISTERINCLUDE(UINT string_id, DWORD flags);
  // The session's parent window as the owner of the statement dialogs.
  CWnd* GETOWNER() const;
  // Shows a statement dialog modally under the title; the end code (-1 when no window came).
  int SHOWSTATEMENTDIALOG(CQVStatementDialog& dialog);
  // FALSE (the message shown) for Cancel and for a dialog that never came up.
  BOOL ENDEDWELL(int code);
  BOOL ASKVALUE(LPCSTR prompt, VARIANT* answer, int16_t length, BOOL hidden, BOOL scramble);
  template <class Dialog>
  BOOL ASKCHOICE(Dialog& dialog, LPCSTR prompt, BSTR* choice, SAFEARRAY** labels);

  CString m_strTitle;
  CObject* m_pComposedDialog = nullptr;  // owned; the composed dialog being built
  CWnd* m_pStatementDialog = nullptr;    // not owned; the modal question being shown
};

class QV_EXPORT CQVEXECTABLE : public CQVDIALOGENGINE {
 public:
  CQVEXECTABLE(HHSQ id, HWND parent);
  ~CQVEXECTABLE() noexcept(false) override;

 protected:
  void LOADPROTOTYPER() override;

  CMapStringToOb m_tables;  // the script's named tables (owned values)
};

class QV_EXPORT CQVEXECFILE : public CQVEXECTABLE {
 public:
  CQVEXECFILE(HHSQ id, HWND parent);
  ~CQVEXECFILE() noexcept(false) override;

  BOOL EXECDIRTOFILE(LPCSTR file);
  BOOL EXECREADFILE(LPCSTR file, BSTR* line, int16_t count);
  BOOL EXECREADNEXT(BSTR* line, int16_t count);
  BOOL EXECWRITEFILE(LPCSTR file, LPCSTR text);
  BOOL EXECWRITEAPPEND(LPCSTR text);
  BOOL EXECRENAMEFILE(LPCSTR from, LPCSTR to);

 protected:
  void LOADPROTOTYPER() override;

 private:
  BOOL read_from(uint64_t position, BSTR* line, int16_t count);

  // Kept from one run of the session to the next.
  CString m_strReadFile;
  CString m_strWriteFile;
  uint64_t m_readPosition = 0;
  WORD m_wReadMark = 0;
  WORD m_wWriteMark = 0;
};

class QV_EXPORT CQVEXECSCHEDULER : public CQVEXECFILE {
 public:
  CQVEXECSCHEDULER(HHSQ id, HWND parent);
  ~CQVEXECSCHEDULER() noexcept(false) override;
  void ONEVENT(LONG value, int a, int b) override;

  BOOL EXECENABLE(LPCSTR procedure);
  BOOL EXECDISABLE(LPCSTR procedure);
  BOOL EXECTERMINATEEVENT();
  BOOL EXECSCHEDULEON(LPCSTR procedure, LPCSTR days, LPCSTR times);
  BOOL EXECSCHEDULEOFF(LPCSTR procedure);
  BOOL EXECSCHEDULEWAIT();

  BOOL ISEVENTPROCESSING() const { return m_wEventProcessing != 0; }
  BOOL ARENOTESSHOWN() const { return m_wNotesShown != 0; }
  void SETNOTESSHOWN(BOOL shown) { m_wNotesShown = shown ? 1 : 0; }
  // The calendar time a procedure's schedule runs next (0 never, -1 when it has none).
  int64_t GETNEXTRUN(LPCSTR procedure) const;

 protected:
  void PREPARECONTEXT(BOOL debug) override;
  void FREECONTEXT() override;
  void LOADPROTOTYPER() override;

 private:
  LONG run_procedure(LPCSTR name);
  void show_time(CQVNote* note);
  void clear_events();

  WORD m_wNotesShown = 1;       // countdown notes are shown
  CStringArray m_background;    // background procedures, in order, no duplicates
  CMapStringToOb m_schedules;   // procedure name -> owned schedule
  WORD m_wEventProcessing = 0;  // a procedure started by this layer is running
  int16_t m_nLastEvent = -1;    // the last event pair from the engine
  LONG m_lLastEvent = 0;
};

class QV_EXPORT CQVEXECHSQAPI : public CQVEXECSCHEDULER {
 public:
  CQVEXECHSQAPI(HHSQ id, HWND parent);
  ~CQVEXECHSQAPI() noexcept(false) override;

  // Utility statements.
  BOOL EXECGETTIME(BSTR* time);
  BOOL EXECENCRYPT(LPCSTR text, BSTR* scrambled);
  BOOL EXECREVERSE(LPCSTR text, BSTR* reversed);
  BOOL EXECPARSESTRING(LPCSTR text, LPCSTR delimiter, int16_t index, BSTR* field);
  BOOL EXECREDIM(SAFEARRAY** array, int16_t n);
  BOOL EXECDOSEXEC(LPCSTR command);
  BOOL EXECWINEXEC(LPCSTR command_line);
  BOOL EXECREADCLIPBOARD(BSTR* text);
  BOOL EXECWRITECLIPBOARD(LPCSTR text);

 protected:
  void PREPARECONTEXT(BOOL debug) override;
  void FREECONTEXT() override;
  void LOADPROTOTYPER() override;

  // Emulation types; 600 is none of them.
  enum { kType3270 = 200, kType5250 = 201, kTypeTelnet = 202, kTypeUnset = 600 };
  int16_t m_nEmulation = kTypeUnset;
  WORD m_wLineWait = 0;
  CString m_strDefaultSession;
  CString m_strSession;
};

// Field number index (from 1) of text split at the first character of delimiter, at most 255
// characters; an index below 1 gives "", an empty delimiter never splits.
QV_EXPORT CString QVParseField(LPCSTR text, LPCSTR delimiter, int index);

QV_CAPI CQVEXECUTER* QV_CREATEOBJECT(HHSQ id, HWND parent);
