// Telnet sessions: a connection over the WinSock layer, the telnet decoder and a VT screen,
// shown in a "TelnetClass" window painted from the screen.
#include "hsqapi_internal.h"
#include "net.h"
#include "hsqterm/keys.h"
#include "hsqterm/screen.h"
#include "hsqterm/telnet.h"

#include "pump.h"

#include <platform/paths.h>
#include <winsock.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hsqapi {

namespace {

constexpr int kRows = 24, kColumns = 80;
constexpr UINT kSocketMessage = WM_USER + 1;
constexpr size_t kReceivedLimit = 65536;
constexpr long kReadLimit = 7000;
const char kClassName[] = "TelnetClass";

struct Session {
  char letter = 0;
  SOCKET socket = INVALID_SOCKET;
  bool winsock = false;  // this session holds a WSAStartup of its own
  HWND window = nullptr;
  hsqterm::TelnetDecoder decoder{kRows, kColumns};
  hsqterm::Screen screen{kRows, kColumns};
  FILE* capture = nullptr;
  bool line_wait = false;
  std::vector<std::string> wait_texts;
  std::string received;  // since the line wait was prepared
  std::string* ascii_sink = nullptr;  // an ASCII receive in progress gathers here
  DWORD last_data = 0;                // tick count of the last bytes from the host
};

struct State {
  int16_t emulation = 202;
  std::string host;
  u_short port = 23;
  bool class_registered = false;
  std::map<char, std::unique_ptr<Session>> sessions;
  Session* attached = nullptr;
};

State* g_state = nullptr;  // made on first use, gone when the library is freed

State& state() {
  if (!g_state) g_state = new State;
  return *g_state;
}

bool session_letter(LPCSTR name, char* letter) {
  if (!name) return false;
  char c = name[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c < 'A' || c > 'Z') return false;
  *letter = c;
  return true;
}

Session* find_session(LPCSTR name) {
  char letter;
  if (!session_letter(name, &letter)) return nullptr;
  auto it = state().sessions.find(letter);
  return it == state().sessions.end() ? nullptr : it->second.get();
}

Session* session_of(HWND window) {
  for (auto& [letter, s] : state().sessions)
    if (s->window == window) return s.get();
  return nullptr;
}

void send_all(Session& s, const std::string& bytes) {
  QuitKeepingHook keep_quit;  // a send waiting for room must not lose a WM_QUIT
  size_t sent = 0;
  while (s.socket != INVALID_SOCKET && sent < bytes.size()) {
    int n = send(s.socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      fd_set w;
      FD_ZERO(&w);
      FD_SET(s.socket, &w);
      select(0, nullptr, &w, nullptr, nullptr);
    } else {
      break;
    }
  }
}

void close_connection(Session& s) {
  if (s.socket != INVALID_SOCKET) closesocket(s.socket);
  s.socket = INVALID_SOCKET;
  if (s.winsock) WSACleanup();
  s.winsock = false;
}

void stop_capture(Session& s) {
  if (s.capture) fclose(s.capture);
  s.capture = nullptr;
}

void on_terminal_data(Session& s, const std::string& data) {
  s.last_data = GetTickCount();
  if (s.ascii_sink) s.ascii_sink->append(data);
  s.screen.feed(data.data(), data.size());
  if (s.capture) fwrite(data.data(), 1, data.size(), s.capture);
  if (s.line_wait) {
    s.received += data;
    if (s.received.size() > kReceivedLimit) s.received.erase(0, s.received.size() - kReceivedLimit / 2);
  }
}

void receive(Session& s) {
  char buf[8192];
  for (;;) {
    if (s.socket == INVALID_SOCKET) return;
    int n = recv(s.socket, buf, sizeof buf, 0);
    if (n <= 0) {
      if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) close_connection(s);
      break;
    }
    std::string terminal, reply;
    terminal.reserve(static_cast<size_t>(n));
    s.decoder.feed(buf, static_cast<size_t>(n), &terminal, &reply);
    on_terminal_data(s, terminal);
    reply += hsqterm::TelnetDecoder::escape_for_wire(s.screen.take_outgoing());
    if (!reply.empty()) send_all(s, reply);
  }
  if (s.window) InvalidateRect(s.window, nullptr, FALSE);
}

// The size of one character cell of the window's font.
SIZE cell_size(HDC dc) {
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  return SIZE{tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 8, tm.tmHeight > 0 ? tm.tmHeight : 16};
}

