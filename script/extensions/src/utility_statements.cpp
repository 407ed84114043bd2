// The host-session layer's utility statements: the time of day, text helpers (reverse, field
// of a delimited text, password scrambling), resizing an array, starting programs and the
// clipboard. None of them touches a host session.
#include "parse_field.h"
#include "qvscripthost_internal.h"
#include "time_of_day.h"

#include <platform/programs.h>
#include <qvcore.h>
#include <win/clipboard.h>
#include <win/kernel.h>
#include <win/tasks.h>

#include <algorithm>
#include <cstring>
#include <string>

using qvscripthost::replace_string;

namespace {
constexpr UINT kCannotExecuteDos = 2159;
}  // namespace

CString QVParseField(LPCSTR text, LPCSTR delimiter, int index) {
  return CString(qvscripthost::parse_field(text, delimiter, index, QVSH_TEXT_MAX).c_str());
}

BOOL CQVEXECHSQAPI::EXECGETTIME(BSTR* time) {
  return replace_string(time, qvscripthost::clock_text(qvscripthost::local_now()).c_str());
}

// The scrambler is an obfuscation that keeps a password out of plain sight in a script's
// output; it is no protection of a secret.
BOOL CQVEXECHSQAPI::EXECENCRYPT(LPCSTR text, BSTR* scrambled) {
  LPSTR answer = QVSCRAMBLE(0, text ? text : "");
  std::string kept = answer ? std::string(answer, strnlen(answer, QVSH_TEXT_MAX)) : std::string();
  return replace_string(scrambled, kept.c_str());
}

BOOL CQVEXECHSQAPI::EXECREVERSE(LPCSTR text, BSTR* reversed) {
  std::string work = text ? text : "";
  std::reverse(work.begin(), work.end());
  return replace_string(reversed, work.c_str());
}

BOOL CQVEXECHSQAPI::EXECPARSESTRING(LPCSTR text, LPCSTR delimiter, int16_t index, BSTR* field) {
  // The field goes from the text straight into the variable.
  size_t n = 0;
  const char* p = qvscripthost::parse_field_span(text, delimiter, index, QVSH_TEXT_MAX, &n);
  return !field || SysReAllocStringLen(field, p ? p : "", static_cast<UINT>(n)) ? TRUE : FALSE;
}

BOOL CQVEXECHSQAPI::EXECREDIM(SAFEARRAY** array, int16_t n) {
  // Below -1 there is no element count to give: the array stays as it was.
  if (!array || !*array || n < -1) return TRUE;
  SAFEARRAYBOUND bound;
  bound.cElements = static_cast<ULONG>(n + 1);
  bound.lLbound = 0;
  SafeArrayRedim(*array, &bound);
  return TRUE;
}

BOOL CQVEXECHSQAPI::EXECDOSEXEC(LPCSTR command) {
  // The statement's purpose is a command of the command interpreter: the text goes to the
  // shell as one argument, as "command.com /c" took it.
  if (platform::start_shell_command(command ? command : "") < 32) return REFUSE(kCannotExecuteDos);
  return TRUE;
}

BOOL CQVEXECHSQAPI::EXECWINEXEC(LPCSTR command_line) {
  if (WinExec(command_line ? command_line : "", SW_SHOW) < 32) return REFUSE(qvscripthost::kCannotExecute);
  return TRUE;
}

BOOL CQVEXECHSQAPI::EXECREADCLIPBOARD(BSTR* text) {
  char work[QVSH_TEXT_MAX + 1] = {};
  if (OpenClipboard(GETPARENTWINDOW())) {
    HANDLE data = GetClipboardData(CF_TEXT);
    if (data) {
      const char* p = static_cast<const char*>(GlobalLock(data));
      if (p) {
        size_t n = std::min<size_t>(QVSH_TEXT_MAX, GlobalSize(data));
        std::memcpy(work, p, n);
        work[n] = '\0';
        GlobalUnlock(data);
      }
    }
    CloseClipboard();
  }
  return replace_string(text, work);
}

BOOL CQVEXECHSQAPI::EXECWRITECLIPBOARD(LPCSTR text) {
  const char* source = text ? text : "";
  size_t n = std::strlen(source);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<DWORD>(n + 1));
  if (!memory) return FALSE;
  char* p = static_cast<char*>(GlobalLock(memory));
  if (!p) {
    GlobalFree(memory);
    return FALSE;
  }
  std::memcpy(p, source, n + 1);
  GlobalUnlock(memory);
  if (!OpenClipboard(GETPARENTWINDOW())) {
    // Nothing was handed over: the copy is ours to free, and the script hears of it.
    GlobalFree(memory);
    return REFUSE(qvscripthost::kCannotExecute);
  }
  EmptyClipboard();
  if (!SetClipboardData(CF_TEXT, memory)) GlobalFree(memory);
  CloseClipboard();
  return TRUE;
}

// ---- exports ----
using qvscripthost::run_statement;

QV_CAPI void QVVSI_GETTIME(HHSQ id, BSTR* time) {
  run_statement<CQVEXECHSQAPI>(id, [&](CQVEXECHSQAPI& x) { return x.EXECGETTIME(time); });
}
QV_CAPI void QVVSI_ENCRYPT(HHSQ id, LPCSTR text, BSTR* scrambled) {
  run_statement<CQVEXECHSQAPI>(id, [&](CQVEXECHSQAPI& x) { return x.EXECENCRYPT(text, scrambled); });
}
QV_CAPI void QVVSI_REVERSE(HHSQ id, LPCSTR text, BSTR* reversed) {
  run_statement<CQVEXECHSQAPI>(id, [&](CQVEXECHSQAPI& x) { return x.EXECREVERSE(text, reversed); });
}
QV_CAPI void QVVSI_PARSESTRING(HHSQ id, LPCSTR text, LPCSTR delimiter, int16_t index, BSTR* field) {
  run_statement<CQVEXECHSQAPI>(id, [&](CQVEXECHSQAPI& x) { return x.EXECPARSESTRING(text, delimiter, index, field); });
}
QV_CAPI void QVVSI_REDIM(HHSQ id, SAFEARRAY** array, int16_t n) {
  run_statement<CQVEXECHSQAPI>(id, [&](CQVEXECHSQAPI& x) { return x.EXECREDIM(array, n); });
}
QV_CAPI void QVVSI_DOSEXEC(HHSQ id, LPCSTR command) {
  run_statement<CQVEXECHSQAPI>(id, [&](CQVEXECHSQAPI& x) { return x.EXECDOSEXEC(command); });
}
QV_CAPI void QVVSI_WINEXEC(HHSQ id, LPCSTR command_line) {
  run_statement<CQVEXECHSQAPI>(id, [&](CQVEXECHSQAPI& x) { return x.EXECWINEXEC(command_line); });
}
QV_CAPI void QVVSI_READCLIPBOARD(HHSQ id, BSTR* text) {
  run_statement<CQVEXECHSQAPI>(id, [&](CQVEXECHSQAPI& x) { return x.EXECREADCLIPBOARD(text); });
}
QV_CAPI void QVVSI_WRITECLIPBOARD(HHSQ id, LPCSTR text) {
  run_statement<CQVEXECHSQAPI>(id, [&](CQVEXECHSQAPI& x) { return x.EXECWRITECLIPBOARD(text); });
}
