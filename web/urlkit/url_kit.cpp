// The URL launching library: routing a URL by its scheme, composing a mail message in the
// running (or started) mail program, handing news URLs to the news program, the program
// starter, and the browser hand-over (two DDE browsers, a running Driftglass, the default
// browser found through a probe page).
#include "qvurlkit.h"
#include "url_text.h"

#include <platform/module.h>
#include <qvcore.h>
#include <skv_mailglue.h>
#include <windows.h>
#include <win/dde.h>
#include <win/ddeml.h>
#include <win/shellapi.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

namespace {

HINSTANCE g_instance = nullptr;

// URLs posted to a running Driftglass: the browser reads the text after the post arrives, so
// each post gets its own copy, and the last 16 are kept.
std::mutex g_posted_lock;
std::deque<std::string>* g_posted = nullptr;
constexpr size_t kPostedKept = 16;

std::string program_directory() {
  char buf[256] = "";
  QVCFGGETPROGRAMDIR(g_instance, QVCORE_DIR_PROGRAM, buf, sizeof buf);
  return buf;
}

// Starts a program of the suite's program directory: 0 when started (or a running copy was
// brought forward), else WinExec's code.
WORD start_program(LPCSTR program, LPCSTR arguments) {
  std::string cmd = program_directory() + (program ? program : "");
  if (cmd.find(' ') != std::string::npos) cmd = "\"" + cmd + "\"";
  cmd += " ";
  cmd += arguments ? arguments : "";
  UINT code = WinExec(cmd.c_str(), SW_SHOW);
  if (code > 32) return 0;
  HWND window = nullptr;
  if (code == 16 && FindProgramWindow(program, &window)) {
    EnableWindow(window, TRUE);
    BringWindowToTop(window);
    ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
    return 0;
  }
  return static_cast<WORD>(code);
}

void show_window(HWND w) {
  EnableWindow(w, TRUE);
  ShowWindow(w, IsIconic(w) ? SW_RESTORE : SW_SHOW);
}

// Compose: a new message (or, show-only, the mail program's window brought up).
WORD compose(const urlkit::MailTo* mail, bool show_only) {
  CHeadersBinding headers;
  CMailInfoBinding* info = new CMailInfoBinding();
  WORD result = 0;
  UINT create = RegisterWindowMessage("QVMailCreateMessage");
  char user[64] = "";
  char from[128] = "";
  HWND window = nullptr;
  if (info && (QVMGetActiveLoginUser(user, sizeof user, info) || QVMGetLoginUser(user, sizeof user, 2, info)) &&
      user[0] && QVMGetUserFromField(user, from, sizeof from, info) && (window = FindMailWindow()) != nullptr) {
    EnableWindow(window, TRUE);
    if (show_only) {
      show_window(window);
      result = 1;
    } else {
      void* record = NewMessageForMail(mail->to.c_str(), from, mail->cc.empty() ? nullptr : mail->cc.c_str(),
                                       mail->subject.c_str(), mail->body.c_str(), user, &headers);
      if (record) {
        SendMessage(window, create, 0, reinterpret_cast<LPARAM>(record));
        result = 1;
      }
    }
  }
  delete info;
  return result;
}

WORD news_handover(const char* text, bool show_only) {
  UINT get = RegisterWindowMessage("NEWSGETWINDOW");
  UINT show = RegisterWindowMessage("NEWSSHOWGROUP");
  HWND found = nullptr;
  SendMessage(HWND_BROADCAST, get, 0, reinterpret_cast<LPARAM>(&found));
  if (found && IsWindow(found)) {
    EnableWindow(found, TRUE);
    if (show_only) show_window(found);
    else SendMessage(found, show, 0, reinterpret_cast<LPARAM>(text));
    return 1;
  }
  // The text reaches the news program as one word glued to "-s", so blanks or quotes in it
  // cannot add arguments.
  std::string args = "-s";
  if (text && *text) {
    std::string word;
    if (!urlkit::UrlArgument(text, &word)) return 2;
    args += word;
  }
  return start_program("LARCHNEWS", args.c_str());
}

HDDEDATA CALLBACK dde_callback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA, DWORD, DWORD) {
  return type == XTYP_ADVDATA ? reinterpret_cast<HDDEDATA>(static_cast<uintptr_t>(DDE_FACK)) : nullptr;
}

constexpr DWORD kDdeTimeoutMs = 5000;

