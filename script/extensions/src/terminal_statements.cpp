// The host-session layer's terminal statements: starting and choosing sessions, their
// connection settings, keys, the screen, the cursor, searching, capturing and the emulator
// window. Each checks its arguments and the emulation type, connects on demand where it works
// on the session, calls HSQAPI and turns the status into the script's result.
#include "hsq_call.h"
#include "qvscripthost_internal.h"

#include <platform/ascii.h>
#include <qvcore.h>
#include <win/user.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using qvscripthost::replace_string;

namespace {
// Runs a script's terminal statements against the current host session. Each export passes through
// run_statement to one executer member, which checks its arguments, connects first where it needs
// a live session, makes the HSQ call and hands the success flag and status to an OUTCOME member.
// Two fields tie the statements together: m_strSession, changed by activating, connecting and
// disconnecting, and m_nEmulation, changed by accepted connection settings and read by the type
// checks and the window search.
constexpr UINT kExpectedLetter = 2141;
constexpr UINT kCaptureMode = 2019;
constexpr UINT kReadError = 2017;
// The longest screen read a script can ask for.
constexpr int16_t kReadScreenMax = 7000;

bool is_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }

// Compares without regard to ASCII case; a null argument counts as empty text.
bool same(LPCSTR a, const char* b) { return platform::ascii::iequals(a ? a : "", b); }
}  // namespace

using qvscripthost::kNotThisEmulation;
using qvscripthost::text_or_empty;

// The common end of the activate statements: the name becomes the current session only after a
// successful start, so a failed one leaves the earlier session current.
BOOL CQVEXECHSQAPI::activated(LPCSTR name, BOOL ok, uint16_t status) {
  if (ok) m_strSession = text_or_empty(name);
  return OUTCOMEX(ok, status);
}

BOOL CQVEXECHSQAPI::EXECACTIVATE(LPCSTR name) {
  uint16_t status = 0;
  BOOL ok = HSQ(ACTIVATE, status, name);
  return activated(name, ok, status);
}

BOOL CQVEXECHSQAPI::EXECACTIVATEATPOS(LPCSTR name, int16_t left, int16_t top, int16_t width, int16_t height) {
  uint16_t status = 0;
  BOOL ok = HSQ(ACTIVATEATPOS, status, name, left, top, width, height);
  return activated(name, ok, status);
}

BOOL CQVEXECHSQAPI::EXECACTIVATEANDHIDE(LPCSTR name) {
  uint16_t status = 0;
  BOOL ok = HSQ(ACTIVATEANDHIDE, status, name);
  return activated(name, ok, status);
}

BOOL CQVEXECHSQAPI::EXECACTIVATEOLD(LPCSTR host, int16_t number, LPCSTR name) {
  // The settings and the start in one statement: only a failing start is reported, and the
  // emulation type stays as it was.
  uint16_t status = 0;
  // These fill the places where EXECSETTN3270 and EXECSETTN5250 pass b and the mode flag, so the
  // flag is 1, as it is there for any mode but the one named.
  int16_t one = 1, zero = 0;
  if (m_nEmulation == kTypeTelnet)
    HSQ(SETTELNET, status, host, number);
  else if (m_nEmulation == kType3270)
    HSQ(SETTN3270, status, host, number, zero, one);
  else
    HSQ(SETTN5250, status, host, number, zero, one);
  return EXECACTIVATE(name);
}

// Upper-cases the name in place, even when it then returns FALSE, and tests only the first
// character: "a1" becomes "A1" and passes, while "1a" becomes "1A" and fails, as does an empty
// name.
BOOL CQVEXECHSQAPI::session_letters(CString& session) {
  std::string upper = platform::ascii::upper(static_cast<LPCSTR>(session));
  session = upper.c_str();
  return !upper.empty() && is_upper_letter(upper[0]);
}

