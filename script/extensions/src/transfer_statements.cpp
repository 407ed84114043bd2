// The host-session layer's transfer and mail statements: one HSQAPI call each, with the
// emulation checks of the transfers that need one and connecting on demand for the transfers
// over the terminal session. FTP and mail never touch the terminal session.
#include "hsq_call.h"
#include "qvscripthost_internal.h"

namespace {
constexpr UINT kNotThisEmulation = 2156;
LPCSTR text_or_empty(LPCSTR text) { return text ? text : ""; }
}  // namespace

BOOL CQVEXECHSQAPI::EXECFT3270RECEIVE(LPCSTR pc_file, LPCSTR host_file, LPCSTR options) {
  BOOL answer = FALSE;
  if (!CONNECTONDEMAND(&answer)) return answer;
  uint16_t status = 0;
  BOOL ok = HSQ(FT3270RECEIVE, status, text_or_empty(pc_file), text_or_empty(host_file), text_or_empty(options));
  return OUTCOMER(ok, status);
}

BOOL CQVEXECHSQAPI::EXECFT3270SEND(LPCSTR pc_file, LPCSTR host_file, LPCSTR options) {
  if (m_nEmulation != kType3270) return REFUSE(kNotThisEmulation);
  BOOL answer = FALSE;
  if (!CONNECTONDEMAND(&answer)) return answer;
  uint16_t status = 0;
  BOOL ok = HSQ(FT3270SEND, status, text_or_empty(pc_file), text_or_empty(host_file), text_or_empty(options));
  return OUTCOMER(ok, status);
}

BOOL CQVEXECHSQAPI::EXECFTAS400(LPCSTR a, LPCSTR b, LPCSTR c, LPCSTR d) {
  uint16_t status = 0;
  BOOL ok = HSQ(FTAS400, status, text_or_empty(a), text_or_empty(b), text_or_empty(c), text_or_empty(d),
                GETPARENTWINDOW());
  return OUTCOMER(ok, status);
}

BOOL CQVEXECHSQAPI::ascii_transfer(bool send, LPCSTR pc_file, LPCSTR host_command) {
  if (m_nEmulation != kTypeTelnet) return REFUSE(kNotThisEmulation);
  BOOL answer = FALSE;
  if (!CONNECTONDEMAND(&answer)) return answer;
  uint16_t status = 0;
  BOOL ok = send ? HSQ(FTASCIISEND, status, text_or_empty(pc_file), text_or_empty(host_command))
                 : HSQ(FTASCIIRECEIVE, status, text_or_empty(pc_file), text_or_empty(host_command));
  return OUTCOMER(ok, status);
}

BOOL CQVEXECHSQAPI::EXECFTASCIIRECEIVE(LPCSTR pc_file, LPCSTR host_command) {
  return ascii_transfer(false, pc_file, host_command);
}
BOOL CQVEXECHSQAPI::EXECFTASCIISEND(LPCSTR pc_file, LPCSTR host_command) {
  return ascii_transfer(true, pc_file, host_command);
}

BOOL CQVEXECHSQAPI::EXECFTPCONNECT(LPCSTR host, LPCSTR user, LPCSTR password) {
  uint16_t status = 0;
  BOOL ok = HSQ(FTPCONNECT, status, text_or_empty(host), text_or_empty(user), text_or_empty(password),
                GETPARENTWINDOW());
  return OUTCOMER(ok, status);
}

BOOL CQVEXECHSQAPI::EXECFTPDISCONNECT() {
  uint16_t status = 0;
  BOOL ok = HSQ(FTPDISCONNECT, status);
  return OUTCOMER(ok, status);
}

#define QVSH_ONE_TEXT(member, entry)                           \
  BOOL CQVEXECHSQAPI::member(LPCSTR text) {                    \
    uint16_t status = 0;                                       \
    BOOL ok = HSQ(entry, status, text_or_empty(text));         \
    return OUTCOMER(ok, status);                               \
  }
QVSH_ONE_TEXT(EXECFTPCHANGEDIR, FTPCHANGEDIR)
QVSH_ONE_TEXT(EXECFTPMAKEDIR, FTPMAKEDIR)
QVSH_ONE_TEXT(EXECFTPDELETEFILE, FTPDELETEFILE)
QVSH_ONE_TEXT(EXECMAILATTACH, MAILATTACH)
#undef QVSH_ONE_TEXT

BOOL CQVEXECHSQAPI::EXECFTPDIRTOFILE(LPCSTR remote, LPCSTR local_file) {
  uint16_t status = 0;
  BOOL ok = HSQ(FTPDIRTOFILE, status, text_or_empty(remote), text_or_empty(local_file));
  return OUTCOMER(ok, status);
}

BOOL CQVEXECHSQAPI::EXECFTPSEND(LPCSTR local_file, LPCSTR remote_file, LPCSTR mode, LPCSTR options) {
  uint16_t status = 0;
  BOOL ok = HSQ(FTPSEND, status, text_or_empty(local_file), text_or_empty(remote_file), text_or_empty(mode),
                text_or_empty(options));
  return OUTCOMER(ok, status);
}

