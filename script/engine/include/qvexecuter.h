// The executer behind every script session and the exceptions it throws. Extension libraries
// derive their statement layers from CQVEXECUTER and call its exported members; the virtual
// operations keep their order (destructor, STOPEXECUTE, ONEVENT, ONIDLE, PREPARECONTEXT,
// FREECONTEXT, LOADPROTOTYPER), which derived layers rely on.
#pragma once

#include <afxcoll.h>
#include <afxwin.h>

#include <atomic>
#include <cstdint>

#include "enable.h"

typedef WORD HHSQ;

// Error kinds of the flat interface (low word of an error code).
enum {
  QVHSQ_ERR_GENERAL = 1,
  QVHSQ_ERR_TRANSLATION = 2,
  QVHSQ_ERR_NO_SCRIPT = 3,
  QVHSQ_ERR_TOKEN_LENGTH = 4,
  QVHSQ_ERR_DECLARE_SYNTAX = 5,
  QVHSQ_ERR_DECLARE_NAME = 6,
  QVHSQ_ERR_RUNTIME = 7,
  QVHSQ_ERR_SYNTAX = 8,
  QVHSQ_ERR_CONVERSION_SHOWN = 9,
  QVHSQ_ERR_TOO_MANY_INCLUDES = 10,
  QVHSQ_ERR_GLOBAL_NOT_DECLARED = 11,
  QVHSQ_ERR_LOAD_QV2BASIC = 12,
  // The run was stopped (STOPEXECUTE, REQUESTSTOP) before its end.
  QVHSQ_ERR_STOPPED = 13,
};

// Engine statuses the executer tells apart.
#define QVHSQ_STATUS_RUNTIME static_cast<LONG>(0x80000012u)
#define QVHSQ_STATUS_SYNTAX static_cast<LONG>(0x80000011u)
#define QVHSQ_STATUS_GLOBAL static_cast<LONG>(0x80000010u)

// A failed engine call.
class QV_EXPORT CQVEnaException : public CException {
  DECLARE_DYNAMIC(CQVEnaException)
 public:
  explicit CQVEnaException(LONG status = 0) : m_lStatus(status) {}
  LONG m_lStatus;
};

// An error kind of the flat interface (kind 7 with status 0x80000012, 8 with 0x80000011,
// 11 with 0x80000010, the others with 0).
class QV_EXPORT CQVHsqException : public CQVEnaException {
  DECLARE_DYNAMIC(CQVHsqException)
 public:
  explicit CQVHsqException(LONG kind = QVHSQ_ERR_GENERAL, LONG status = 0) : CQVEnaException(status), m_lKind(kind) {}
  LONG m_lKind;
};

[[noreturn]] QV_EXPORT void QVThrowEnaException(LONG status);
[[noreturn]] QV_EXPORT void QVThrowHsqException(LONG kind);

typedef DWORD CQVEXECUTERFLAG;
#define QVEXECUTER_AUTOPUMP 0x00000001u
#define QVEXECUTER_SUPPORT45 0x00000002u

typedef WORD QV_TYPEVARIABLE;
#define QV_TYPE_INTEGER 1
#define QV_TYPE_LONG 2
#define QV_TYPE_DOUBLE 3
#define QV_TYPE_STRING 4

typedef WORD QV_YIELDLEVEL;

// Host hooks.
typedef BOOL (*QVHSQ_PRETRANSLATEPROC)(MSG* msg);
typedef BOOL (*QVHSQ_PUMPPROC)();
typedef void (*QVHSQ_PRINTPROC)(HHSQ id, LPCSTR text, LPCSTR caption, WORD style);