BOOL CQVEXECHSQAPI::EXECCONNECT(LPCSTR text) {
  CString session = text_or_empty(text);
  // Connecting also takes a name that starts with '*'. session_letters runs first, so such a name
  // is upper-cased as well: "*abc" is passed on as "*ABC".
  if (!session_letters(session) && !(session.GetLength() > 0 && session[0] == '*')) return REFUSE(kExpectedLetter);
  uint16_t status = 0;
  BOOL ok = HSQ(CONNECTEM, status, static_cast<LPCSTR>(session));
  // The upper-cased form is what later statements find as the current session.
  if (ok) m_strSession = session;
  return OUTCOMEQ(ok, status);
}

BOOL CQVEXECHSQAPI::EXECDISCONNECT(LPCSTR text) {
  CString session = text_or_empty(text);
  if (!session_letters(session)) return REFUSE(kExpectedLetter);
  uint16_t status = 0;
  BOOL ok = HSQ(DISCONNECTEM, status, static_cast<LPCSTR>(session));
  // After a successful disconnect the default session becomes current again, whichever session was
  // named; a failure keeps the current one.
  if (ok) m_strSession = m_strDefaultSession;
  return OUTCOMER(ok, status);
}

BOOL CQVEXECHSQAPI::EXECDISCONNECTEXIT(LPCSTR text) {
  CString session = text_or_empty(text);
  if (!session_letters(session)) return REFUSE(kExpectedLetter);
  uint16_t status = 0;
  BOOL ok = HSQ(DISCONNECTEXITEM, status, static_cast<LPCSTR>(session));
  if (ok) m_strSession = m_strDefaultSession;
  return OUTCOMER(ok, status);
}

BOOL CQVEXECHSQAPI::EXECDIAL(LPCSTR number, int16_t line) {
  BOOL answer = TRUE;
  // When CONNECTONDEMAND returns FALSE the statement ends here, and what it put in answer becomes
  // the statement's result. The other statements that need a live session follow the same pattern.
  if (!CONNECTONDEMAND(&answer)) return answer;
  uint16_t status = 0;
  BOOL ok = HSQ(DIAL, status, number, line);
  return OUTCOMER(ok, status);
}

BOOL CQVEXECHSQAPI::EXECHANGUP() {
  BOOL answer = TRUE;
  if (!CONNECTONDEMAND(&answer)) return answer;
  uint16_t status = 0;
  BOOL ok = HSQ(HANGUP, status);
  return OUTCOMER(ok, status);
}

BOOL CQVEXECHSQAPI::EXECEMULATION(LPCSTR name) { return SELECTEMULATION(text_or_empty(name)); }

BOOL CQVEXECHSQAPI::EXECSETSERIAL(LPCSTR port, LONG speed, int16_t bits, LPCSTR parity) {
  uint16_t status = 0;
  BOOL ok = HSQ(SETSERIAL, status, port, static_cast<int32_t>(speed), bits, parity);
  // A serial line counts as the telnet type, so the statements refused for telnet are refused here
  // too. As in the other settings statements, the type changes only when the settings were
  // accepted.
  if (ok) m_nEmulation = kTypeTelnet;
  return OUTCOMEQ(ok, status);
}

BOOL CQVEXECHSQAPI::EXECSETTELNET(LPCSTR host, int16_t port) {
  uint16_t status = 0;
  BOOL ok = HSQ(SETTELNET, status, host, port);
  if (ok) m_nEmulation = kTypeTelnet;
  return OUTCOMEQ(ok, status);
}

BOOL CQVEXECHSQAPI::EXECSETTN3270(LPCSTR host, int16_t a, int16_t b, LPCSTR mode) {
  // Only "NonExtendedDS", in any case, turns the flag off; a null, empty or unknown mode leaves it
  // at 1.
  int16_t extended = same(mode, "NonExtendedDS") ? 0 : 1;
  uint16_t status = 0;
  BOOL ok = HSQ(SETTN3270, status, host, a, b, extended);
  if (ok) m_nEmulation = kType3270;
  return OUTCOMEQ(ok, status);
}

