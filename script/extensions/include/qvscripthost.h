// QVSCRIPTHOST: the statement extension library of the script engine. Its factory makes the
// session's executer, an object of the top of a chain of statement layers, each adding one family
// of statements to CQVEXECUTER: dialog, table, file, scheduler and host-session statements.
// Every statement is a C export QVVSI_<NAME>(HHSQ, ...) that finds its executer and calls the
// layer's member EXEC<NAME>; FALSE from the member stops the script.
#pragma once

#include "qvbasic.h"

#include <ole2disp.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace qvscripthost {
struct ReadCache;
}

#include "qvscript_dialogs.h"
#include "qvscript_composed.h"
#include "qvscript_tables.h"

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

  // Composed-dialog statements.
  BOOL EXECSTARTDIALOG();
  BOOL EXECTYPEITEM(LPCSTR text);
  BOOL EXECASKITEM(LPCSTR prompt, VARIANT* value, int16_t id, int16_t length);
  BOOL EXECASKQUIETITEM(LPCSTR prompt, VARIANT* value, int16_t id, int16_t length, BOOL scramble = FALSE);
  BOOL EXECASKPASSWORDITEM(LPCSTR prompt, VARIANT* value, int16_t id, int16_t length);
  BOOL EXECBUTTONITEM(LPCSTR prompt, LPCSTR initial, int16_t id, SAFEARRAY** labels);
  BOOL EXECMENUITEM(LPCSTR prompt, LPCSTR initial, int16_t id, SAFEARRAY** entries);
  BOOL EXECRADIOITEM(LPCSTR prompt, LPCSTR initial, int16_t id, SAFEARRAY** labels);
  BOOL EXECCHECKLISTITEM(LPCSTR prompt, SAFEARRAY** labels, SAFEARRAY** states, int16_t id);
  BOOL EXECSAMELINE();
  BOOL EXECINQUIRE();
  BOOL EXECGETITEMVALUE(int16_t id, VARIANT* value);
  BOOL EXECENDDIALOG();
  // The composed dialog between STARTDIALOG and ENDDIALOG; null when there is none. The table
  // layer adds its list item to it (CQVComposedDialog::SetTableListItem).
  CQVComposedDialog* GETCOMPOSEDDIALOG() const;

 protected:
  // Shows the error of code and answers FALSE, so that the statement stops the script.
  BOOL REFUSE(UINT code) {
    ISSUEERRORMSG(code, nullptr);
    return FALSE;
  }
  // Ends a composed dialog on the screen with code (the script is being stopped).
  void ENDCOMPOSEDDIALOG(int code);
  // Appends an item to the composed dialog, and enters its id when it has one; FALSE (code
  // 2193 shown) for an id already held.
  BOOL ADDCOMPOSEDITEM(CQVDialogItem* item);
  BOOL ASKITEM(LPCSTR prompt, VARIANT* value, int16_t id, int16_t length, BOOL hidden, BOOL scramble);
  template <class Item>
  BOOL CHOICEITEM(Item* item, SAFEARRAY** labels);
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

  BOOL EXECTABLE(LPCSTR name, SAFEARRAY** titles);
  BOOL EXECTABLEADD(LPCSTR name, SAFEARRAY** cells);
  BOOL EXECTABLEDELETE(LPCSTR name);
  BOOL EXECTABLEERASE(LPCSTR name);
  BOOL EXECTABLEGET(LPCSTR name, int16_t row, SAFEARRAY** cells);
  // TABLELIST (item 0: a window of its own) and TABLELISTITEM (item 1: into the composed dialog).
  BOOL EXECTABLELIST(LPCSTR name, int16_t* choice, int16_t id, int16_t item);
  // The first table whose name matches without regard to ASCII case; null when none does.
  CQVTable* FINDTABLE(LPCSTR name) const;

 protected:
  void LOADPROTOTYPER() override;

  CObList m_tables;  // the script's named tables (owned CQVTable objects), in declaration order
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
  void forget_read_window();

  // Kept from one run of the session to the next.
  CString m_strReadFile;
  CString m_strWriteFile;
  uint64_t m_readPosition = 0;
  // The read file held open between READFILE and READNEXT while it stays the same file.
  std::shared_ptr<qvscripthost::ReadCache> m_readCache;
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

  // Terminal session statements.
  BOOL EXECACTIVATE(LPCSTR name);
  BOOL EXECACTIVATEATPOS(LPCSTR name, int16_t left, int16_t top, int16_t width, int16_t height);
  BOOL EXECACTIVATEANDHIDE(LPCSTR name);
  BOOL EXECACTIVATEOLD(LPCSTR host, int16_t number, LPCSTR name);
  BOOL EXECCONNECT(LPCSTR session);
  BOOL EXECDISCONNECT(LPCSTR session);
  BOOL EXECDISCONNECTEXIT(LPCSTR session);
  BOOL EXECDIAL(LPCSTR number, int16_t line);
  BOOL EXECHANGUP();
  BOOL EXECEMULATION(LPCSTR name);
  BOOL EXECSETSERIAL(LPCSTR port, LONG speed, int16_t bits, LPCSTR parity);
  BOOL EXECSETTELNET(LPCSTR host, int16_t port);
  BOOL EXECSETTN3270(LPCSTR host, int16_t a, int16_t b, LPCSTR mode);
  BOOL EXECSETTN5250(LPCSTR host, int16_t a, int16_t b, LPCSTR mode);
  BOOL EXECSETAPPC(LPCSTR first, LPCSTR second);
  BOOL EXECSETNWSAA(LPCSTR a, LPCSTR b, LPCSTR c, LPCSTR d, LPCSTR e, LPCSTR f, int16_t number);
  BOOL EXECSETNTSNA(LPCSTR text);
  BOOL EXECSETDFT(int16_t number);
  BOOL EXECSETPROFILE(LPCSTR session, LPCSTR profile);
  BOOL EXECSETCONFIGFILE(LPCSTR session, LPCSTR file);
  BOOL EXECSENDKEY(LPCSTR keys);
  BOOL EXECSENDKEYFAST(LPCSTR keys);
  BOOL EXECSENDKEYPAS(LPCSTR scrambled);
  BOOL EXECREADSCREEN(BSTR* text, int16_t length, int16_t row, int16_t column);
  BOOL EXECWRITESCREEN(LPCSTR text, int16_t row, int16_t column);
  BOOL EXECREADATTRIBUTE(int16_t row, int16_t column, int16_t* attribute, int16_t* second);
  BOOL EXECREADCURSOR(int16_t* row, int16_t* column);
  BOOL EXECSETCURSOR(int16_t row, int16_t column);
  BOOL EXECSCREENSIZE(int16_t* rows, int16_t* columns);
  BOOL EXECSEARCH(LPCSTR text, int16_t row, int16_t column, int16_t* found_row, int16_t* found_column);
  BOOL EXECCAPTUREON(LPCSTR file, LPCSTR mode);
  BOOL EXECCAPTUREOFF();
  BOOL EXECHIDE(LPCSTR what);
  BOOL EXECSHOW(LPCSTR what);

  // Timed wait statements.
  BOOL EXECWAITX(LONG timeout, int16_t* ready);
  BOOL EXECWAITTEXT(LONG timeout, LPCSTR text, int16_t row, int16_t column, int16_t* found_row, int16_t* found_column);
  BOOL EXECWAITTEXTS(LONG timeout, int16_t* row, int16_t* column, int16_t* index, SAFEARRAY** texts);
  BOOL EXECWAITATTRIBUTE(LONG timeout, int16_t row, int16_t column, int16_t attribute);
  BOOL EXECWAITCURSOR(LONG timeout, int16_t row, int16_t column);
  BOOL EXECWAITLINETEXTS(LPCSTR step, LONG timeout, int16_t* index, SAFEARRAY** texts);
  BOOL EXECSENDANDWAIT(LPCSTR keys, LONG timeout, LPCSTR text);
  BOOL EXECSENDANDWAITARR(LPCSTR keys, LONG timeout, SAFEARRAY** texts, int16_t* index);
  BOOL EXECDELAY(LONG seconds);
  BOOL EXECWAIT(LPCSTR time_text);

  // File transfer and mail statements.
  BOOL EXECFT3270RECEIVE(LPCSTR pc_file, LPCSTR host_file, LPCSTR options);
  BOOL EXECFT3270SEND(LPCSTR pc_file, LPCSTR host_file, LPCSTR options);
  BOOL EXECFTAS400(LPCSTR a, LPCSTR b, LPCSTR c, LPCSTR d);
  BOOL EXECFTASCIIRECEIVE(LPCSTR pc_file, LPCSTR host_command);
  BOOL EXECFTASCIISEND(LPCSTR pc_file, LPCSTR host_command);
  BOOL EXECFTPCONNECT(LPCSTR host, LPCSTR user, LPCSTR password);
  BOOL EXECFTPDISCONNECT();
  BOOL EXECFTPCHANGEDIR(LPCSTR directory);
  BOOL EXECFTPMAKEDIR(LPCSTR directory);
  BOOL EXECFTPDELETEFILE(LPCSTR file);
  BOOL EXECFTPDIRTOFILE(LPCSTR remote, LPCSTR local_file);
  BOOL EXECFTPSEND(LPCSTR local_file, LPCSTR remote_file, LPCSTR mode, LPCSTR options);
  BOOL EXECFTPRECEIVE(LPCSTR local_file, LPCSTR remote_file, LPCSTR mode, LPCSTR options);
  BOOL EXECMAILPREPARE(LPCSTR from, LPCSTR subject, LPCSTR body_file, LPCSTR options);
  BOOL EXECMAILADDRESS(LPCSTR kind, LPCSTR address);
  BOOL EXECMAILATTACH(LPCSTR file);
  BOOL EXECMAILSEND();

  // An entry of the host-session library, loaded by name at its first use and freed with the
  // executer; null when the library or the entry is missing.
  FARPROC HSQENTRY(LPCSTR name);

  // The emulation type (600: none chosen) and the session names of the run.
  int16_t GETEMULATION() const { return m_nEmulation; }
  const CString& GETSESSIONNAME() const { return m_strSession; }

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

  BOOL HSQLOADED() const { return m_hHsqapi != nullptr; }
  // Connecting on demand: TRUE when CONNECTEM took the current session; otherwise *answer
  // holds what the statement is to return.
  BOOL CONNECTONDEMAND(BOOL* answer);
  // The outcomes of an HSQAPI call with its status.
  BOOL OUTCOMER(BOOL ok, uint16_t status);
  BOOL OUTCOMEQ(BOOL ok, uint16_t status);
  BOOL OUTCOMEX(BOOL ok, uint16_t status);
  // The type of an emulation name (600 when it names none).
  static int16_t EMULATIONTYPE(LPCSTR name);
  // The guards of the waiting statements: inside an event (2157), then the emulation (2156).
  BOOL WAITGUARDS(bool refuse_telnet, bool refuse_other_than_telnet);
  // Selects the emulation by name as EMULATION does; FALSE when the script is to stop.
  BOOL SELECTEMULATION(LPCSTR name);
  void RELEASESESSION();

 private:
  BOOL activated(LPCSTR name, BOOL ok, uint16_t status);
  BOOL session_letters(CString& session);
  // Connects on demand and reads two Integer variables through read (outcome R).
  BOOL read_two(int16_t* first, int16_t* second, const std::function<BOOL(int16_t*, int16_t*, uint16_t&)>& read);
  HWND emulator_window();
  BOOL waited(int ended, uint16_t status, UINT not_met);
  // A wait whose poll (answering 0 go on, 1 met, 2 failed) fills the status.
  BOOL polled_wait(bool refuse_telnet, LONG timeout, const std::function<int(uint16_t&)>& poll, UINT not_met);
  void end_line_wait();
  // The bodies of the statements once their guards passed and the session is connected, so
  // that SENDANDWAIT and SENDANDWAITARR connect once for the keys and the wait.
  BOOL send_keys(LPCSTR keys);
  // SENDKEYFAST's send and outcome on a connected session (telnet's SENDKEY too).
  BOOL send_keys_fast(LPCSTR keys);
  BOOL wait_text(LONG timeout, LPCSTR text, int16_t row, int16_t column, int16_t* found_row, int16_t* found_column);
  BOOL wait_texts(LONG timeout, int16_t* row, int16_t* column, int16_t* index, SAFEARRAY** texts);
  void line_set(LPCSTR* texts, LONG count);
  BOOL line_wait(LONG timeout, int16_t* index);
  // The index variable (found + 1, or 0 when not met) and result 2000 or 2007 of a line wait.
  BOOL line_found(bool met, int16_t found, int16_t* index);
  // The guards and the connection, on telnet the line wait prepared (prepare), the keys, then the
  // wait: on telnet the line wait for timeout seconds into index, else other_wait.
  BOOL send_and_wait(LPCSTR keys, const std::function<void()>& prepare, LONG timeout, int16_t* index,
                     const std::function<BOOL()>& other_wait);
  // Outcome R of a transfer, after stopping the run when HSQAPI gave up on WM_QUIT.
  BOOL transferred(BOOL ok, uint16_t status);
  // A transfer over the session: the emulation it needs (600: any), connecting, the call.
  BOOL session_transfer(int16_t needed, const std::function<BOOL(uint16_t&)>& call);
  HINSTANCE m_hHsqapi = nullptr;
  WORD m_wHsqapiTried = 0;
};

// Field number index (from 1) of text split at the first character of delimiter, at most 255
// characters; an index below 1 gives "", an empty delimiter never splits.
QV_EXPORT CString QVParseField(LPCSTR text, LPCSTR delimiter, int index);

QV_CAPI CQVEXECUTER* QV_CREATEOBJECT(HHSQ id, HWND parent);
