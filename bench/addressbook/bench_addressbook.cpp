// The names of a local book: GETNAMEBYBOOK (the profile reader's key list of "Users", copied
// into the handed-out block) and the Whois++ server answering "*" from that book to a client
// on 127.0.0.1, beside the obvious baseline, a plain std::ifstream line scan of the same file
// collecting the keys of [Users]. Each is checked first to give the same names. The line scan
// makes no connection; the server's search is also put beside a plain loopback server that
// makes the same exchange (connection, greeting, the same reply bytes) from the same file.
#include <qvcontacts.h>
#include <qvcore.h>
#include <qvwhoispp.h>

#include <win/user.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <platform/testing.h>
#include <win/kernel.h>

#include <benchmark/benchmark.h>

#include "alternating.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Book {
  std::string root, host_file;
  explicit Book(int names) {
    std::string templ = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
    root = mkdtemp(templ.data());
    std::filesystem::create_directories(root + "/c");
    platform::testing::set_drive_root(root);
    host_file = root + "/c/big.adb";
    std::ofstream out(host_file, std::ios::binary);
    out << "[Users]\r\n";
    for (int i = 0; i < names; ++i) out << "Person " << i << " <person" << i << "@host.example>=\r\n";
    out << "[Groups]\r\nteam=\r\n";
  }
  ~Book() {
    platform::testing::set_drive_root("");
    std::filesystem::remove_all(root);
  }
};

std::vector<std::string> with_export() {
  std::vector<std::string> out;
  HGLOBAL h = GETNAMEBYBOOK("C:\\BIG.ADB", nullptr, nullptr);
  const char* p = static_cast<const char*>(GlobalLock(h));
  while (p && *p) {
    out.emplace_back(p);
    p += out.back().size() + 1;
  }
  GlobalUnlock(h);
  GlobalFree(h);
  return out;
}

std::vector<std::string> with_lines(const std::string& file) {
  std::vector<std::string> out;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  bool users = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      users = line == "[Users]";
      continue;
    }
    if (!users) continue;
    size_t eq = line.find('=');
    if (eq != std::string::npos) out.push_back(line.substr(0, eq));
  }
  return out;
}

void BM_GetNameByBook(benchmark::State& state) {
  Book book(static_cast<int>(state.range(0)));
  if (with_export() != with_lines(book.host_file)) {
    state.SkipWithError("GETNAMEBYBOOK and the line read differ");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(with_export());
  state.SetComplexityN(state.range(0));
}

void BM_PlainLineRead(benchmark::State& state) {
  Book book(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(with_lines(book.host_file));
  state.SetComplexityN(state.range(0));
}

LRESULT quiet_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) { return DefWindowProc(hwnd, msg, wparam, lparam); }

// A Whois++ server on a free loopback port answering from the book, run by this task's loop.
struct Server {
  HWND caller = nullptr;
  void* block = nullptr;
  WORD port = 0;
  Server() {
    char cfg[260] = "";
    QVCfgGetName("mail.exe", "MAIL", "MAIL.CFG", cfg, sizeof cfg);
    WritePrivateProfileString("WhoisServer", "Port", "0", cfg);
    WritePrivateProfileString("WhoisServer", "IdleSeconds", "30", cfg);
    WNDCLASS wc{};
    wc.lpfnWndProc = &quiet_proc;
    wc.lpszClassName = "BenchWhoisCaller";
    RegisterClass(&wc);
    caller = CreateWindow("BenchWhoisCaller", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    WHOISREGISTER();
    WHOISCONNECTBLOCK b{};
    b.hwndCaller = caller;
    b.wMessage = 1036;
    b.lpszHost = "bench";
    if (WHOISOPENSERVER(&b, &block) != WHOIS_SUCCESS) block = nullptr;
    if (block) WHOISSETDFLTDATAFILE(block, "C:\\BIG.ADB", nullptr);
    port = block ? qvwhoispp::server_port(block) : 0;
  }
  ~Server() {
    if (block) WHOISCLOSESERVER(block);
    WHOISUNREGISTER();
    DestroyWindow(caller);
  }
};

void pump() {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

// One client: connect, "*", read the reply until the server closes; the reply's text when
// `keep`, else only its size (the timed runs measure the server, not the client's copies).
std::string search_all(WORD port, bool keep = false) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  fcntl(s, F_SETFL, O_NONBLOCK);
  connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
  std::string got;
  bool sent = false;
  char buf[65536];
  for (int idle = 0; idle < 200000;) {
    pump();
    if (!sent && send(s, "*\r\n", 3, MSG_NOSIGNAL) == 3) sent = true;
    ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n == 0) break;
    if (n > 0) {
      if (keep) got.append(buf, static_cast<size_t>(n));
      idle = 0;
    } else {
      ++idle;
    }
  }
  close(s);
  return got;
}

// The user entries of a "*" reply, "Name <Email>" from each USER template.
std::vector<std::string> reply_names(const std::string& reply) {
  std::vector<std::string> out;
  auto value = [&](size_t from, const char* key) {
    size_t p = reply.find(key, from);
    if (p == std::string::npos) return std::string();
    p += std::strlen(key);
    return reply.substr(p, reply.find("\r\n", p) - p);
  };
  for (size_t p = 0; (p = reply.find("# FULL USER", p)) != std::string::npos; ++p)
    out.push_back(value(p, "\r\n Name: ") + " <" + value(p, "\r\n Email: ") + ">");
  return out;
}

// The same exchange without the library, as a plain program would serve it: a loopback
// listener in this thread that accepts, greets, reads the command line, reads the book's lines
// and writes the same records (users, then groups with their members) with the same reply
// lines, and closes. The client side is the same as for the server.
struct PlainServer {
  int listener = -1;
  WORD port = 0;
  std::string text, out;  // the book's text and the reply's next piece, kept between connections
  PlainServer() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len) != 0)
      return;
    port = ntohs(at.sin_port);
  }
  ~PlainServer() { close(listener); }
};

// A book key as it reads: "\\;" stands for '=' and "\\~" for '['.
std::string_view unescape_key(std::string_view key, std::string* scratch) {
  if (key.find('\\') == std::string_view::npos) return key;
  scratch->clear();
  for (size_t i = 0; i < key.size(); ++i) {
    const bool escape = key[i] == '\\' && i + 1 < key.size() && (key[i + 1] == ';' || key[i + 1] == '~');
    *scratch += escape ? (key[++i] == ';' ? '=' : '[') : key[i];
  }
  return *scratch;
}

// "Name <address>" split as the server splits it: the address between '<' and the last '>'
// (or the whole item), the name before '<' without its trailing blanks.
void split_item(std::string_view item, std::string_view* name, std::string_view* address) {
  size_t lt = item.find('<');
  if (lt == std::string_view::npos) {
    *name = {};
    *address = item;
    return;
  }
  size_t gt = item.rfind('>');
  *address = item.substr(lt + 1, (gt == std::string_view::npos || gt < lt ? item.size() : gt) - lt - 1);
  *name = item.substr(0, lt);
  while (!name->empty() && name->back() == ' ') name->remove_suffix(1);
}

// The reply to "*" from the book's text, read whole: every user, then every group and its
// members, each line appended in pieces to out, which flush(out) sends and empties whenever it
// holds 32 KB.
template <typename Flush>
void plain_reply(const std::string& file, const std::string& host, std::string& text, std::string& out, Flush flush) {
  {
    std::ifstream in(file, std::ios::binary);
    in.seekg(0, std::ios::end);
    text.resize(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
  }
  std::vector<std::string_view> users, groups;
  std::vector<std::pair<std::string_view, std::vector<std::string_view>>> sections;
  std::vector<std::string_view>* into = nullptr;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line[0] == '[') {
      std::string_view name = line.substr(1, line.find(']') - 1);
      if (name.size() == 5 && strncasecmp(name.data(), "Users", 5) == 0) {
        into = &users;
      } else if (name.size() == 6 && strncasecmp(name.data(), "Groups", 6) == 0) {
        into = &groups;
      } else {
        sections.emplace_back(name, std::vector<std::string_view>());
        into = &sections.back().second;
      }
      continue;
    }
    size_t eq = line.find('=');
    if (into && eq != std::string_view::npos && eq > 0) into->push_back(line.substr(0, eq));
  }
  out += "% 200 Command Ok\r\n";
  std::string scratch;
  std::string_view name, address;
  for (std::string_view u : users) {
    split_item(unescape_key(u, &scratch), &name, &address);
    out.append("# FULL USER ").append(host).append("\r\n Name: ").append(name).append("\r\n Email: ").append(address).append("\r\n# END\r\n");
    if (out.size() >= 32768) flush(out);
  }
  for (std::string_view g : groups) {
    std::string group(unescape_key(g, &scratch));
    out.append("# FULL GROUP ").append(host).append("\r\n Name: ").append(group).append("\r\n");
    for (const auto& [section, members] : sections) {
      if (section.size() != group.size() || strncasecmp(section.data(), group.data(), group.size()) != 0) continue;
      if (!members.empty()) out.append(" Members: \r\n");
      for (std::string_view m : members) {
        split_item(unescape_key(m, &scratch), &name, &address);
        if (name.empty())
          out.append("- ").append(address).append("\r\n");
        else
          out.append("-").append(name).append(" <").append(address).append(">\r\n");
      }
      break;
    }
    out.append("# END\r\n");
  }
  out.append("% 226 Transaction complete\r\n% 203 Bye\r\n");
  flush(out);
}

// One client of the plain server, as search_all is one of the library's.
std::string plain_search_all(PlainServer& server, const std::string& file, bool keep = false) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(server.port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  fcntl(s, F_SETFL, O_NONBLOCK);
  connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
  std::string got;
  char buf[65536];
  auto client_read = [&] {
    ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n > 0 && keep) got.append(buf, static_cast<size_t>(n));
    return n;
  };
  int c = accept4(server.listener, nullptr, nullptr, SOCK_CLOEXEC);
  // Sends all of piece, reading the client's side whenever the socket is full.
  bool broken = false;
  auto flush = [&](std::string& piece) {
    for (size_t sent = 0; !broken && sent < piece.size();) {
      ssize_t n = send(c, piece.data() + sent, piece.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0)
        sent += static_cast<size_t>(n);
      else if (errno != EAGAIN)
        broken = true;
      else
        client_read();
    }
    piece.clear();
  };
  std::string greeting = "% 220 Veltrane WHOIS++ service ready\r\n";
  flush(greeting);
  send(s, "*\r\n", 3, MSG_NOSIGNAL);
  std::string command;
  while (command.find("\r\n") == std::string::npos) {
    ssize_t n = recv(c, buf, sizeof buf, 0);
    if (n <= 0) break;
    command.append(buf, static_cast<size_t>(n));
  }
  if (command.substr(0, 3) == "*\r\n") plain_reply(file, "bench", server.text, server.out, flush);
  close(c);
  for (int idle = 0; idle < 200000;) {
    ssize_t n = client_read();
    if (n == 0) break;
    idle = n > 0 ? 0 : idle + 1;
  }
  close(s);
  return got;
}

void BM_PlainSocketServer(benchmark::State& state) {
  Book book(static_cast<int>(state.range(0)));
  Server library;  // its reply is the answer the plain server must give
  PlainServer server;
  if (!server.port || !library.port) {
    state.SkipWithError("a server did not start");
    return;
  }
  if (plain_search_all(server, book.host_file, true) != search_all(library.port, true)) {
    state.SkipWithError("the plain server's reply and the library's differ");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(plain_search_all(server, book.host_file));
  state.SetComplexityN(state.range(0));
}

// The server started and its "*" reply naming the book's lines, checked before any timing;
// false (the benchmark skipped with the reason) otherwise.
bool server_answers_lines(benchmark::State& state, const Server& server, const std::vector<std::string>& lines) {
  if (!server.port) {
    state.SkipWithError("the Whois++ server did not start");
    return false;
  }
  if (reply_names(search_all(server.port, true)) != lines) {
    state.SkipWithError("the server's reply and the line read differ");
    return false;
  }
  return true;
}

void BM_ServerSearchAll(benchmark::State& state) {
  Book book(static_cast<int>(state.range(0)));
  Server server;
  if (!server_answers_lines(state, server, with_lines(book.host_file))) return;
  for (auto _ : state) benchmark::DoNotOptimize(search_all(server.port));
  state.SetComplexityN(state.range(0));
}

// The server's search and the line read in turn, which goes first alternating: timed apart,
// seconds from each other, the search of 2,000 names read from 1.3 to 2.2 times the line read
// from one run to the next. Counters in microseconds a search (a read).
void BM_ServerSearchAllInTurnWithLineRead(benchmark::State& state) {
  Book book(static_cast<int>(state.range(0)));
  Server server;
  const std::vector<std::string> lines = with_lines(book.host_file);
  if (!server_answers_lines(state, server, lines)) return;
  bench_pairs::AlternateChecked<std::micro>(
      state, "qv", "lines", "us", 1,
      [&] {
        benchmark::DoNotOptimize(search_all(server.port));
        return true;
      },
      [&] { return with_lines(book.host_file).size() == lines.size(); }, "", "the line read lost lines");
}

}  // namespace

BENCHMARK(BM_ServerSearchAllInTurnWithLineRead)->Arg(2000)->Arg(20000)->Arg(200000)->UseRealTime()->Iterations(61);
BENCHMARK(BM_ServerSearchAll)->Arg(2000)->Arg(20000)->Arg(200000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSocketServer)->Arg(2000)->Arg(20000)->Arg(200000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetNameByBook)->Arg(2000)->Arg(20000)->Arg(200000)->Complexity(benchmark::oN);
BENCHMARK(BM_PlainLineRead)->Arg(2000)->Arg(20000)->Arg(200000)->Complexity(benchmark::oN);
BENCHMARK_MAIN();