// One piece of script the debugger can show: its source text, one line-map word per line
// (low 14 bits the document line, bit 14 a line the engine can stop on, bit 15 an armed
// breakpoint), the view lines (shared by the units of one split script) and its file name.
class QV_EXPORT CQVSCRIPTUNIT : public CObject {
  DECLARE_DYNAMIC(CQVSCRIPTUNIT)
 public:
  CQVSCRIPTUNIT(char* text, CWordArray* line_map, CStringArray* view_lines, LPCSTR name);
  ~CQVSCRIPTUNIT() override;
  // Deletes a container of units, its units and their view arrays (each shared array once).
  static void release_container(CObArray* container);
  char* m_pText;            // owned, NUL-terminated
  CWordArray* m_pLineMap;   // owned
  CStringArray* m_pView;    // not owned: released by the container's release
  CString m_strName;
};

#define QVLINE_DOCMASK 0x3FFF
#define QVLINE_CANSTOP 0x4000
#define QVLINE_BREAK 0x8000

namespace qvbasic {
// What the executer asks of its player window while one exists; the player implements it.
class PlayerDisplay {
 public:
  virtual ~PlayerDisplay() = default;
  virtual HWND PlayerHwnd() const = 0;
  virtual void UpdateRunState(BOOL compiling) = 0;
  virtual void ShowScriptName() = 0;
  virtual void ReloadView() = 0;
  virtual void SetCurrentLine(int line, BOOL scroll) = 0;
  virtual void SetErrorLine(int line, BOOL scroll) = 0;
  virtual HWND WatchDialogHwnd() const = 0;
};
struct EngineEntries;
}  // namespace qvbasic

class QV_EXPORT CQVEXECUTER {
 public:
  CQVEXECUTER(HHSQ id, HWND parent);
  virtual ~CQVEXECUTER() noexcept(false);
  virtual void STOPEXECUTE();
  virtual void ONEVENT(LONG value, int a, int b);
  virtual BOOL ONIDLE(LONG count);

 protected:
  virtual void PREPARECONTEXT(BOOL debug);
  virtual void FREECONTEXT();
  virtual void LOADPROTOTYPER();

 public:
  CQVEXECUTER(const CQVEXECUTER&) = delete;
  CQVEXECUTER& operator=(const CQVEXECUTER&) = delete;

  // Run cycle.
  void RUN();
  void RUNINWINDOW(DWORD flags);
  void STOPRUNINWINDOW();
  BOOL ISRUNNING() const;
  BOOL ISSTOPPING() const { return m_wStop != 0; }  // the stop mark of the run
  // The part of the stop that is safe from any thread and from a signal handler: marks the run
  // stopping and asks the engine to end it before its next operation, tight loops included.
  void REQUESTSTOP();
  // What Command$ gives the session's scripts from the next run on.
  void SETCOMMANDLINE(LPCSTR text);
  BOOL ISDEBUGMODE() const;
  void SETPOSTRUNNINGSTATE();
  LONG GETMAINCONTEXT() const;
  void SETEXTENSIONDLL(HINSTANCE module);
  HINSTANCE GETEXTENSIONDLL() const;
  void SETFLAG(CQVEXECUTERFLAG flag);
  void CLEARFLAG(CQVEXECUTERFLAG flag);
  BOOL ISFLAGSET(CQVEXECUTERFLAG flag) const;
  void ENABLESUPPORT45SCR();
  void DISABLESUPPORT45SCR();
  HWND GETPARENTWINDOW() const;
  HWND GETFRAMEWINDOW() const;
  HACCEL GETFRAMEACCELERATOR() const;
  HWND GETFRAMEDIALOGWINDOW() const;
  CWnd* GETSELFMADEPARENTCWND() const;
  int DEBUGCALLBACK();
  WORD GETSTATE() const { return m_wState; }
  HHSQ GETSESSIONID() const { return m_id; }

  // Translation.
  void SETSCRIPTTEXT(LPCSTR text);
  void SETSCRIPTFILENAME(LPCSTR path);
  void ADDINCLUDEFILENAME(const CString& path, DWORD flags);
  void ADDSCRIPTFILENAME(const CString& path, DWORD flags);
  CStringArray* GETVIEWDOCUMENT() const;
  CWordArray* GETMAPPINGLINES() const;
  CString GETFILENAME() const;
  int ENABLENUMBERBUFFER2LOCAL(int chunk) const;
  int ENABLEINDEX2DOCUMENTINDEX(int line) const;
  BOOL ASKSCRIPTNAME(CString& path);
  // The units of the prepared run (null when none) and the chunk offset.
  CObArray* GETCONTAINER() const { return m_pContainer; }
  WORD GETCURRENTUNIT() const { return m_wCurrentUnit; }

