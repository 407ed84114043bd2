// TERMEMU: the stand-in terminal emulator the terminal session API is tested against. Started
// by WinExec as "TERMEMU [-rows N] [-cols N] host port", it shows one window of class
// "TelnetClass" for its session and answers the session, script and transfer requests: the
// session connects to the host over TCP, what the host sends goes to the screen, the capture
// file, the received-data buffer, the waits and (once asked) ATAPIINCOMINGDATA.
#include "asyncterm.h"
#include "terminal_screen.h"
#include "transfers.h"

#include <platform/command_words.h>
#include <platform/module.h>
#include <platform/paths.h>
#include <windows.h>
#include <winsock.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Runs one terminal window per process start: termemu_main parses the command words, ties a
// Session to the new window and pumps messages until the window is destroyed. Everything else
// arrives in telnet_proc, which finds the Session by window handle and hands the message to the
// session, script or transfer handler. A connect request must succeed before keys, transfers or
// incoming bytes have a socket to work on. Socket messages bring host bytes, which on_host_data
// spreads to the screen, capture file, received buffer and forwarding call. Waits hold their own
// text, filled by script requests and tested by check_wait.
QV_CAPI ATAPISNAMESERVICE* TNSGETSERVICE(void);

namespace {

constexpr UINT kSocketMessage = WM_USER + 1;
constexpr UINT kWaitTimer = 1;
constexpr DWORD kWaitLimitMs = 30000;
constexpr size_t kReceivedLimit = 65536;

// Block words are stored low byte first. The unsigned casts matter: a byte such as 0xE9 held in a
// signed char would otherwise extend its sign into the high byte.
uint16_t get16(const char* b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
void put16(char* b, size_t at, int v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// One set of lines to look for and the text searched so far. Text stays between requests, so a
// line split over two of them is still found.
struct Wait {
  std::vector<std::string> lines;
  std::string data;
  int matched = 0;  // 1-based index of the line seen, 0 while none
};

struct Session {
  std::string host;
  u_short port = 0;
  SOCKET socket = INVALID_SOCKET;
  // Placeholder size; termemu_main replaces the screen once the options are read.
  termemu::TerminalScreen screen{24, 80};
  std::string received;
  bool forwarding = false;
  FILE* capture = nullptr;
  std::map<uint16_t, Wait> waits;
  uint16_t next_wait = 1;
  // The name service is given this field's address, so the Session must stay where it is in memory
  // while registered; the map holds it by pointer for that.
  uint16_t connected_word = 0;
};

// Allocated once and never deleted, so no destructor runs on it at program exit.
std::map<HWND, std::unique_ptr<Session>>& sessions() {
  static auto* m = new std::map<HWND, std::unique_ptr<Session>>;
  return *m;
}

Session* session_of(HWND hwnd) {
  auto it = sessions().find(hwnd);
  return it == sessions().end() ? nullptr : it->second.get();
}

void check_wait(Wait& w) {
  if (w.matched) return;
  for (size_t i = 0; i < w.lines.size(); ++i) {
    size_t at = w.data.find(w.lines[i]);
    // find returns 0 for an empty line, so without this test such a line would match at once.
    if (!w.lines[i].empty() && at != std::string::npos) {
      w.matched = static_cast<int>(i + 1);
      w.data.erase(0, at + w.lines[i].size());
      return;
    }
  }
  // Unmatched text past the limit is cut to its newest half: 70000 bytes become 32768.
  if (w.data.size() > kReceivedLimit) w.data.erase(0, w.data.size() - kReceivedLimit / 2);
}

void on_host_data(HWND hwnd, Session& s, const char* data, size_t n) {
  s.screen.feed(data, n);
  if (s.capture) fwrite(data, 1, n, s.capture);
  s.received.append(data, n);
  // Drops the oldest bytes, so a script that reads late gets the newest 65536.
  if (s.received.size() > kReceivedLimit) s.received.erase(0, s.received.size() - kReceivedLimit);
  if (s.forwarding) ATAPIINCOMINGDATA(hwnd, data, static_cast<int>(n));
}

void close_session(Session& s) {
  if (s.socket != INVALID_SOCKET) closesocket(s.socket);
  s.socket = INVALID_SOCKET;
  s.connected_word = 0;
}

// Connecting again while the socket is open keeps the connection and only registers the name anew.
// Returns -1 if no connection could be made.
LRESULT connect_session(HWND hwnd, Session& s, const char* block) {
  if (s.socket == INVALID_SOCKET) {
    SOCKET sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock == INVALID_SOCKET) return -1;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(s.port);
    // inet_addr reads dotted addresses only; no host name is looked up.
    a.sin_addr.s_addr = inet_addr(s.host.c_str());
    if (connect(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      closesocket(sock);
      return -1;
    }
    s.socket = sock;
    // Comes after connect because it turns the socket non-blocking, and a non-blocking connect
    // would return before the connection stands.
    WSAAsyncSelect(sock, hwnd, kSocketMessage, FD_READ | FD_CLOSE);
  }
  // The session is known under its name from now on.
  if (block && block[ATAPI_SESSION_NAME_OFFSET]) {
    ATAPINAMERECORD r = {};
    r.three = 3;
    // The record starts zeroed and one byte is held back, so a long name is cut but still
    // terminated.
    std::strncpy(r.name, block + ATAPI_SESSION_NAME_OFFSET, sizeof r.name - 1);
    r.window = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(hwnd));
    r.connected = &s.connected_word;
    ATAPISNAMESERVICE* service = TNSGETSERVICE();
    service->table->Set(service, &r);
  }
  s.connected_word = 1;
  return 0;
}

LRESULT session_request(HWND hwnd, Session& s, WPARAM op, char* block) {
  switch (op) {
    case ATAPI_SES_CONNECT:
    case ATAPI_SES_DIAL:
      return connect_session(hwnd, s, block);
    case ATAPI_SES_DISCONNECT:
      // The farewell text has to go out before the socket is closed.
      if (block && block[ATAPI_TEXT_OFFSET] && s.socket != INVALID_SOCKET)
        send(s.socket, block + ATAPI_TEXT_OFFSET, static_cast<int>(strnlen(block + ATAPI_TEXT_OFFSET, ATAPI_MAX_TEXT)), 0);
      close_session(s);
      return 0;
    case ATAPI_SES_HANGUP:
      close_session(s);
      return 0;
    default:
      return 0;
  }
}

// Pumps this task's messages until the wait has seen one of its lines or the time runs out.
LRESULT wait_for_text(HWND hwnd, Session& s, uint16_t id) {
  const DWORD start = GetTickCount();
  // WaitMessage sleeps until something arrives; the timer wakes it every 100 ms so the time limit
  // is checked even when nothing else happens.
  SetTimer(hwnd, kWaitTimer, 100, nullptr);
  int matched = 0;
  for (;;) {
    // Looked up afresh each turn, since a message dispatched below can add text to this wait or
    // end it. An unknown or ended id gives 0, as a timeout does.
    auto it = s.waits.find(id);
    if (it == s.waits.end()) break;
    if ((matched = it->second.matched) != 0) {
      // Taking the match clears it, so the same wait can be used again.
      it->second.matched = 0;
      break;
    }
    // Unsigned subtraction stays right when the tick count wraps round to zero.
    if (GetTickCount() - start > kWaitLimitMs) break;
    MSG m;
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        // The quit message was removed from the queue here, so it is posted again for the main
        // loop to see.
        PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      DispatchMessage(&m);
    } else {
      WaitMessage();
    }
  }
  KillTimer(hwnd, kWaitTimer);
  return matched;
}

// lparam is a block pointer for most requests, but WAITEND and WAITFORTEXT carry the wait id
// itself in it.
LRESULT script_request(HWND hwnd, Session& s, WPARAM op, LPARAM lparam) {
  char* block = reinterpret_cast<char*>(lparam);
  switch (op) {
    case ATAPI_SCR_SENDKEYS: {
      if (!block || s.socket == INVALID_SOCKET) return -1;
      // The length comes from the block, not from a terminator, so zero bytes can be sent too.
      const int count = std::min<int>(get16(block, ATAPI_TEXT_VALUE_OFFSET), ATAPI_BLOCK_PAYLOAD);
      return send(s.socket, block + ATAPI_TEXT_OFFSET, count, 0) == count ? 0 : -1;
    }
    case ATAPI_SCR_READSCREEN: {
      if (!block) return -1;
      // Row and column become one cell index: row 2, column 5 on an 80-column screen is cell 165.
      const long from = static_cast<long>(get16(block, ATAPI_SCREEN_ROW_OFFSET)) * s.screen.columns() +
                        get16(block, ATAPI_SCREEN_COLUMN_OFFSET);
      const long count = std::min<long>(get16(block, ATAPI_SCREEN_COUNT_OFFSET), ATAPI_BLOCK_PAYLOAD);
      std::string cells = s.screen.cells(from, count);
      std::memcpy(block + ATAPI_SCREEN_CHARS_OFFSET, cells.data(), cells.size());
      return 0;
    }
    case ATAPI_SCR_SCREENSIZE:
      if (!block) return -1;
      put16(block, 4, s.screen.rows());
      put16(block, 6, s.screen.columns());
      return 0;
    case ATAPI_SCR_READCURSOR:
      if (!block) return -1;
      put16(block, 4, s.screen.cursor_column());
      put16(block, 6, s.screen.cursor_row());
      return 0;
    case ATAPI_SCR_CAPTURE:
      // Any running capture ends first, so a request with an empty name just stops capturing.
      if (s.capture) fclose(s.capture);
      s.capture = nullptr;
      if (block && block[ATAPI_TEXT_OFFSET]) {
        std::string name(block + ATAPI_TEXT_OFFSET, strnlen(block + ATAPI_TEXT_OFFSET, ATAPI_MAX_TEXT));
        s.capture = fopen(platform::dos_to_host(name.c_str()).c_str(), get16(block, ATAPI_TEXT_VALUE_OFFSET) ? "ab" : "wb");
        if (!s.capture) return -1;
        // Unbuffered, so captured bytes can be read from the file while the capture is still open.
        setvbuf(s.capture, nullptr, _IONBF, 0);
      }
      return 0;
    case ATAPI_SCR_GETDATA: {
      if (!block) return -1;
      // Word 4 asks for a count, word 6 returns the count given, and the bytes start at 8. Asking
      // for 10 with 3 held gives 3, and those are then removed.
      const size_t wanted = std::min<size_t>(get16(block, 4), ATAPI_BLOCK_PAYLOAD);
      const size_t n = std::min(wanted, s.received.size());
      std::memcpy(block + 8, s.received.data(), n);
      put16(block, 6, static_cast<int>(n));
      s.received.erase(0, n);
      return 0;
    }
    case ATAPI_SCR_WAITCREATE: {
      uint16_t id = s.next_wait++;
      // Indexing creates the empty wait.
      s.waits[id];
      return id;
    }
    case ATAPI_SCR_WAITEND:
      return s.waits.erase(static_cast<uint16_t>(lparam)) ? 0 : -1;
    case ATAPI_SCR_WAITADDLINE:
    case ATAPI_SCR_WAITSENDDATA: {
      if (!block) return -1;
      auto it = s.waits.find(get16(block, 4));
      if (it == s.waits.end()) return -1;
      const uint16_t length = get16(block, 6);
      // Length 0 means zero-terminated text; any other length is taken as given, zero bytes
      // included.
      std::string text = length ? std::string(block + 8, std::min<size_t>(length, ATAPI_BLOCK_PAYLOAD))
                                : std::string(block + 8, strnlen(block + 8, ATAPI_MAX_TEXT));
      if (op == ATAPI_SCR_WAITADDLINE)
        it->second.lines.push_back(text);
      else
        it->second.data += text;
      // Runs after a new line as well, so text that came before the line can still match it.
      check_wait(it->second);
      return 0;
    }
    case ATAPI_SCR_WAITFORTEXT:
      return wait_for_text(hwnd, s, static_cast<uint16_t>(lparam));
    case ATAPI_SCR_FORWARDDATA:
      s.forwarding = true;
      return 0;
    case ATAPI_SCR_NAMEINTERFACE:
      return reinterpret_cast<LRESULT>(TNSGETSERVICE());
    default:
      return -1;
  }
}

// Returns 1 only for a completed transfer; a missing block, no connection, another operation or a
// block that cannot be filled in gives 0.
LRESULT transfer_request(Session& s, WPARAM op, LPARAM lparam) {
  const char* block = reinterpret_cast<const char*>(lparam);
  if (!block || s.socket == INVALID_SOCKET || (op != ATAPI_XFER_SEND && op != ATAPI_XFER_RECEIVE)) return 0;
  std::vector<char> structure(ATAPI_AFT_STRUCT_SIZE, 0);
  if (ATAPIAFTFILLSTRUCT(structure.data(), block) != 0) return 0;
  WSAAsyncSelect(s.socket, nullptr, 0, 0);  // the transfer takes the connection's bytes itself
  bool ok = termemu::run_transfer(s.socket, structure.data(), op == ATAPI_XFER_RECEIVE);
  u_long off = 0;
  // Cancelling the notifications leaves the socket non-blocking, so blocking mode is restored
  // explicitly.
  ioctlsocket(s.socket, FIONBIO, &off);
  return ok ? 1 : 0;
}

LRESULT CALLBACK telnet_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Session* s = session_of(hwnd);
  if (s) {
    switch (msg) {
      case ATAPI_MSG_SESSION: return session_request(hwnd, *s, wparam, reinterpret_cast<char*>(lparam));
      case ATAPI_MSG_SCRIPT: return script_request(hwnd, *s, wparam, lparam);
      case ATAPI_MSG_TRANSFER: {
        LRESULT r = transfer_request(*s, wparam, lparam);
        // Notifications were cancelled for the transfer; without this, later host data would no
        // longer reach the window.
        if (s->socket != INVALID_SOCKET) WSAAsyncSelect(s->socket, hwnd, kSocketMessage, FD_READ | FD_CLOSE);
        return r;
      }
      case kSocketMessage:
        if (WSAGETSELECTEVENT(lparam) == FD_READ && s->socket != INVALID_SOCKET) {
          char buf[4096];
          // Reads at most 4096 bytes; Winsock posts FD_READ again if more are waiting.
          int n = recv(s->socket, buf, sizeof buf, 0);
          if (n > 0) on_host_data(hwnd, *s, buf, static_cast<size_t>(n));
        } else if (WSAGETSELECTEVENT(lparam) == FD_CLOSE) {
          close_session(*s);
        }
        return 0;
      case WM_DESTROY: {
        ATAPINAMERECORD r = {};
        r.three = 3;
        r.window = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(hwnd));
        ATAPISNAMESERVICE* service = TNSGETSERVICE();
        service->table->Set(service, &r);  // an empty name: the session leaves the service
        close_session(*s);
        if (s->capture) fclose(s->capture);
        // Frees the Session, so it must follow every use of s.
        sessions().erase(hwnd);
        PostQuitMessage(0);
        return 0;
      }
      default:
        break;
    }
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

int termemu_main(HINSTANCE instance, HINSTANCE, LPSTR cmd_line, int show) {
  std::vector<std::string> words = platform::split_command_words(cmd_line ? cmd_line : "");
  auto session = std::make_unique<Session>();
  int rows = 24, columns = 80;
  std::vector<std::string> rest;
  for (size_t i = 0; i < words.size(); ++i) {
    // An option without a value after it falls through to rest and so counts as a host or port
    // word.
    if (words[i] == "-rows" && i + 1 < words.size())
      rows = std::atoi(words[++i].c_str());
    else if (words[i] == "-cols" && i + 1 < words.size())
      columns = std::atoi(words[++i].c_str());
    else
      rest.push_back(words[i]);
  }
  // atoi gives 0 for text that is no number, so a malformed size is refused here too.
  if (rest.size() != 2 || rows < 1 || rows > 200 || columns < 1 || columns > 400) return 1;
  session->host = rest[0];
  session->port = static_cast<u_short>(std::atoi(rest[1].c_str()));
  session->screen = termemu::TerminalScreen(rows, columns);
  WSADATA wsa;
  WSAStartup(0x0101, &wsa);
  WNDCLASS wc = {};
  wc.lpfnWndProc = &telnet_proc;
  wc.hInstance = instance;
  wc.lpszClassName = "TelnetClass";
  RegisterClass(&wc);
  HWND hwnd = CreateWindow("TelnetClass", ("Telnet - " + session->host).c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 640, 400,
                           nullptr, nullptr, instance, nullptr);
  if (!hwnd) return 1;
  // Messages sent during CreateWindow find no session yet and get default handling.
  sessions()[hwnd] = std::move(session);
  ShowWindow(hwnd, show);
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  WSACleanup();
  return 0;
}

const platform::ModuleInfo kModule = {"TERMEMU", nullptr, nullptr, &termemu_main, nullptr, 0, nullptr, 0, nullptr, 0};
// Takes a pointer to kModule, whose static lifetime keeps it valid.
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace
