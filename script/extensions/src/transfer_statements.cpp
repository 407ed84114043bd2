// The host-session layer's transfer and mail statements: 3270, AS/400 and ASCII transfers over
// the terminal session, FTP and SMTP mail. Each is one call into HSQAPI whose status becomes the
// script's result; the transfers over the session check the emulation type and connect first.
#include "hsq_call.h"
#include "qvscripthost_internal.h"

#include <win/user.h>

using qvscripthost::kNotThisEmulation;

BOOL CQVEXECHSQAPI::transferred(BOOL ok, uint16_t status) {
  // HSQAPI gives up a transfer when it meets WM_QUIT and posts it again; the run stops on it as
  // the executer's own pump stops on it, and the host's loop still gets it.
  // The statement still reports its (failed) result before the script stops.
  MSG msg;
  const bool quit = ::PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
  if (quit) PUMPMESSAGESCALLBACK(1);
  BOOL answer = OUTCOMER(ok, status);
  return quit && ISSTOPPING() ? FALSE : answer;
}

BOOL CQVEXECHSQAPI::session_transfer(int16_t needed, const std::function<BOOL(uint16_t&)>& call) {
  if (needed != kTypeUnset && m_nEmulation != needed) return REFUSE(kNotThisEmulation);
  BOOL answer = TRUE;
  if (!CONNECTONDEMAND(&answer)) return answer;
  uint16_t status = 0;
  BOOL ok = call(status);
  return transferred(ok, status);
}

BOOL CQVEXECHSQAPI::EXECFT3270RECEIVE(LPCSTR pc_file, LPCSTR host_file, LPCSTR options) {
  return session_transfer(kTypeUnset, [&](uint16_t& status) {
    return HSQ(FT3270RECEIVE, status, pc_file, host_file, options);
  });
}

BOOL CQVEXECHSQAPI::EXECFT3270SEND(LPCSTR pc_file, LPCSTR host_file, LPCSTR options) {
  return session_transfer(kType3270, [&](uint16_t& status) {
    return HSQ(FT3270SEND, status, pc_file, host_file, options);
  });
}

BOOL CQVEXECHSQAPI::EXECFTAS400(LPCSTR a, LPCSTR b, LPCSTR c, LPCSTR d) {
  uint16_t status = 0;
  BOOL ok = HSQ(FTAS400, status, a, b, c, d, GETPARENTWINDOW());
  return transferred(ok, status);
}

BOOL CQVEXECHSQAPI::EXECFTASCIIRECEIVE(LPCSTR pc_file, LPCSTR host_command) {
  return session_transfer(kTypeTelnet, [&](uint16_t& status) {
    return HSQ(FTASCIIRECEIVE, status, pc_file, host_command);
  });
}

BOOL CQVEXECHSQAPI::EXECFTASCIISEND(LPCSTR pc_file, LPCSTR host_command) {
  return session_transfer(kTypeTelnet, [&](uint16_t& status) {
    return HSQ(FTASCIISEND, status, pc_file, host_command);
  });
}

BOOL CQVEXECHSQAPI::EXECFTPCONNECT(LPCSTR host, LPCSTR user, LPCSTR password) {
  uint16_t status = 0;
  BOOL ok = HSQ(FTPCONNECT, status, host, user, password, GETPARENTWINDOW());
  return transferred(ok, status);
}

BOOL CQVEXECHSQAPI::EXECFTPDISCONNECT() {
  uint16_t status = 0;
  BOOL ok = HSQ(FTPDISCONNECT, status);
  return transferred(ok, status);
}

BOOL CQVEXECHSQAPI::EXECFTPCHANGEDIR(LPCSTR directory) {
  uint16_t status = 0;
  BOOL ok = HSQ(FTPCHANGEDIR, status, directory);
  return transferred(ok, status);
}

BOOL CQVEXECHSQAPI::EXECFTPMAKEDIR(LPCSTR directory) {
  uint16_t status = 0;
  BOOL ok = HSQ(FTPMAKEDIR, status, directory);
  return transferred(ok, status);
}

BOOL CQVEXECHSQAPI::EXECFTPDELETEFILE(LPCSTR file) {
  uint16_t status = 0;
  BOOL ok = HSQ(FTPDELETEFILE, status, file);
  return transferred(ok, status);
}

BOOL CQVEXECHSQAPI::EXECFTPDIRTOFILE(LPCSTR remote, LPCSTR local_file) {
  uint16_t status = 0;
  BOOL ok = HSQ(FTPDIRTOFILE, status, remote, local_file);
  return transferred(ok, status);
}

BOOL CQVEXECHSQAPI::EXECFTPSEND(LPCSTR local_file, LPCSTR remote_file, LPCSTR mode, LPCSTR options) {
  uint16_t status = 0;
  BOOL ok = HSQ(FTPSEND, status, local_file, remote_file, mode, options);
  return transferred(ok, status);
}