BOOL CQVEXECHSQAPI::EXECSETTN5250(LPCSTR host, int16_t a, int16_t b, LPCSTR mode) {
  // Works like the 3270 mode: only "MONOCHROME" gives 0, and anything else gives 1.
  int16_t colour = same(mode, "MONOCHROME") ? 0 : 1;
  uint16_t status = 0;
  BOOL ok = HSQ(SETTN5250, status, host, a, b, colour);
  if (ok) m_nEmulation = kType5250;
  return OUTCOMEQ(ok, status);
}

BOOL CQVEXECHSQAPI::EXECSETAPPC(LPCSTR first, LPCSTR second) {
  uint16_t status = 0;
  BOOL ok = HSQ(SETAPPC, status, first, second);
  // These settings select the 5250 type, although no TN5250 host is given.
  if (ok) m_nEmulation = kType5250;
  return OUTCOMEQ(ok, status);
}

BOOL CQVEXECHSQAPI::EXECSETNWSAA(LPCSTR a, LPCSTR b, LPCSTR c, LPCSTR d, LPCSTR e, LPCSTR f, int16_t number) {
  uint16_t status = 0;
  BOOL ok = HSQ(SETNWSAA, status, a, b, c, d, e, f, number);
  if (ok) m_nEmulation = kType3270;
  return OUTCOMEQ(ok, status);
}

BOOL CQVEXECHSQAPI::EXECSETNTSNA(LPCSTR text) {
  uint16_t status = 0;
  BOOL ok = HSQ(SETNTSNA, status, text);
  if (ok) m_nEmulation = kType3270;
  return OUTCOMEQ(ok, status);
}

BOOL CQVEXECHSQAPI::EXECSETDFT(int16_t number) {
  uint16_t status = 0;
  BOOL ok = HSQ(SETDFT, status, number);
  if (ok) m_nEmulation = kType3270;
  return OUTCOMEQ(ok, status);
}

BOOL CQVEXECHSQAPI::EXECSETPROFILE(LPCSTR session, LPCSTR profile) {
  if (m_nEmulation == kTypeTelnet) return REFUSE(kNotThisEmulation);
  uint16_t status = 0;
  // Only the first character is passed, as its code: "A" gives 65, "a" gives 97 because nothing is
  // upper-cased here, and an empty name gives 0. The unsigned cast keeps codes above 127 from
  // turning negative.
  int16_t letter = static_cast<unsigned char>(text_or_empty(session)[0]);
  BOOL ok = HSQ(SETPROFILE, status, letter, profile);
  return OUTCOMER(ok, status);
}

BOOL CQVEXECHSQAPI::EXECSETCONFIGFILE(LPCSTR session, LPCSTR file) {
  if (m_nEmulation == kTypeTelnet) return REFUSE(kNotThisEmulation);
  uint16_t status = 0;
  int16_t letter = static_cast<unsigned char>(text_or_empty(session)[0]);
  BOOL ok = HSQ(SETCONFIGFILE, status, letter, file);
  return OUTCOMER(ok, status);
}

BOOL CQVEXECHSQAPI::EXECSENDKEYFAST(LPCSTR keys) {
  BOOL answer = TRUE;
  if (!CONNECTONDEMAND(&answer)) return answer;
  return send_keys_fast(keys);
}

// Sends without checking the connection, so the caller must have been through CONNECTONDEMAND, as
// EXECSENDKEYFAST has.
BOOL CQVEXECHSQAPI::send_keys_fast(LPCSTR keys) {
  uint16_t status = 0;
  BOOL ok = HSQ(SENDKEYEM, status, keys);
  return OUTCOMER(ok, status);
}