  // Message pump and hooks.
  void PUMPMESSAGESCALLBACK(QV_YIELDLEVEL level);
  void ENABLEAUTOPUMPMSG();
  void DISABLEAUTOPUMPMSG();
  void SETPRETRANSLATEMESSAGEPROC(QVHSQ_PRETRANSLATEPROC hook);
  void RESETPRETRANSLATEMESSAGEPROC();
  void SETPUMPMESSAGEPROC(QVHSQ_PUMPPROC hook);
  void RESETPUMPMESSAGEPROC();
  BOOL HASPRETRANSLATEMESSAGEPROC() const { return m_pfnPreTranslate != nullptr; }
  BOOL HASPUMPMESSAGEPROC() const { return m_pfnPump != nullptr; }
  BOOL HASPRINTPROC() const { return m_pfnPrint != nullptr; }

  // Host globals.
  void ADDGLOBALVAR(LPCSTR name, QV_TYPEVARIABLE kind);
  void SETGLOBALINTEGERVAR(LPCSTR name, int value);
  void SETGLOBALLONGVAR(LPCSTR name, LONG value);
  void SETGLOBALDOUBLEVAR(LPCSTR name, double value);
  void SETGLOBALSTRINGVAR(LPCSTR name, LPCSTR value);
  void GETGLOBALINTEGERVAR(LPCSTR name, int* value);
  void GETGLOBALLONGVAR(LPCSTR name, LONG* value);
  void GETGLOBALDOUBLEVAR(LPCSTR name, double* value);
  void GETGLOBALSTRINGVAR(LPCSTR name, LPSTR buffer, int size);

  // Debugging.
  BOOL STEP(BOOL step_into, BOOL show);
  LONG DEBUGSTEPINTO(LONG context, int16_t* chunk, LONG* position);
  void SHOWLINE();
  BOOL ISBREAKPOINT();
  BOOL ISBREAKPOINT(int line);
  void ADDBREAKPOINT(int line);
  void REMOVEBREAKPOINT(int line);
  void TOGGLEBREAKPOINT(int line);
  void CLEARALLBREAKPOINTS();
  void ENUMOPTIONALBREAKPOINTS(int chunk, int line);
  CMapStringToString* GETVARIABLESTOWATCH();
  int UPDATEVARIABLESTOWATCH(LPCSTR name);
  CString GETSTRVALUEFORVAR(LPCSTR name);
  LONG GETENGINEPOSITION() const { return m_lPosition; }

  // Results, messages and exceptions.
  void SETRESULTCODE(UINT code);
  void SETRESULTTEXT(UINT string_id);
  BOOL RETURNCODEMESSAGE(int code, LPCSTR text);
  void ISSUEERRORMSG(UINT string_id, LPCSTR text);
  void REGISTERPRINTPROC(QVHSQ_PRINTPROC hook);
  void UNREGISTERPRINTHOOK();
  void CALLPRINTPROC(int a, int b, LPCSTR text);
  void OUTPUTPROC(ENOUTPUTINFO* record, BOOL map_lines, BOOL show_in_player);
  // Where the last error handed to the print hook or shown arose: the file of its unit (empty
  // for a script text) and the line in that file, from 1; 0 when it had no line of the script.
  int GETERRORPOSITION(CString& file) const;
  void EXCEPTIONREACTION(LONG kind);
  void SUSPENDTHROW(CException* e);
  void RESUMETHROW();
  static BOOL ISCATASTROPHICFAILURE(LONG status);

  // The player window while RUNINWINDOW runs (null otherwise).
  void SETPLAYERDISPLAY(qvbasic::PlayerDisplay* player) { m_pPlayer = player; }

