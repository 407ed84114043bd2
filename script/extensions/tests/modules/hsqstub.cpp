// A stand-in of the host-session library HSQAPI for the statement layer's tests: every entry
// records its call (name and arguments, one line each) and answers as the test told it. A
// test scripts answers per entry as a queue: each call takes the front answer, the last one
// stays; an entry without answers succeeds with status 0. Texts or passwords given to it are
// kept only in memory.
#include <hsqapi.h>

#include <platform/module.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {
struct Answer {
  BOOL result = TRUE;
  uint16_t status = 0;
  int16_t a = 0, b = 0;  // row and column, rows and columns, attribute, index
  std::string text;      // the screen text of READSCREEN
};
std::map<std::string, std::deque<Answer>> g_answers;
std::vector<std::string> g_calls;
HWND g_window = nullptr;

Answer next(const char* name) {
  auto it = g_answers.find(name);
  if (it == g_answers.end() || it->second.empty()) return Answer{};
  Answer a = it->second.front();
  if (it->second.size() > 1) it->second.pop_front();
  return a;
}
std::string arg(const char* s) { return s ? std::string("\"") + s + "\"" : std::string("null"); }
std::string arg(long v) { return std::to_string(v); }
void record(const std::string& line) { g_calls.push_back(line); }
BOOL answer(const char* name, HSQSTATUS* status, Answer* out = nullptr) {
  Answer a = next(name);
  if (status) *status = a.status;
  if (out) *out = a;
  return a.result;
}
}  // namespace

// Test controls.
QV_CAPI void HSQSTUB_RESET() {
  g_answers.clear();
  g_calls.clear();
  g_window = nullptr;
}
QV_CAPI void HSQSTUB_ANSWER(LPCSTR name, BOOL result, int status, int a, int b, LPCSTR text) {
  Answer answer;
  answer.result = result;
  answer.status = static_cast<uint16_t>(status);
  answer.a = static_cast<int16_t>(a);
  answer.b = static_cast<int16_t>(b);
  answer.text = text ? text : "";
  g_answers[name].push_back(answer);
}
QV_CAPI void HSQSTUB_WINDOW(HWND window) { g_window = window; }
// The calls so far, one a line.
QV_CAPI int HSQSTUB_CALLS(LPSTR buffer, int size) {
  std::string all;
  for (const std::string& line : g_calls) all += line + "\n";
  if (buffer && size > 0) {
    std::strncpy(buffer, all.c_str(), static_cast<size_t>(size) - 1);
    buffer[size - 1] = '\0';
  }
  return static_cast<int>(all.size());
}
QV_CAPI BOOL ACTIVATE(LPCSTR name, HSQSTATUS* status) {
  record("ACTIVATE" + std::string(" ") + arg(name));
  return answer("ACTIVATE", status);
}
QV_CAPI BOOL ACTIVATEATPOS(LPCSTR name, int16_t left, int16_t top, int16_t width, int16_t height, HSQSTATUS* status) {
  record("ACTIVATEATPOS" + std::string(" ") + arg(name) + "," + arg(long(left)) + "," + arg(long(top)) + "," + arg(long(width)) + "," + arg(long(height)));
  return answer("ACTIVATEATPOS", status);
}
QV_CAPI BOOL ACTIVATEANDHIDE(LPCSTR name, HSQSTATUS* status) {
  record("ACTIVATEANDHIDE" + std::string(" ") + arg(name));
  return answer("ACTIVATEANDHIDE", status);
}
QV_CAPI BOOL CONNECTEM(LPCSTR name, HSQSTATUS* status) {
  record("CONNECTEM" + std::string(" ") + arg(name));
  return answer("CONNECTEM", status);
}
QV_CAPI BOOL DISCONNECTEM(LPCSTR name, HSQSTATUS* status) {
  record("DISCONNECTEM" + std::string(" ") + arg(name));
  return answer("DISCONNECTEM", status);
}
QV_CAPI BOOL DISCONNECTEXITEM(LPCSTR name, HSQSTATUS* status) {
  record("DISCONNECTEXITEM" + std::string(" ") + arg(name));
  return answer("DISCONNECTEXITEM", status);
}
QV_CAPI BOOL EMULATION(int16_t type) {
  record("EMULATION" + std::string(" ") + arg(long(type)));
  return answer("EMULATION", nullptr);
}
QV_CAPI BOOL DIAL(LPCSTR number, int16_t line, HSQSTATUS* status) {
  record("DIAL" + std::string(" ") + arg(number) + "," + arg(long(line)));
  return answer("DIAL", status);
}
QV_CAPI BOOL HANGUP(HSQSTATUS* status) {
  record("HANGUP");
  return answer("HANGUP", status);
}
QV_CAPI BOOL SETSERIAL(LPCSTR port, int32_t speed, int16_t bits, LPCSTR parity, HSQSTATUS* status) {
  record("SETSERIAL" + std::string(" ") + arg(port) + "," + arg(long(speed)) + "," + arg(long(bits)) + "," + arg(parity));
  return answer("SETSERIAL", status);
}
QV_CAPI BOOL SETTELNET(LPCSTR host, int16_t port, HSQSTATUS* status) {
  record("SETTELNET" + std::string(" ") + arg(host) + "," + arg(long(port)));
  return answer("SETTELNET", status);
}
QV_CAPI BOOL SETTN3270(LPCSTR host, int16_t port, int16_t model, int16_t extended, HSQSTATUS* status) {
  record("SETTN3270" + std::string(" ") + arg(host) + "," + arg(long(port)) + "," + arg(long(model)) + "," + arg(long(extended)));
  return answer("SETTN3270", status);
}
QV_CAPI BOOL SETTN5250(LPCSTR host, int16_t port, int16_t model, int16_t colour, HSQSTATUS* status) {
  record("SETTN5250" + std::string(" ") + arg(host) + "," + arg(long(port)) + "," + arg(long(model)) + "," + arg(long(colour)));
  return answer("SETTN5250", status);
}
QV_CAPI BOOL SETAPPC(LPCSTR first, LPCSTR second, HSQSTATUS* status) {
  record("SETAPPC" + std::string(" ") + arg(first) + "," + arg(second));
  return answer("SETAPPC", status);
}
QV_CAPI BOOL SETNWSAA(LPCSTR a, LPCSTR b, LPCSTR c, LPCSTR d, LPCSTR e, LPCSTR f, int16_t number, HSQSTATUS* status) {
  record("SETNWSAA" + std::string(" ") + arg(a) + "," + arg(b) + "," + arg(c) + "," + arg(d) + "," + arg(e) + "," + arg(f) + "," + arg(long(number)));
  return answer("SETNWSAA", status);
}
QV_CAPI BOOL SETNTSNA(LPCSTR text, HSQSTATUS* status) {
  record("SETNTSNA" + std::string(" ") + arg(text));
  return answer("SETNTSNA", status);
}
QV_CAPI BOOL SETDFT(int16_t number, HSQSTATUS* status) {
  record("SETDFT" + std::string(" ") + arg(long(number)));
  return answer("SETDFT", status);
}
QV_CAPI BOOL SETPROFILE(int16_t session, LPCSTR profile, HSQSTATUS* status) {
  record("SETPROFILE" + std::string(" ") + arg(long(session)) + "," + arg(profile));
  return answer("SETPROFILE", status);
}
QV_CAPI BOOL SETCONFIGFILE(int16_t session, LPCSTR file, HSQSTATUS* status) {
  record("SETCONFIGFILE" + std::string(" ") + arg(long(session)) + "," + arg(file));
  return answer("SETCONFIGFILE", status);
}
QV_CAPI BOOL SENDKEYEM(LPCSTR keys, HSQSTATUS* status) {
  record("SENDKEYEM" + std::string(" ") + arg(keys));
  return answer("SENDKEYEM", status);
}
QV_CAPI BOOL WAITX(int16_t zero, HSQSTATUS* status) {
  record("WAITX" + std::string(" ") + arg(long(zero)));
  return answer("WAITX", status);
}
QV_CAPI BOOL READSCREEN(LPSTR buffer, int16_t length, int16_t row, int16_t column, HSQSTATUS* status) {
  Answer a;
  BOOL ok = answer("READSCREEN", status, &a);
  record("READSCREEN " + arg(long(length)) + "," + arg(long(row)) + "," + arg(long(column)));
  if (ok && buffer) {
    std::strncpy(buffer, a.text.c_str(), static_cast<size_t>(length));
    buffer[length] = '\0';
  }
  return ok;
}
QV_CAPI BOOL WRITESCREEN(LPCSTR text, int16_t row, int16_t column, HSQSTATUS* status) {
  record("WRITESCREEN" + std::string(" ") + arg(text) + "," + arg(long(row)) + "," + arg(long(column)));
  return answer("WRITESCREEN", status);
}
QV_CAPI BOOL READATTRIBUTE(int16_t row, int16_t column, int16_t* attribute, int16_t* second, HSQSTATUS* status) {
  Answer a;
  BOOL ok = answer("READATTRIBUTE", status, &a);
  record("READATTRIBUTE " + arg(long(row)) + "," + arg(long(column)));
  if (ok) {
    *attribute = a.a;
    *second = a.b;
  }
  return ok;
}
QV_CAPI BOOL READCURSOR(int16_t* row, int16_t* column, HSQSTATUS* status) {
  Answer a;
  BOOL ok = answer("READCURSOR", status, &a);
  record("READCURSOR");
  if (ok) {
    *row = a.a;
    *column = a.b;
  }
  return ok;
}
QV_CAPI BOOL SETCURSOREM(int16_t row, int16_t column, HSQSTATUS* status) {
  record("SETCURSOREM" + std::string(" ") + arg(long(row)) + "," + arg(long(column)));
  return answer("SETCURSOREM", status);
}
QV_CAPI BOOL SCREENSIZE(int16_t* rows, int16_t* columns, HSQSTATUS* status) {
  Answer a;
  BOOL ok = answer("SCREENSIZE", status, &a);
  record("SCREENSIZE");
  if (ok) {
    *rows = a.a;
    *columns = a.b;
  }
  return ok;
}
QV_CAPI BOOL SEARCHEM(LPCSTR text, int16_t* row, int16_t* column, HSQSTATUS* status) {
  Answer a;
  record("SEARCHEM " + arg(text) + "," + arg(long(*row)) + "," + arg(long(*column)));
  BOOL ok = answer("SEARCHEM", status, &a);
  if (ok) {
    *row = a.a;
    *column = a.b;
  }
  return ok;
}
QV_CAPI BOOL WAITLINEPREPARE(LPCSTR* texts, int16_t count, HWND parent) {
  std::string line = "WAITLINEPREPARE " + arg(long(count));
  for (int i = 0; i < count; ++i) line += "," + arg(texts[i]);
  record(line);
  (void)parent;
  return answer("WAITLINEPREPARE", nullptr);
}
QV_CAPI BOOL WAITFORTEXT(int16_t* index) {
  Answer a;
  record("WAITFORTEXT " + arg(long(*index)));
  BOOL ok = answer("WAITFORTEXT", nullptr, &a);
  *index = g_answers.count("WAITFORTEXT") ? a.a : -1;
  return ok;
}
QV_CAPI BOOL WAITSTOP(void) {
  record("WAITSTOP");
  return answer("WAITSTOP", nullptr);
}
QV_CAPI BOOL CAPTUREON(LPCSTR file, int16_t mode, HSQSTATUS* status) {
  record("CAPTUREON" + std::string(" ") + arg(file) + "," + arg(long(mode)));
  return answer("CAPTUREON", status);
}
QV_CAPI BOOL CAPTUREOFF(void) {
  record("CAPTUREOFF");
  return answer("CAPTUREOFF", nullptr);
}
QV_CAPI HWND GETCONNECTIONWINDOW(LPCSTR name) {
  record("GETCONNECTIONWINDOW " + arg(name));
  return g_window;
}
QV_CAPI BOOL RELEASEHSQ(void* reserved) {
  (void)reserved;
  record("RELEASEHSQ");
  return answer("RELEASEHSQ", nullptr);
}
QV_CAPI BOOL FT3270RECEIVE(LPCSTR pc_file, LPCSTR host_file, LPCSTR options, HSQSTATUS* status) {
  record("FT3270RECEIVE" + std::string(" ") + arg(pc_file) + "," + arg(host_file) + "," + arg(options));
  return answer("FT3270RECEIVE", status);
}
QV_CAPI BOOL FT3270SEND(LPCSTR pc_file, LPCSTR host_file, LPCSTR options, HSQSTATUS* status) {
  record("FT3270SEND" + std::string(" ") + arg(pc_file) + "," + arg(host_file) + "," + arg(options));
  return answer("FT3270SEND", status);
}
QV_CAPI BOOL FTAS400(LPCSTR a, LPCSTR b, LPCSTR c, LPCSTR d, HWND parent, HSQSTATUS* status) {
  record("FTAS400" + std::string(" ") + arg(a) + "," + arg(b) + "," + arg(c) + "," + arg(d) + "," + (parent ? "window" : "null"));
  return answer("FTAS400", status);
}
QV_CAPI BOOL FTASCIIRECEIVE(LPCSTR pc_file, LPCSTR host_command, HSQSTATUS* status) {
  record("FTASCIIRECEIVE" + std::string(" ") + arg(pc_file) + "," + arg(host_command));
  return answer("FTASCIIRECEIVE", status);
}
QV_CAPI BOOL FTASCIISEND(LPCSTR pc_file, LPCSTR host_command, HSQSTATUS* status) {
  record("FTASCIISEND" + std::string(" ") + arg(pc_file) + "," + arg(host_command));
  return answer("FTASCIISEND", status);
}
QV_CAPI BOOL FTPCONNECT(LPCSTR host, LPCSTR user, LPCSTR password, HWND parent, HSQSTATUS* status) {
  record("FTPCONNECT" + std::string(" ") + arg(host) + "," + arg(user) + "," + arg(password) + "," + (parent ? "window" : "null"));
  return answer("FTPCONNECT", status);
}
QV_CAPI BOOL FTPDISCONNECT(HSQSTATUS* status) {
  record("FTPDISCONNECT");
  return answer("FTPDISCONNECT", status);
}
QV_CAPI BOOL FTPCHANGEDIR(LPCSTR directory, HSQSTATUS* status) {
  record("FTPCHANGEDIR" + std::string(" ") + arg(directory));
  return answer("FTPCHANGEDIR", status);
}
QV_CAPI BOOL FTPMAKEDIR(LPCSTR directory, HSQSTATUS* status) {
  record("FTPMAKEDIR" + std::string(" ") + arg(directory));
  return answer("FTPMAKEDIR", status);
}
QV_CAPI BOOL FTPDELETEFILE(LPCSTR file, HSQSTATUS* status) {
  record("FTPDELETEFILE" + std::string(" ") + arg(file));
  return answer("FTPDELETEFILE", status);
}
QV_CAPI BOOL FTPDIRTOFILE(LPCSTR remote, LPCSTR local_file, HSQSTATUS* status) {
  record("FTPDIRTOFILE" + std::string(" ") + arg(remote) + "," + arg(local_file));
  return answer("FTPDIRTOFILE", status);
}
QV_CAPI BOOL FTPSEND(LPCSTR local_file, LPCSTR remote_file, LPCSTR mode, LPCSTR options, HSQSTATUS* status) {
  record("FTPSEND" + std::string(" ") + arg(local_file) + "," + arg(remote_file) + "," + arg(mode) + "," + arg(options));
  return answer("FTPSEND", status);
}
QV_CAPI BOOL FTPRECEIVE(LPCSTR local_file, LPCSTR remote_file, LPCSTR mode, LPCSTR options, HSQSTATUS* status) {
  record("FTPRECEIVE" + std::string(" ") + arg(local_file) + "," + arg(remote_file) + "," + arg(mode) + "," + arg(options));
  return answer("FTPRECEIVE", status);
}
QV_CAPI BOOL MAILPREPARE(LPCSTR from, LPCSTR subject, LPCSTR body_file, LPCSTR options, HSQSTATUS* status) {
  record("MAILPREPARE" + std::string(" ") + arg(from) + "," + arg(subject) + "," + arg(body_file) + "," + arg(options));
  return answer("MAILPREPARE", status);
}
QV_CAPI BOOL MAILADDRESS(LPCSTR kind, LPCSTR address, HSQSTATUS* status) {
  record("MAILADDRESS" + std::string(" ") + arg(kind) + "," + arg(address));
  return answer("MAILADDRESS", status);
}
QV_CAPI BOOL MAILATTACH(LPCSTR file, HSQSTATUS* status) {
  record("MAILATTACH" + std::string(" ") + arg(file));
  return answer("MAILATTACH", status);
}
QV_CAPI BOOL MAILSEND(HSQSTATUS* status) {
  record("MAILSEND");
  return answer("MAILSEND", status);
}