BOOL CQVEXECHSQAPI::EXECSENDKEYPAS(LPCSTR scrambled) {
  LPSTR clear = QVSCRAMBLE(1, text_or_empty(scrambled));
  // A null result becomes an empty key string, and the copy reads at most QVSH_TEXT_MAX characters
  // even if no terminator is found.
  std::string keys = clear ? std::string(clear, strnlen(clear, QVSH_TEXT_MAX)) : std::string();
  // The result is kept in a variable so that the keys can be overwritten after the call has
  // finished with them and before returning.
  BOOL answer = EXECSENDKEY(keys.c_str());
  // The clear password does not outlive the statement in this library's memory.
  std::fill(keys.begin(), keys.end(), '\0');
  return answer;
}

BOOL CQVEXECHSQAPI::EXECREADSCREEN(BSTR* text, int16_t length, int16_t row, int16_t column) {
  BOOL answer = TRUE;
  if (!CONNECTONDEMAND(&answer)) return answer;
  // The length comes from the script: it is checked before it sizes the buffer.
  if (length < 0 || length > kReadScreenMax) return RETURNCODEMESSAGE(kReadError, nullptr);
  // One extra byte holds the terminator: a length of 80 makes 81 bytes, and a length of 0 still
  // leaves one, so data() and back() stay valid.
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  uint16_t status = 0;
  BOOL ok = HSQ(READSCREEN, status, buffer.data(), length, row, column);
  if (ok) {
    // Set again after the call, which had the buffer to write into, so that the text surely ends
    // inside it.
    buffer.back() = '\0';
    // The script's string is replaced only after a successful read; if the replacement fails, the
    // statement returns FALSE without going through OUTCOMER.
    if (!replace_string(text, buffer.data())) return FALSE;
  }
  return OUTCOMER(ok, status);
}

BOOL CQVEXECHSQAPI::EXECWRITESCREEN(LPCSTR text, int16_t row, int16_t column) {
  // Tested before connecting, so that a statement the emulation type rules out does not start a
  // connection.
  if (m_nEmulation == kTypeTelnet) return REFUSE(kNotThisEmulation);
  BOOL answer = TRUE;
  if (!CONNECTONDEMAND(&answer)) return answer;
  uint16_t status = 0;
  BOOL ok = HSQ(WRITESCREEN, status, text, row, column);
  return OUTCOMEQ(ok, status);
}

BOOL CQVEXECHSQAPI::EXECREADATTRIBUTE(int16_t row, int16_t column, int16_t* attribute, int16_t* second) {
  if (m_nEmulation == kTypeTelnet) return REFUSE(kNotThisEmulation);
  BOOL answer = TRUE;
  if (!CONNECTONDEMAND(&answer)) return answer;
  // The call works on local copies that start with the script's values, or 0 for a null pointer.
  // They are copied back only on success, so a failed read leaves the script's variables as they
  // were.
  int16_t value = attribute ? *attribute : 0, other = second ? *second : 0;
  uint16_t status = 0;
  BOOL ok = HSQ(READATTRIBUTE, status, row, column, &value, &other);
  if (ok) {
    if (attribute) *attribute = value;
    if (second) *second = other;
  }
  return OUTCOMER(ok, status);
}

// Shared by the statements that read a pair of numbers. The callback gets the addresses of locals,
// never the script's own pointers, so it need not test for null; the results reach the script only
// when the callback succeeds.
BOOL CQVEXECHSQAPI::read_two(int16_t* first, int16_t* second, const std::function<BOOL(int16_t*, int16_t*, uint16_t&)>& read) {
  BOOL answer = TRUE;
  if (!CONNECTONDEMAND(&answer)) return answer;
  int16_t a = first ? *first : 0, b = second ? *second : 0;
  uint16_t status = 0;
  BOOL ok = read(&a, &b, status);
  if (ok) {
    if (first) *first = a;
    if (second) *second = b;
  }
  return OUTCOMER(ok, status);
}

BOOL CQVEXECHSQAPI::EXECREADCURSOR(int16_t* row, int16_t* column) {
  return read_two(row, column, [&](int16_t* r, int16_t* c, uint16_t& status) { return HSQ(READCURSOR, status, r, c); });
}