BOOL CQVEXECHSQAPI::EXECFTPRECEIVE(LPCSTR local_file, LPCSTR remote_file, LPCSTR mode, LPCSTR options) {
  uint16_t status = 0;
  BOOL ok = HSQ(FTPRECEIVE, status, local_file, remote_file, mode, options);
  return transferred(ok, status);
}

BOOL CQVEXECHSQAPI::EXECMAILPREPARE(LPCSTR from, LPCSTR subject, LPCSTR body_file, LPCSTR options) {
  uint16_t status = 0;
  BOOL ok = HSQ(MAILPREPARE, status, from, subject, body_file, options);
  return transferred(ok, status);
}

BOOL CQVEXECHSQAPI::EXECMAILADDRESS(LPCSTR kind, LPCSTR address) {
  uint16_t status = 0;
  BOOL ok = HSQ(MAILADDRESS, status, kind, address);
  return transferred(ok, status);
}

BOOL CQVEXECHSQAPI::EXECMAILATTACH(LPCSTR file) {
  uint16_t status = 0;
  BOOL ok = HSQ(MAILATTACH, status, file);
  return transferred(ok, status);
}

BOOL CQVEXECHSQAPI::EXECMAILSEND() {
  uint16_t status = 0;
  BOOL ok = HSQ(MAILSEND, status);
  return transferred(ok, status);
}

// ---- exports ----
using qvscripthost::run_statement;
#define QVSH_HOST(call) run_statement<CQVEXECHSQAPI>(id, [&](CQVEXECHSQAPI& x) { return x.call; })

QV_CAPI void QVVSI_FT3270RECEIVE(HHSQ id, LPCSTR pc_file, LPCSTR host_file, LPCSTR options) {
  QVSH_HOST(EXECFT3270RECEIVE(pc_file, host_file, options));
}
QV_CAPI void QVVSI_FT3270SEND(HHSQ id, LPCSTR pc_file, LPCSTR host_file, LPCSTR options) {
  QVSH_HOST(EXECFT3270SEND(pc_file, host_file, options));
}
QV_CAPI void QVVSI_FTAS400(HHSQ id, LPCSTR a, LPCSTR b, LPCSTR c, LPCSTR d) { QVSH_HOST(EXECFTAS400(a, b, c, d)); }
QV_CAPI void QVVSI_FTASCIIRECEIVE(HHSQ id, LPCSTR pc_file, LPCSTR host_command) {
  QVSH_HOST(EXECFTASCIIRECEIVE(pc_file, host_command));
}
QV_CAPI void QVVSI_FTASCIISEND(HHSQ id, LPCSTR pc_file, LPCSTR host_command) { QVSH_HOST(EXECFTASCIISEND(pc_file, host_command)); }
QV_CAPI void QVVSI_FTPCONNECT(HHSQ id, LPCSTR host, LPCSTR user, LPCSTR password) {
  QVSH_HOST(EXECFTPCONNECT(host, user, password));
}
QV_CAPI void QVVSI_FTPDISCONNECT(HHSQ id) { QVSH_HOST(EXECFTPDISCONNECT()); }
QV_CAPI void QVVSI_FTPCHANGEDIR(HHSQ id, LPCSTR directory) { QVSH_HOST(EXECFTPCHANGEDIR(directory)); }
QV_CAPI void QVVSI_FTPMAKEDIR(HHSQ id, LPCSTR directory) { QVSH_HOST(EXECFTPMAKEDIR(directory)); }
QV_CAPI void QVVSI_FTPDELETEFILE(HHSQ id, LPCSTR file) { QVSH_HOST(EXECFTPDELETEFILE(file)); }
QV_CAPI void QVVSI_FTPDIRTOFILE(HHSQ id, LPCSTR remote, LPCSTR local_file) { QVSH_HOST(EXECFTPDIRTOFILE(remote, local_file)); }
QV_CAPI void QVVSI_FTPSEND(HHSQ id, LPCSTR local_file, LPCSTR remote_file, LPCSTR mode, LPCSTR options) {
  QVSH_HOST(EXECFTPSEND(local_file, remote_file, mode, options));
}
QV_CAPI void QVVSI_FTPRECEIVE(HHSQ id, LPCSTR local_file, LPCSTR remote_file, LPCSTR mode, LPCSTR options) {
  QVSH_HOST(EXECFTPRECEIVE(local_file, remote_file, mode, options));
}
QV_CAPI void QVVSI_MAILPREPARE(HHSQ id, LPCSTR from, LPCSTR subject, LPCSTR body_file, LPCSTR options) {
  QVSH_HOST(EXECMAILPREPARE(from, subject, body_file, options));
}
QV_CAPI void QVVSI_MAILADDRESS(HHSQ id, LPCSTR kind, LPCSTR address) { QVSH_HOST(EXECMAILADDRESS(kind, address)); }
QV_CAPI void QVVSI_MAILATTACH(HHSQ id, LPCSTR file) { QVSH_HOST(EXECMAILATTACH(file)); }
QV_CAPI void QVVSI_MAILSEND(HHSQ id) { QVSH_HOST(EXECMAILSEND()); }
#undef QVSH_HOST