namespace {
#define STUB_ENTRY(fn) {0, #fn, reinterpret_cast<void*>(&fn)}
const platform::ExportEntry kExports[] = {
    STUB_ENTRY(ACTIVATE),
    STUB_ENTRY(ACTIVATEATPOS),
    STUB_ENTRY(ACTIVATEANDHIDE),
    STUB_ENTRY(CONNECTEM),
    STUB_ENTRY(DISCONNECTEM),
    STUB_ENTRY(DISCONNECTEXITEM),
    STUB_ENTRY(EMULATION),
    STUB_ENTRY(DIAL),
    STUB_ENTRY(HANGUP),
    STUB_ENTRY(SETSERIAL),
    STUB_ENTRY(SETTELNET),
    STUB_ENTRY(SETTN3270),
    STUB_ENTRY(SETTN5250),
    STUB_ENTRY(SETAPPC),
    STUB_ENTRY(SETNWSAA),
    STUB_ENTRY(SETNTSNA),
    STUB_ENTRY(SETDFT),
    STUB_ENTRY(SETPROFILE),
    STUB_ENTRY(SETCONFIGFILE),
    STUB_ENTRY(SENDKEYEM),
    STUB_ENTRY(WAITX),
    STUB_ENTRY(READSCREEN),
    STUB_ENTRY(WRITESCREEN),
    STUB_ENTRY(READATTRIBUTE),
    STUB_ENTRY(READCURSOR),
    STUB_ENTRY(SETCURSOREM),
    STUB_ENTRY(SCREENSIZE),
    STUB_ENTRY(SEARCHEM),
    STUB_ENTRY(WAITLINEPREPARE),
    STUB_ENTRY(WAITFORTEXT),
    STUB_ENTRY(WAITSTOP),
    STUB_ENTRY(CAPTUREON),
    STUB_ENTRY(CAPTUREOFF),
    STUB_ENTRY(GETCONNECTIONWINDOW),
    STUB_ENTRY(RELEASEHSQ),
    STUB_ENTRY(FT3270RECEIVE),
    STUB_ENTRY(FT3270SEND),
    STUB_ENTRY(FTAS400),
    STUB_ENTRY(FTASCIIRECEIVE),
    STUB_ENTRY(FTASCIISEND),
    STUB_ENTRY(FTPCONNECT),
    STUB_ENTRY(FTPDISCONNECT),
    STUB_ENTRY(FTPCHANGEDIR),
    STUB_ENTRY(FTPMAKEDIR),
    STUB_ENTRY(FTPDELETEFILE),
    STUB_ENTRY(FTPDIRTOFILE),
    STUB_ENTRY(FTPSEND),
    STUB_ENTRY(FTPRECEIVE),
    STUB_ENTRY(MAILPREPARE),
    STUB_ENTRY(MAILADDRESS),
    STUB_ENTRY(MAILATTACH),
    STUB_ENTRY(MAILSEND),
    STUB_ENTRY(HSQSTUB_RESET),
    STUB_ENTRY(HSQSTUB_ANSWER),
    STUB_ENTRY(HSQSTUB_WINDOW),
    STUB_ENTRY(HSQSTUB_CALLS),
};
#undef STUB_ENTRY
const platform::ModuleInfo kModule = {"HSQAPI", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports),
                                      nullptr,  0,       nullptr, 0};
platform::ModuleRegistrar g_registrar(&kModule);
}  // namespace