BOOL CQVEXECHSQAPI::EXECFTPRECEIVE(LPCSTR local_file, LPCSTR remote_file, LPCSTR mode, LPCSTR options) {
  uint16_t status = 0;
  BOOL ok = HSQ(FTPRECEIVE, status, text_or_empty(local_file), text_or_empty(remote_file), text_or_empty(mode),
                text_or_empty(options));
  return OUTCOMER(ok, status);
}

BOOL CQVEXECHSQAPI::EXECMAILPREPARE(LPCSTR from, LPCSTR subject, LPCSTR body_file, LPCSTR options) {
  uint16_t status = 0;
  BOOL ok = HSQ(MAILPREPARE, status, text_or_empty(from), text_or_empty(subject), text_or_empty(body_file),
                text_or_empty(options));
  return OUTCOMER(ok, status);
}

BOOL CQVEXECHSQAPI::EXECMAILADDRESS(LPCSTR kind, LPCSTR address) {
  uint16_t status = 0;
  BOOL ok = HSQ(MAILADDRESS, status, text_or_empty(kind), text_or_empty(address));
  return OUTCOMER(ok, status);
}

BOOL CQVEXECHSQAPI::EXECMAILSEND() {
  uint16_t status = 0;
  BOOL ok = HSQ(MAILSEND, status);
  return OUTCOMER(ok, status);
}

// ---- exports ----
using qvscripthost::run_statement;
#define QVSH_HOST(call) run_statement<CQVEXECHSQAPI>(id, [&](CQVEXECHSQAPI& x) { return x.call; })

QV_CAPI void QVVSI_FT3270RECEIVE(HHSQ id, LPCSTR a, LPCSTR b, LPCSTR c) { QVSH_HOST(EXECFT3270RECEIVE(a, b, c)); }
QV_CAPI void QVVSI_FT3270SEND(HHSQ id, LPCSTR a, LPCSTR b, LPCSTR c) { QVSH_HOST(EXECFT3270SEND(a, b, c)); }
QV_CAPI void QVVSI_FTAS400(HHSQ id, LPCSTR a, LPCSTR b, LPCSTR c, LPCSTR d) { QVSH_HOST(EXECFTAS400(a, b, c, d)); }
QV_CAPI void QVVSI_FTASCIIRECEIVE(HHSQ id, LPCSTR a, LPCSTR b) { QVSH_HOST(EXECFTASCIIRECEIVE(a, b)); }
QV_CAPI void QVVSI_FTASCIISEND(HHSQ id, LPCSTR a, LPCSTR b) { QVSH_HOST(EXECFTASCIISEND(a, b)); }
QV_CAPI void QVVSI_FTPCONNECT(HHSQ id, LPCSTR host, LPCSTR user, LPCSTR password) {
  QVSH_HOST(EXECFTPCONNECT(host, user, password));
}
QV_CAPI void QVVSI_FTPDISCONNECT(HHSQ id) { QVSH_HOST(EXECFTPDISCONNECT()); }
QV_CAPI void QVVSI_FTPCHANGEDIR(HHSQ id, LPCSTR directory) { QVSH_HOST(EXECFTPCHANGEDIR(directory)); }
QV_CAPI void QVVSI_FTPMAKEDIR(HHSQ id, LPCSTR directory) { QVSH_HOST(EXECFTPMAKEDIR(directory)); }
QV_CAPI void QVVSI_FTPDELETEFILE(HHSQ id, LPCSTR file) { QVSH_HOST(EXECFTPDELETEFILE(file)); }
QV_CAPI void QVVSI_FTPDIRTOFILE(HHSQ id, LPCSTR remote, LPCSTR local) { QVSH_HOST(EXECFTPDIRTOFILE(remote, local)); }
QV_CAPI void QVVSI_FTPSEND(HHSQ id, LPCSTR local, LPCSTR remote, LPCSTR mode, LPCSTR options) {
  QVSH_HOST(EXECFTPSEND(local, remote, mode, options));
}
QV_CAPI void QVVSI_FTPRECEIVE(HHSQ id, LPCSTR local, LPCSTR remote, LPCSTR mode, LPCSTR options) {
  QVSH_HOST(EXECFTPRECEIVE(local, remote, mode, options));
}
QV_CAPI void QVVSI_MAILPREPARE(HHSQ id, LPCSTR from, LPCSTR subject, LPCSTR body, LPCSTR options) {
  QVSH_HOST(EXECMAILPREPARE(from, subject, body, options));
}
QV_CAPI void QVVSI_MAILADDRESS(HHSQ id, LPCSTR kind, LPCSTR address) { QVSH_HOST(EXECMAILADDRESS(kind, address)); }
QV_CAPI void QVVSI_MAILATTACH(HHSQ id, LPCSTR file) { QVSH_HOST(EXECMAILATTACH(file)); }
QV_CAPI void QVVSI_MAILSEND(HHSQ id) { QVSH_HOST(EXECMAILSEND()); }
#undef QVSH_HOST
