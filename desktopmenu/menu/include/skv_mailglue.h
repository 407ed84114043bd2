// Mail glue: the mail-information and header libraries loaded by file name for as long as a
// binding lives, wrappers around the entries the launcher uses, the message handed to the
// running mail program, and finding (or starting and awaiting) the mail program's window.
// A static library: the launcher and the URL library each take it in with their own program
// starter (SetMailGlueProgramStarter).
#pragma once

#include <win/types.h>

class CLibraryBinding {
 public:
  explicit CLibraryBinding(LPCSTR file_name);
  virtual ~CLibraryBinding();
  BOOL IsLoaded() const { return handle_ != nullptr; }
  FARPROC GetEntry(LPCSTR name) const;
  HINSTANCE Handle() const { return handle_; }

 private:
  HINSTANCE handle_ = nullptr;
};

class CMailInfoBinding : public CLibraryBinding {
 public:
  CMailInfoBinding() : CLibraryBinding("MAILINFO.DLL") {}
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;
};

class CHeadersBinding : public CLibraryBinding {
 public:
  CHeadersBinding() : CLibraryBinding("QVHEADERS.DLL") {}
};

// The module instance passed to the mail-information library's login query.
void SetMailGlueInstance(HINSTANCE instance);
// How FindMailWindow starts the mail program: (program, arguments) -> 0 when started.
typedef WORD (*MailGlueProgramStarter)(LPCSTR program, LPCSTR arguments);
void SetMailGlueProgramStarter(MailGlueProgramStarter starter);

WORD QVMGetActiveLoginUser(LPSTR buffer, WORD size, CMailInfoBinding* binding);
WORD QVMGetLoginUser(LPSTR buffer, WORD size, WORD mode, CMailInfoBinding* binding);
BOOL QVMGetUserFromField(LPCSTR user, LPSTR buffer, WORD size, CMailInfoBinding* binding);
void* NewMessageForMail(LPCSTR to, LPCSTR from, LPCSTR third, LPCSTR subject, LPCSTR body, LPCSTR login_user,
                        CHeadersBinding* binding);
void PumpOneMessage();
// The "MAILClass" window, starting MAIL.EXE and waiting (pumping, at most 30 seconds) until
// it is ready; 0 when it cannot be found.
HWND FindMailWindow();
// Cut at the last ".", then the part after the last "\", ":" or "/". FALSE for a NULL or
// empty path.
BOOL ProgramBaseName(char* out, LPCSTR path);
// The main window of a running program, found by its module's base name.
BOOL FindProgramWindow(LPCSTR program, HWND* window);

#define MAILGLUE_WAIT_MS 30000