BOOL CQVEXECHSQAPI::EXECSETCURSOR(int16_t row, int16_t column) {
  if (m_nEmulation == kTypeTelnet) return REFUSE(kNotThisEmulation);
  BOOL answer = TRUE;
  if (!CONNECTONDEMAND(&answer)) return answer;
  uint16_t status = 0;
  BOOL ok = HSQ(SETCURSOREM, status, row, column);
  return OUTCOMEQ(ok, status);
}

BOOL CQVEXECHSQAPI::EXECSCREENSIZE(int16_t* rows, int16_t* columns) {
  return read_two(rows, columns, [&](int16_t* r, int16_t* c, uint16_t& status) { return HSQ(SCREENSIZE, status, r, c); });
}

// The position goes in as the starting point and comes back through the same two locals. The
// script's variables get the start before connecting, so they hold it if the connection fails.
// After the call they are written whatever its outcome, unlike in read_two.
BOOL CQVEXECHSQAPI::EXECSEARCH(LPCSTR text, int16_t row, int16_t column, int16_t* found_row, int16_t* found_column) {
  int16_t r = row, c = column;
  if (found_row) *found_row = r;
  if (found_column) *found_column = c;
  BOOL answer = TRUE;
  if (!CONNECTONDEMAND(&answer)) return answer;
  uint16_t status = 0;
  BOOL ok = HSQ(SEARCHEM, status, text, &r, &c);
  if (found_row) *found_row = r;
  if (found_column) *found_column = c;
  return OUTCOMER(ok, status);
}

BOOL CQVEXECHSQAPI::EXECCAPTUREON(LPCSTR file, LPCSTR mode) {
  // The mode is settled before connecting: overwrite is passed as 2 and append as 1, and any other
  // text, a null included, is refused without touching the session.
  int16_t how = 0;
  if (same(mode, "OVERWRITE"))
    how = 2;
  else if (same(mode, "APPEND"))
    how = 1;
  else
    return REFUSE(kCaptureMode);
  BOOL answer = TRUE;
  if (!CONNECTONDEMAND(&answer)) return answer;
  uint16_t status = 0;
  BOOL ok = HSQ(CAPTUREON, status, file, how);
  return OUTCOMEQ(ok, status);
}

BOOL CQVEXECHSQAPI::EXECCAPTUREOFF() {
  // Only telnet sessions capture; on the other types there is nothing to end.
  if (m_nEmulation != kTypeTelnet) return TRUE;
  // This entry takes no status argument, so it is looked up and called directly, and a missing
  // entry has to be reported here. Nothing connects on demand, since ending a capture needs no new
  // connection.
  auto off = HSQENTRYOF(CAPTUREOFF);
  if (!off) return REFUSE(2000 + qvscripthost::kHsqLoadError);
  return off() ? TRUE : FALSE;
}

// Asks first for the window that belongs to the current session. If that entry is missing or gives
// no window, it falls back to a top-level window of the emulation type's class, which need not be
// the one of m_strSession when several are open.
HWND CQVEXECHSQAPI::emulator_window() {
  HWND window = nullptr;
  if (auto connection = HSQENTRYOF(GETCONNECTIONWINDOW)) window = connection(m_strSession);
  if (window) return window;
  switch (m_nEmulation) {
    case kType3270:
      return FindWindow("t3270_WINDOW", nullptr);
    case kType5250:
      return FindWindow("t5250_WINDOW", nullptr);
    case kTypeTelnet:
      return FindWindow("TelnetClass", nullptr);
    default:
      return nullptr;
  }
}