// Sizes the window so that its client area shows the whole screen.
void fit_window(HWND hwnd) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, GetStockObject(OEM_FIXED_FONT));
  const SIZE cell = cell_size(dc);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  RECT outer, client;
  GetWindowRect(hwnd, &outer);
  GetClientRect(hwnd, &client);
  const int width = (outer.right - outer.left) - client.right + cell.cx * kColumns;
  const int height = (outer.bottom - outer.top) - client.bottom + cell.cy * kRows;
  SetWindowPos(hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

COLORREF colour(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

void paint(HWND hwnd, Session& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  HGDIOBJ old = SelectObject(dc, GetStockObject(OEM_FIXED_FONT));
  const SIZE cell = cell_size(dc);
  const int cw = cell.cx, ch = cell.cy;
  RECT client;
  GetClientRect(hwnd, &client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SetBkMode(dc, OPAQUE);
  for (int r = 0; r < s.screen.rows(); ++r) {
    int c = 0;
    while (c < s.screen.columns()) {
      const hsqterm::Cell first = s.screen.cell(r, c);
      std::string run(1, first.ch);
      int end = c + 1;
      for (; end < s.screen.columns(); ++end) {
        hsqterm::Cell next = s.screen.cell(r, end);
        if (next.foreground != first.foreground || next.background != first.background) break;
        run.push_back(next.ch);
      }
      SetTextColor(dc, colour(first.foreground));
      SetBkColor(dc, colour(first.background));
      RECT cellrect = {c * cw, r * ch, end * cw, (r + 1) * ch};
      ExtTextOut(dc, c * cw, r * ch, ETO_OPAQUE, &cellrect, run.data(), static_cast<UINT>(run.size()), nullptr);
      c = end;
    }
  }
  // The cursor: a bar under its cell.
  RECT cursor = {s.screen.cursor_column() * cw, (s.screen.cursor_row() + 1) * ch - 2,
                 (s.screen.cursor_column() + 1) * cw, (s.screen.cursor_row() + 1) * ch};
  HBRUSH bar = CreateSolidBrush(RGB(255, 255, 255));
  FillRect(dc, &cursor, bar);
  DeleteObject(bar);
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Session* s = session_of(hwnd);
  switch (msg) {
    case kSocketMessage:
      if (s && static_cast<SOCKET>(wparam) == s->socket) {
        receive(*s);  // FD_CLOSE as well: what is left is read, then the connection closes
      }
      return 0;
    case WM_PAINT:
      if (s) {
        paint(hwnd, *s);
        return 0;
      }
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_CLOSE:
      if (s) {
        char name[2] = {s->letter, 0};
        DISCONNECTEXITEM(name, nullptr);
        return 0;
      }
      break;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

bool ensure_class() {
  State& st = state();
  if (st.class_registered) return true;
  WNDCLASS wc = {};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kClassName;
  st.class_registered = RegisterClass(&wc) != 0;
  return st.class_registered;
}


// Opens (or, when it is up, attaches to) the session of name; show is SW_SHOW or SW_MINIMIZE.
BOOL activate(LPCSTR name, const RECT* place, int show, HSQSTATUS* status) {
  State& st = state();
  char letter;
  if (!session_letter(name, &letter)) return answer(status, kNoSession);
  if (st.emulation != 202) return answer(status, kNotAvailable);
  Session* s = find_session(name);
  if (s && s->socket != INVALID_SOCKET) {
    st.attached = s;
    return answer(status, kOk);
  }
  if (!ensure_class()) return answer(status, kNotAvailable);
  WSADATA wsa;
  if (WSAStartup(0x0101, &wsa) != 0) return answer(status, kNoAnswer);
  SOCKET sock = INVALID_SOCKET;
  {
    QuitKeepingHook keep_quit;  // a host slow to answer must not swallow a WM_QUIT
    sock = connect_host(st.host, st.port);
  }
  if (sock == INVALID_SOCKET) {
    WSACleanup();
    return answer(status, kNoAnswer);
  }
  if (!s) {
    auto made = std::make_unique<Session>();
    made->letter = letter;
    s = made.get();
    st.sessions[letter] = std::move(made);
  } else {
    s->decoder = hsqterm::TelnetDecoder(kRows, kColumns);
  }
  s->socket = sock;
  s->winsock = true;
  if (!s->window) {
    const std::string caption = std::string("Telnet ") + letter + " - " + st.host;
    RECT r = place ? *place : RECT{CW_USEDEFAULT, CW_USEDEFAULT, 640, 400};
    s->window = CreateWindow(kClassName, caption.c_str(), WS_OVERLAPPEDWINDOW, r.left, r.top, r.right, r.bottom,
                             nullptr, nullptr, instance(), nullptr);
    if (s->window && !place) fit_window(s->window);
  }
  if (s->window) ShowWindow(s->window, show);
  WSAAsyncSelect(sock, s->window, kSocketMessage, FD_READ | FD_CLOSE);
  st.attached = s;
  return answer(status, kOk);
}

Session* attached() { return state().attached; }

}  // namespace

void end_all_sessions() {
  if (!g_state) return;
  State& st = *g_state;
  for (auto& [letter, s] : st.sessions) {
    close_connection(*s);
    stop_capture(*s);
    if (s->window) DestroyWindow(s->window);
    s->window = nullptr;
  }
  st.sessions.clear();
  st.attached = nullptr;
  if (st.class_registered) UnregisterClass(kClassName, instance());
  delete g_state;
  g_state = nullptr;
}

}  // namespace hsqapi

using namespace hsqapi;

QV_CAPI BOOL EMULATION(int16_t type) {
  if (type < 200 || type > 202) return FALSE;
  state().emulation = type;
  return TRUE;
}

QV_CAPI BOOL SETTELNET(LPCSTR host, int16_t port, HSQSTATUS* status) {
  state().host = host ? host : "";
  state().port = port == 0 ? 23 : static_cast<u_short>(port);
  state().emulation = 202;
  return answer(status, kOk);
}

QV_CAPI BOOL ACTIVATE(LPCSTR name, HSQSTATUS* status) { return activate(name, nullptr, SW_SHOW, status); }

QV_CAPI BOOL ACTIVATEATPOS(LPCSTR name, int16_t left, int16_t top, int16_t width, int16_t height, HSQSTATUS* status) {
  if (width <= 0 || height <= 0) return answer(status, kOutside);
  RECT r = {left, top, width, height};
  return activate(name, &r, SW_SHOW, status);
}

QV_CAPI BOOL ACTIVATEANDHIDE(LPCSTR name, HSQSTATUS* status) { return activate(name, nullptr, SW_MINIMIZE, status); }

QV_CAPI BOOL CONNECTEM(LPCSTR name, HSQSTATUS* status) {
  State& st = state();
  if (name && name[0] == '*') {
    for (auto& [letter, s] : st.sessions) {
      if (s->socket != INVALID_SOCKET) {
        st.attached = s.get();
        return answer(status, kOk);
      }
    }
    return answer(status, st.emulation == 202 ? kNoSession : kNotAvailable);
  }
  Session* s = find_session(name);
  if (!s) return answer(status, st.emulation == 202 ? kNoSession : kNotAvailable);
  st.attached = s;
  return answer(status, s->socket != INVALID_SOCKET ? kOk : kNotConnected);
}

QV_CAPI BOOL DISCONNECTEM(LPCSTR name, HSQSTATUS* status) {
  Session* s = find_session(name);
  if (!s) return answer(status, kNoSession);
  if (state().attached == s) state().attached = nullptr;
  return answer(status, kOk);
}

QV_CAPI BOOL DISCONNECTEXITEM(LPCSTR name, HSQSTATUS* status) {
  State& st = state();
  Session* s = find_session(name);
  if (!s) return answer(status, kNoSession);
  if (st.attached == s) st.attached = nullptr;
  close_connection(*s);
  stop_capture(*s);
  HWND window = s->window;
  s->window = nullptr;
  const char letter = s->letter;
  st.sessions.erase(letter);
  if (window) DestroyWindow(window);
  return answer(status, kOk);
}

QV_CAPI BOOL RELEASEHSQ(void*) {
  state().attached = nullptr;
  return TRUE;
}

QV_CAPI HWND GETCONNECTIONWINDOW(LPCSTR name) {
  Session* s = find_session(name);
  return s ? s->window : nullptr;
}

QV_CAPI BOOL SENDKEYEM(LPCSTR keys, HSQSTATUS* status) {
  Session* s = attached();
  if (!s) return answer(status, kNoSession);
  if (s->socket == INVALID_SOCKET) return answer(status, kNotConnected);
  std::vector<hsqterm::KeyStroke> strokes;
  if (!keys || !hsqterm::parse_keys(keys, &strokes)) return answer(status, kKeysFailed);
  std::string local;
  for (const auto& k : strokes) {
    s->screen.press(k);
    if (k.key == hsqterm::Key::kText && static_cast<unsigned char>(k.text) >= 0x20) local.push_back(k.text);
    if (k.key == hsqterm::Key::kEnter) local += "\r\n";
  }
  std::string typed = s->screen.take_outgoing();
  send_all(*s, hsqterm::TelnetDecoder::escape_for_wire(typed));
  if (s->socket == INVALID_SOCKET) return answer(status, kKeysFailed);
  if (!s->decoder.remote_echo() && !local.empty()) {
    s->screen.feed(local.data(), local.size());
    if (s->window) InvalidateRect(s->window, nullptr, FALSE);
  }
  return answer(status, kOk);
}

QV_CAPI BOOL WAITX(int16_t, HSQSTATUS* status) {
  Session* s = attached();
  if (!s) return answer(status, kNoSession);
  return answer(status, s->socket != INVALID_SOCKET ? kOk : kNotConnected);
}

QV_CAPI BOOL READSCREEN(LPSTR buffer, int16_t length, int16_t row, int16_t column, HSQSTATUS* status) {
  if (!buffer || length < 0 || length > kReadLimit) return answer(status, kBadLength);
  buffer[0] = 0;
  Session* s = attached();
  if (!s) return answer(status, kNoSession);
  if (row < 1 || column < 1 || row > s->screen.rows() || column > s->screen.columns()) return answer(status, kOutside);
  const std::string text = s->screen.text(static_cast<long>(row - 1) * s->screen.columns() + (column - 1), length);
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = 0;
  return answer(status, kOk);
}

QV_CAPI BOOL READCURSOR(int16_t* row, int16_t* column, HSQSTATUS* status) {
  Session* s = attached();
  if (!s) return answer(status, kNoSession);
  if (!row || !column) return answer(status, kBadLength);
  *row = static_cast<int16_t>(s->screen.cursor_row() + 1);
  *column = static_cast<int16_t>(s->screen.cursor_column() + 1);
  return answer(status, kOk);
}

QV_CAPI BOOL SCREENSIZE(int16_t* rows, int16_t* columns, HSQSTATUS* status) {
  Session* s = attached();
  if (!s) return answer(status, kNoSession);
  if (!rows || !columns) return answer(status, kBadLength);
  *rows = static_cast<int16_t>(s->screen.rows());
  *columns = static_cast<int16_t>(s->screen.columns());
  return answer(status, kOk);
}

QV_CAPI BOOL SEARCHEM(LPCSTR text, int16_t* row, int16_t* column, HSQSTATUS* status) {
  Session* s = attached();
  if (!s) return answer(status, kNoSession);
  if (!row || !column || !text) return answer(status, kBadLength);
  const int r = *row == 0 ? 1 : *row, c = *column == 0 ? 1 : *column;
  if (r < 1 || c < 1 || r > s->screen.rows() || c > s->screen.columns()) return answer(status, kOutside);
  const long columns = s->screen.columns();
  const long from = (r - 1) * columns + (c - 1);
  const std::string all = s->screen.text(0, static_cast<long>(s->screen.rows()) * columns);
  const size_t at = *text ? all.find(text, static_cast<size_t>(from)) : std::string::npos;
  if (at == std::string::npos) {
    *row = 0;
    *column = 0;
    if (status) *status = kNotFound;
    return TRUE;
  }
  *row = static_cast<int16_t>(at / columns + 1);
  *column = static_cast<int16_t>(at % columns + 1);
  return answer(status, kOk);
}

QV_CAPI BOOL WAITLINEPREPARE(LPCSTR* texts, int16_t count, HWND) {
  Session* s = attached();
  if (!s || !texts || count < 0) return FALSE;
  s->wait_texts.clear();
  for (int i = 0; i < count; ++i) s->wait_texts.emplace_back(texts[i] ? texts[i] : "");
  s->received.clear();
  s->line_wait = true;
  return TRUE;
}

QV_CAPI BOOL WAITFORTEXT(int16_t* index) {
  Session* s = attached();
  if (!s || !index || !s->line_wait) return FALSE;
  size_t best = std::string::npos;
  int found = -1;
  for (size_t i = 0; i < s->wait_texts.size(); ++i) {
    if (s->wait_texts[i].empty()) continue;
    size_t at = s->received.find(s->wait_texts[i]);
    if (at != std::string::npos && (best == std::string::npos || at < best)) {
      best = at;
      found = static_cast<int>(i);
    }
  }
  if (found >= 0) s->received.erase(0, best + s->wait_texts[static_cast<size_t>(found)].size());
  *index = static_cast<int16_t>(found);
  return TRUE;
}

QV_CAPI BOOL WAITSTOP(void) {
  for (auto& [letter, s] : state().sessions) {
    s->line_wait = false;
    s->wait_texts.clear();
    s->received.clear();
  }
  return TRUE;
}

QV_CAPI BOOL CAPTUREON(LPCSTR file, int16_t mode, HSQSTATUS* status) {
  Session* s = attached();
  if (!s) return answer(status, kNoSession);
  if (!file || !*file || (mode != 1 && mode != 2)) return answer(status, kCaptureFailed);
  stop_capture(*s);
  const std::string path = platform::dos_to_host(file);
  s->capture = path.empty() ? nullptr : std::fopen(path.c_str(), mode == 1 ? "ab" : "wb");
  return answer(status, s->capture ? kOk : kCaptureFailed);
}

QV_CAPI BOOL CAPTUREOFF(void) {
  for (auto& [letter, s] : state().sessions) stop_capture(*s);
  return TRUE;
}

namespace {

constexpr DWORD kAsciiQuietMs = 1000;      // a receive ends when the host is quiet this long
constexpr DWORD kAsciiLimitMs = 300000;    // and at the latest after this
constexpr UINT kAsciiTimer = 7;

// The attached session when it is connected; else the status.
HSQSTATUS connected_session(Session** s) {
  *s = attached();
  if (!*s) return kNoSession;
  return (*s)->socket != INVALID_SOCKET ? kOk : kNotConnected;
}

bool still_open(char letter, Session* s) {
  auto it = state().sessions.find(letter);
  return it != state().sessions.end() && it->second.get() == s && s->socket != INVALID_SOCKET;
}

}  // namespace

QV_CAPI BOOL FTASCIISEND(LPCSTR pc_file, LPCSTR host_command, HSQSTATUS* status) {
  Session* s;
  if (HSQSTATUS refused = connected_session(&s)) return answer(status, refused);
  const std::string path = platform::dos_to_host(pc_file ? pc_file : "");
  FILE* in = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (!in) return answer(status, kAsciiFailed);
  std::string text;
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) text.append(buf, n);
  const bool read_ok = !std::ferror(in);
  std::fclose(in);
  if (!read_ok) return answer(status, kAsciiFailed);
  // Each line goes out as typed and ended by Enter; a Ctrl+Z ends a PC text file.
  const size_t eof = text.find('\x1a');
  if (eof != std::string::npos) text.erase(eof);
  std::string wire = host_command && *host_command ? std::string(host_command) + "\r" : std::string();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    wire.push_back(text[i] == '\n' ? '\r' : text[i]);
  }
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') wire.push_back('\r');
  send_all(*s, hsqterm::TelnetDecoder::escape_for_wire(wire));
  return answer(status, s->socket != INVALID_SOCKET ? kOk : kAsciiFailed);
}

QV_CAPI BOOL FTASCIIRECEIVE(LPCSTR pc_file, LPCSTR host_command, HSQSTATUS* status) {
  Session* s;
  if (HSQSTATUS refused = connected_session(&s)) return answer(status, refused);
  const std::string path = platform::dos_to_host(pc_file ? pc_file : "");
  FILE* out = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
  if (!out) return answer(status, kAsciiFailed);
  const char letter = s->letter;
  const bool command = host_command && *host_command;
  std::string gathered;
  s->ascii_sink = &gathered;
  s->last_data = GetTickCount();
  const DWORD start = s->last_data;
  if (command) send_all(*s, hsqterm::TelnetDecoder::escape_for_wire(std::string(host_command) + "\r"));
  const bool echoed = s->decoder.remote_echo();
  SetTimer(s->window, kAsciiTimer, 100, nullptr);
  bool quit = false;
  while (still_open(letter, s) && GetTickCount() - s->last_data < kAsciiQuietMs && GetTickCount() - start < kAsciiLimitMs) {
    if (!pump_messages()) {
      quit = true;
      break;
    }
    if (still_open(letter, s) && GetTickCount() - s->last_data < kAsciiQuietMs) WaitMessage();
  }
  const bool open = state().sessions.count(letter) && state().sessions[letter].get() == s;
  if (open) {
    KillTimer(s->window, kAsciiTimer);
    s->ascii_sink = nullptr;
  }
  // The host's echo of the command is not part of the file, nor is a last line without its
  // line end (the host's prompt). Line ends become CR LF.
  size_t from = 0;
  if (command && echoed) {
    const size_t echo = gathered.find(host_command);
    const size_t lf = gathered.find('\n', echo == std::string::npos ? 0 : echo);
    from = lf == std::string::npos ? gathered.size() : lf + 1;
  }
  const size_t last_lf = gathered.rfind('\n');
  const size_t to = last_lf == std::string::npos || last_lf < from ? from : last_lf + 1;
  std::string text;
  for (size_t i = from; i < to; ++i) {
    if (gathered[i] == '\r') continue;
    if (gathered[i] == '\n') text += "\r\n";
    else text.push_back(gathered[i]);
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  const bool closed = std::fclose(out) == 0;
  return answer(status, written && closed && !quit ? kOk : kAsciiFailed);
}