bool dde_request(const char* service, const char* topic, const std::string& item) {
  DWORD inst = 0;
  if (DdeInitialize(&inst, dde_callback, APPCMD_CLIENTONLY | CBF_FAIL_ALLSVRXACTIONS | CBF_SKIP_ALLNOTIFICATIONS, 0) !=
      DMLERR_NO_ERROR)
    return false;
  bool ok = false;
  HSZ s = DdeCreateStringHandle(inst, service, CP_WINANSI);
  HSZ t = DdeCreateStringHandle(inst, topic, CP_WINANSI);
  HSZ i = DdeCreateStringHandle(inst, item.c_str(), CP_WINANSI);
  if (s && t && i) {
    if (HCONV conv = DdeConnect(inst, s, t, nullptr)) {
      // Synchronous with a bound: an asynchronous request only says it was sent, so a browser
      // refusing the URL would read as success and the later steps would never be tried.
      HDDEDATA data = DdeClientTransaction(nullptr, 0, conv, i, CF_TEXT, XTYP_REQUEST, kDdeTimeoutMs, nullptr);
      ok = data != nullptr;
      if (data) DdeFreeDataHandle(data);
      else DdeGetLastError(inst);
      DdeDisconnect(conv);
    }
  }
  if (s) DdeFreeStringHandle(inst, s);
  if (t) DdeFreeStringHandle(inst, t);
  if (i) DdeFreeStringHandle(inst, i);
  DdeUninitialize(inst);
  return ok;
}

bool dde_browser(const char* service, const std::string& url, const char* tail) {
  if (!dde_request(service, "WWW_Activate", "0xFFFFFFFF,0x0")) return false;
  return dde_request(service, "WWW_OpenURL", "\"" + url + tail);
}

const char kProbePage[] = "<HTML><HEAD></HEAD><BODY>Dummy</BODY></HTML>\r\n";

// The program that opens HTML pages: asked of the shell for the probe page, which lives in
// the per-user suite directory and is written only when missing or different.
bool default_browser(std::string* program) {
  char dir[260] = "";
  QVCfgGetDefaultPath(0, QVCORE_DIR_PROGRAM, dir, sizeof dir);
  std::string path = dir;
  if (!path.empty() && path.back() != '\\') path += '\\';
  path += "sc.htm";
  bool same = false;
  OFSTRUCT of;
  HFILE in = OpenFile(path.c_str(), &of, OF_READ);
  if (in != HFILE_ERROR) {
    char buf[sizeof kProbePage + 8];
    UINT n = _lread(in, buf, sizeof buf);
    same = n == sizeof kProbePage - 1 && std::memcmp(buf, kProbePage, n) == 0;
    _lclose(in);
  }
  if (!same) {
    HFILE out = _lcreat(path.c_str(), 0);
    if (out == HFILE_ERROR) return false;
    UINT n = _lwrite(out, kProbePage, sizeof kProbePage - 1);
    _lclose(out);
    if (n != sizeof kProbePage - 1) return false;
  }
  char found[260] = "";
  if (reinterpret_cast<uintptr_t>(FindExecutable(path.c_str(), nullptr, found)) <= 32) return false;
  *program = found;
  return true;
}

WORD name_test(const char* name) {
  std::string program;
  if (!default_browser(&program)) return 0;
  if (!name || !*name) return 1;
  for (char& c : program) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return program.find(name) != std::string::npos ? 1 : 0;
}

WORD browser_handover(const char* url) {
  std::string word;
  if (!urlkit::UrlArgument(url, &word)) return 0;
  std::string text = urlkit::SkipBlanks(url);
  if (dde_browser("IExplore", text, "\",,-1,,,,,")) return 1;
  if (dde_browser("Netscape", text, "\",,0xFFFFFFFF")) return 1;
  if (HWND frame = FindWindow("DriftglassFrame", nullptr)) {
    ShowWindow(frame, IsIconic(frame) ? SW_RESTORE : SW_SHOW);
    BringWindowToTop(frame);
    const char* copy;
    {
      std::lock_guard<std::mutex> g(g_posted_lock);
      if (!g_posted) g_posted = new std::deque<std::string>();
      g_posted->push_back(text);
      while (g_posted->size() > kPostedKept) g_posted->pop_front();
      copy = g_posted->back().c_str();
    }
    PostMessage(frame, RegisterWindowMessage("MOSAICGOTOURL"), 0, reinterpret_cast<LPARAM>(copy));
    return 1;
  }
  std::string program;
  if (!default_browser(&program)) return 0;
  std::string cmd = program.find_first_of(" \t") == std::string::npos ? program : "\"" + program + "\"";
  cmd += " " + word;
  return WinExec(cmd.c_str(), SW_SHOW) >= 32 ? 1 : 0;
}

}  // namespace