 protected:
  // Private steps of translation and debugging.
  void LOADSCRIPTTOCONTAINER(BOOL debug);
  void ADDSTRINGARRAYTOCONTAINER(CStringArray* lines, const CString& name);
  void ADDFILETOCONTAINER(const CString& path);
  void ADDPROTOTYPERSTOBUFFER();
  void ADDINCLUDEFILESTOBUFFER();
  void ADDHIDEFILETOBUFFER(const CString& path);
  void ADDCONTAINERTOBUFFER();
  void ADDSUBROUTINESTOBUFFER();
  void ADDPUMPCALLTOBUFFER();
  void ADDSUBROUTINESFORINCLUDEFILESTOBUFFER();
  void ADDSUBROUTINESFORINCLUDEFILETOBUFFER(const CString& path);
  void ADDSUBROUTINEFORPROTOTYPERTOBUFFER(const CString& line);
  void ADDHIDESCRIPTFILESTOBUFFER();
  CString CONVERTTOKEN(const CString& line);
  void FREECONTAINER();
  void COPYBREAKPOINTSTOCONTAINER();
  void UPDATEBREAKPOINTS();

 private:
  void open_context(HWND parent);
  void build_and_link();
  void end_prepared_run();
  bool taken_before_dispatch(MSG* msg);
  void register_context_callbacks(bool output);
  void hand_source(LPCSTR text);
  void update_run_state(BOOL compiling);
  void show_script_name();
  void read_globals_back();
  void write_globals_in();
  void release_container();
  LONG engine_step(bool into, int16_t* chunk, LONG* position);
  void fail_step(LONG status);
  int document_line_of(LONG position);
  const CStringArray& include_lines(const CString& path, CStringArray& outside);
  CString name_clash(const char* text) const;

  HHSQ m_id;
  CStringArray* m_pDocument = nullptr;
  CString m_strFileName;
  CWordArray* m_pLineMarks = nullptr;
  CMapStringToString m_watch;
  WORD m_wState = 0;
  CObArray* m_pContainer = nullptr;
  WORD m_wConverted = 0;
  WORD m_wChunkOffset = 0;
  WORD m_wCurrentUnit = 1;
  LONG m_lPosition = 0;
  CStringArray m_includes, m_extensionIncludes, m_scripts, m_hiddenScripts;
  struct GlobalStore;
  GlobalStore* m_pGlobals;
  struct IncludeTexts;
  IncludeTexts* m_pIncludeTexts = nullptr;  // the files read so far, while a preparation runs
  WORD m_wRunning = 0;
  WORD m_wInWindow = 0;
  CString m_strBuffer;
  CQVEXECUTERFLAG m_flags = 0;
  LONG m_lContext = 0;
  HWND m_hParent = nullptr;
  CFrameWnd* m_pHiddenParent = nullptr;
  qvbasic::PlayerDisplay* m_pPlayer = nullptr;
  HACCEL m_hAccel = nullptr;
  QVHSQ_PRETRANSLATEPROC m_pfnPreTranslate = nullptr;
  QVHSQ_PUMPPROC m_pfnPump = nullptr;
  QVHSQ_PRINTPROC m_pfnPrint = nullptr;
  WORD m_wStopInWindow = 0;
  HINSTANCE m_hExtension = nullptr;
  std::atomic<WORD> m_wStop{0};
  CString m_strCommandLine;
  CString m_strErrorFile;
  CStringArray m_wrapperNames;  // the statements of the extension include files, as the script calls them
  int m_nErrorLine = 0;
  WORD m_wValuesSet = 0;  // the host globals were set into the prepared context
  // The result variables' names and the text of the last result code set, handed to the
  // engine after almost every statement: loaded from the module's strings once, not per call.
  CString m_strResultCodeName;
  CString m_strResultTextName;
  CString m_strResultText;
  UINT m_nResultText = 0;
  struct {
    WORD bits;
    LONG kind;
    LONG status;
    WORD cause;
    LONG os_error;
  } m_kept = {0, 0, 0, 0, 0};

  friend struct qvbasic::EngineEntries;
};