// An unknown word returns FALSE, but an emulator window that cannot be found still counts as
// success, because there is nothing to minimize.
BOOL CQVEXECHSQAPI::EXECHIDE(LPCSTR what) {
  if (same(what, "Timer")) {
    SETNOTESSHOWN(FALSE);
    return TRUE;
  }
  if (!same(what, "Emulation")) return FALSE;
  HWND window = emulator_window();
  // SendMessage waits until the window has handled the command, so the next statement finds it
  // already minimized.
  if (window && IsWindow(window)) SendMessage(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  return TRUE;
}

BOOL CQVEXECHSQAPI::EXECSHOW(LPCSTR what) {
  if (same(what, "Timer")) {
    SETNOTESSHOWN(TRUE);
    return TRUE;
  }
  if (!same(what, "Emulation")) return FALSE;
  HWND window = emulator_window();
  // Only a minimized window is restored and raised; one that is already open keeps its place among
  // the other windows.
  if (window && IsWindow(window) && IsIconic(window)) {
    SendMessage(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    BringWindowToTop(window);
  }
  return TRUE;
}

// ---- exports ----
using qvscripthost::run_statement;
// Relies on a parameter named id in the export that uses it. The lambda captures the export's
// arguments by reference, and the member's result goes to run_statement, because the exports
// themselves return nothing.
#define QVSH_HOST(call) run_statement<CQVEXECHSQAPI>(id, [&](CQVEXECHSQAPI& x) { return x.call; })

QV_CAPI void QVVSI_ACTIVATE(HHSQ id, LPCSTR name) { QVSH_HOST(EXECACTIVATE(name)); }
// The four numbers are left, top, width and height, in that order.
QV_CAPI void QVVSI_ACTIVATEATPOS(HHSQ id, LPCSTR name, int16_t a, int16_t b, int16_t c, int16_t d) {
  QVSH_HOST(EXECACTIVATEATPOS(name, a, b, c, d));
}
QV_CAPI void QVVSI_ACTIVATEANDHIDE(HHSQ id, LPCSTR name) { QVSH_HOST(EXECACTIVATEANDHIDE(name)); }
QV_CAPI void QVVSI_ACTIVATEOLD(HHSQ id, LPCSTR host, int16_t number, LPCSTR name) { QVSH_HOST(EXECACTIVATEOLD(host, number, name)); }
QV_CAPI void QVVSI_CONNECT(HHSQ id, LPCSTR session) { QVSH_HOST(EXECCONNECT(session)); }
QV_CAPI void QVVSI_DISCONNECT(HHSQ id, LPCSTR session) { QVSH_HOST(EXECDISCONNECT(session)); }
QV_CAPI void QVVSI_DISCONNECTEXIT(HHSQ id, LPCSTR session) { QVSH_HOST(EXECDISCONNECTEXIT(session)); }
QV_CAPI void QVVSI_DIAL(HHSQ id, LPCSTR number, int16_t line) { QVSH_HOST(EXECDIAL(number, line)); }
QV_CAPI void QVVSI_HANGUP(HHSQ id) { QVSH_HOST(EXECHANGUP()); }
QV_CAPI void QVVSI_EMULATION(HHSQ id, LPCSTR name) { QVSH_HOST(EXECEMULATION(name)); }
QV_CAPI void QVVSI_SETSERIAL(HHSQ id, LPCSTR port, LONG speed, int16_t bits, LPCSTR parity) {
  QVSH_HOST(EXECSETSERIAL(port, speed, bits, parity));
}
QV_CAPI void QVVSI_SETTELNET(HHSQ id, LPCSTR host, int16_t port) { QVSH_HOST(EXECSETTELNET(host, port)); }
QV_CAPI void QVVSI_SETTN3270(HHSQ id, LPCSTR host, int16_t a, int16_t b, LPCSTR mode) { QVSH_HOST(EXECSETTN3270(host, a, b, mode)); }
QV_CAPI void QVVSI_SETTN5250(HHSQ id, LPCSTR host, int16_t a, int16_t b, LPCSTR mode) { QVSH_HOST(EXECSETTN5250(host, a, b, mode)); }
// The exported name differs from the member's: this one leads to EXECSETAPPC, and the two 3270
// exports that follow lead to EXECSETNWSAA and EXECSETNTSNA.
QV_CAPI void QVVSI_SETPCSAPPC(HHSQ id, LPCSTR first, LPCSTR second) { QVSH_HOST(EXECSETAPPC(first, second)); }
QV_CAPI void QVVSI_SETNWSAA3270(HHSQ id, LPCSTR a, LPCSTR b, LPCSTR c, LPCSTR d, LPCSTR e, LPCSTR f, int16_t n) {
  QVSH_HOST(EXECSETNWSAA(a, b, c, d, e, f, n));
}
QV_CAPI void QVVSI_SETNTSNA3270(HHSQ id, LPCSTR text) { QVSH_HOST(EXECSETNTSNA(text)); }
QV_CAPI void QVVSI_SETDFT(HHSQ id, int16_t number) { QVSH_HOST(EXECSETDFT(number)); }
QV_CAPI void QVVSI_SETPROFILE(HHSQ id, LPCSTR session, LPCSTR profile) { QVSH_HOST(EXECSETPROFILE(session, profile)); }
QV_CAPI void QVVSI_SETCONFIGFILE(HHSQ id, LPCSTR session, LPCSTR file) { QVSH_HOST(EXECSETCONFIGFILE(session, file)); }
QV_CAPI void QVVSI_SENDKEY(HHSQ id, LPCSTR keys) { QVSH_HOST(EXECSENDKEY(keys)); }
QV_CAPI void QVVSI_SENDKEYFAST(HHSQ id, LPCSTR keys) { QVSH_HOST(EXECSENDKEYFAST(keys)); }
// The text stays scrambled up to the member, which makes the clear copy and overwrites it after
// sending.
QV_CAPI void QVVSI_SENDKEYPASSWORD(HHSQ id, LPCSTR scrambled) { QVSH_HOST(EXECSENDKEYPAS(scrambled)); }
QV_CAPI void QVVSI_READSCREEN(HHSQ id, BSTR* text, int16_t length, int16_t row, int16_t column) {
  QVSH_HOST(EXECREADSCREEN(text, length, row, column));
}
QV_CAPI void QVVSI_WRITESCREEN(HHSQ id, LPCSTR text, int16_t row, int16_t column) { QVSH_HOST(EXECWRITESCREEN(text, row, column)); }
QV_CAPI void QVVSI_READATTRIBUTE(HHSQ id, int16_t row, int16_t column, int16_t* attribute, int16_t* second) {
  QVSH_HOST(EXECREADATTRIBUTE(row, column, attribute, second));
}
QV_CAPI void QVVSI_READCURSOR(HHSQ id, int16_t* row, int16_t* column) { QVSH_HOST(EXECREADCURSOR(row, column)); }
QV_CAPI void QVVSI_SETCURSOR(HHSQ id, int16_t row, int16_t column) { QVSH_HOST(EXECSETCURSOR(row, column)); }
QV_CAPI void QVVSI_SCREENSIZE(HHSQ id, int16_t* rows, int16_t* columns) { QVSH_HOST(EXECSCREENSIZE(rows, columns)); }
// The start position is passed by value, so a script may use the same variables for the start and
// for the result.
QV_CAPI void QVVSI_SEARCH(HHSQ id, LPCSTR text, int16_t row, int16_t column, int16_t* found_row, int16_t* found_column) {
  QVSH_HOST(EXECSEARCH(text, row, column, found_row, found_column));
}
QV_CAPI void QVVSI_CAPTUREON(HHSQ id, LPCSTR file, LPCSTR mode) { QVSH_HOST(EXECCAPTUREON(file, mode)); }
QV_CAPI void QVVSI_CAPTUREOFF(HHSQ id) { QVSH_HOST(EXECCAPTUREOFF()); }
QV_CAPI void QVVSI_HIDE(HHSQ id, LPCSTR what) { QVSH_HOST(EXECHIDE(what)); }
QV_CAPI void QVVSI_SHOW(HHSQ id, LPCSTR what) { QVSH_HOST(EXECSHOW(what)); }
#undef QVSH_HOST