QV_CAPI WORD OPENURL(LPSTR url) {
  if (!url) return 0;
  std::string scheme = urlkit::SchemeOf(url);
  if (scheme == "mailto" && ISDEFAULTMAILCLIENT()) return MAILTOURL(url);
  if (scheme == "news" && ISDEFAULTNEWSCLIENT()) return NEWSURL(url);
  urlkit::RewriteLocalHost(url);
  return browser_handover(url);
}

QV_CAPI WORD MAILTOURL(LPCSTR url) {
  urlkit::MailTo mail;
  if (!url || !urlkit::ParseMailTo(url, &mail)) return 0;
  return compose(&mail, false);
}

QV_CAPI WORD MAILAPP(void) { return compose(nullptr, true); }

QV_CAPI WORD NEWSURL(LPCSTR url) {
  if (!url) return 0;
  const char* text = urlkit::SkipBlanks(url);
  if (!*text) return 0;
  return news_handover(text, false);
}

QV_CAPI WORD NEWSAPP(void) { return news_handover("", true); }

QV_CAPI WORD ISDEFAULTNEWSCLIENT(void) { return 1; }
QV_CAPI WORD ISDEFAULTMAILCLIENT(void) { return 1; }
QV_CAPI WORD SETNEWSDEFAULTCLIENT(void) { return 1; }
QV_CAPI WORD SETMAILDEFAULTCLIENT(void) { return 1; }
QV_CAPI WORD ISDEFAULTBROWSER(void) { return name_test(""); }
QV_CAPI WORD ISDEFAULTBROWSERIEXPLORER(void) { return name_test("iexplore"); }
QV_CAPI WORD ISDEFAULTBROWSERDRIFTGLASS(void) { return name_test("driftglass"); }
QV_CAPI WORD ISDEFAULTBROWSERNETSCAPE(void) { return name_test("netscape"); }

namespace {

BOOL urlkit_lib_main(HINSTANCE instance, WORD, WORD, LPSTR) {
  g_instance = instance;
  SetMailGlueInstance(instance);
  SetMailGlueProgramStarter(start_program);
  return TRUE;
}

int urlkit_wep(int) {
  std::lock_guard<std::mutex> g(g_posted_lock);
  delete g_posted;
  g_posted = nullptr;
  return 1;
}

#define QVURLKIT_EXPORT(ord, name, fn) {ord, name, reinterpret_cast<void*>(&fn)}
const platform::ExportEntry kExports[] = {
    QVURLKIT_EXPORT(200, "OpenUrl", OPENURL),
    QVURLKIT_EXPORT(201, "MailToUrl", MAILTOURL),
    QVURLKIT_EXPORT(202, "MailApp", MAILAPP),
    QVURLKIT_EXPORT(203, "NewsUrl", NEWSURL),
    QVURLKIT_EXPORT(204, "NewsApp", NEWSAPP),
    QVURLKIT_EXPORT(205, "IsDefaultNewsClient", ISDEFAULTNEWSCLIENT),
    QVURLKIT_EXPORT(206, "IsDefaultMailClient", ISDEFAULTMAILCLIENT),
    QVURLKIT_EXPORT(207, "SetNewsDefaultClient", SETNEWSDEFAULTCLIENT),
    QVURLKIT_EXPORT(208, "SetMailDefaultClient", SETMAILDEFAULTCLIENT),
    QVURLKIT_EXPORT(209, "IsDefaultBrowser", ISDEFAULTBROWSER),
    QVURLKIT_EXPORT(210, "IsDefaultBrowserIExplorer", ISDEFAULTBROWSERIEXPLORER),
    QVURLKIT_EXPORT(211, "IsDefaultBrowserDriftglass", ISDEFAULTBROWSERDRIFTGLASS),
    QVURLKIT_EXPORT(212, "IsDefaultBrowserNetscape", ISDEFAULTBROWSERNETSCAPE),
};
const platform::ModuleInfo kInfo = {"QVURLKIT", urlkit_lib_main, urlkit_wep, nullptr, kExports, QV_ARRAY_LEN(kExports),
                                    nullptr, 0, nullptr, 0};
platform::ModuleRegistrar kRegistrar(&kInfo);

}  // namespace
