// The Whois++ server: listens (loopback by default), greets each allowed client, reads one
// command line (gathered across reads up to CR LF), answers it from an address book file
// through the address book's query exports, says goodbye and closes unless held.
#include "whois_internal.h"

#include <qvcore.h>

#include <platform/ascii.h>

#include <win/kernel.h>
#include <win/module.h>
#include <win/user.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qvwhoispp {

namespace {

// Longest command line a client may send before its CR LF.
constexpr size_t kMaxServerLine = 1024;

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

const char* const kHelpTopics[10] = {
    " Help: commands [':' hold]\r\n-List the valid WHOIS++ commands supported by this server\r\n",
    " Help: constraints [':' hold]\r\n-List the valid constraints supported by this server\r\n",
    " Help: describe [':' hold]\r\n-Describe this server\r\n",
    " Help: '?' or help [<string> [':' <constraints>]]\r\n-System Help\r\n",
    nullptr,
    " Help: list [':' <constraints>]\r\n-List the templates supported by this system\r\n",
    " Help: polled-by is not currently implemented\r\n",
    " Help: polled-for is not currently implemented\r\n",
    " Help: show <string> [':' hold]\r\n-Show contents of templates specified\r\n",
    " Help: version [':' hold]\r\n-Return current version of the protocol supported\r\n",
};

// "Name <address>" or a bare address: the name (at most 127 characters, blanks before "<"
// dropped) and the address (at most 255).
// The address ends at the last '>' after the '<', or with the item when there is none. Every
// entry of a search goes through here, so it walks pointers rather than checked substrings.
void SplitNameAddress(std::string_view item, std::string_view* name, std::string_view* address) {
  const char* const begin = item.data();
  const char* const end = begin + item.size();
  const char* lt = static_cast<const char*>(std::memchr(begin, '<', item.size()));
  if (!lt) {
    *name = {};
    *address = std::string_view(begin, std::min<size_t>(item.size(), 255));
    return;
  }
  const char* stop = end;
  while (stop > lt + 1 && stop[-1] != '>') --stop;
  const char* const address_end = stop > lt + 1 ? stop - 1 : end;
  *address = std::string_view(lt + 1, std::min<size_t>(static_cast<size_t>(address_end - lt - 1), 255));
  const char* name_end = lt;
  while (name_end > begin && name_end[-1] == ' ') --name_end;
  *name = std::string_view(begin, std::min<size_t>(static_cast<size_t>(name_end - begin), 127));
}

std::string mail_cfg() {
  char path[260] = "";
  QVCfgGetName("mail.exe", "MAIL", "MAIL.CFG", path, sizeof path);
  return path;
}

bool is_loopback(u_long address) { return (ntohl(address) >> 24) == 127; }

}  // namespace

std::string UnescapeBookKey(const std::string& key) {
  if (key.find('\\') == std::string::npos) return key;
  std::string out;
  for (size_t i = 0; i < key.size(); ++i) {
    if (key[i] == '\\' && i + 1 < key.size() && (key[i + 1] == ';' || key[i + 1] == '~')) {
      out += key[i + 1] == ';' ? '=' : '[';
      ++i;
    } else {
      out += key[i];
    }
  }
  return out;
}

HGLOBAL BookBlock(int which, const char* a, const char* b) {
  HINSTANCE lib = LoadLibrary("QVCONTACTS.DLL");
  if (reinterpret_cast<uintptr_t>(lib) <= 32) return nullptr;
  HGLOBAL h = nullptr;
  if (which == 0) {
    auto f = reinterpret_cast<HGLOBAL (*)(LPCSTR, LPCSTR, LPCSTR)>(reinterpret_cast<void*>(GetProcAddress(lib, "GETNAMEBYBOOK")));
    if (f) h = f(a, b, nullptr);
  } else if (which == 1) {
    auto f = reinterpret_cast<HGLOBAL (*)(LPCSTR)>(reinterpret_cast<void*>(GetProcAddress(lib, "GETGROUPBYBOOK")));
    if (f) h = f(a);
  } else {
    auto f = reinterpret_cast<HGLOBAL (*)(LPCSTR, LPCSTR)>(reinterpret_cast<void*>(GetProcAddress(lib, "GETNAMEBYGROUPANDBOOK")));
    if (f) h = f(a, b);
  }
  FreeLibrary(lib);
  return h;
}

const char* NextBookEntry(const char* p, std::string* scratch, std::string_view* name, std::string_view* address) {
  std::string_view key(p);
  if (key.find('\\') == std::string_view::npos) {
    SplitNameAddress(key, name, address);
  } else {
    *scratch = UnescapeBookKey(std::string(key));
    SplitNameAddress(*scratch, name, address);
  }
  return p + key.size() + 1;
}

void ForEachBookEntry(int which, const char* a, const char* b,
                      const std::function<void(std::string_view name, std::string_view address)>& each) {
  HGLOBAL h = BookBlock(which, a, b);
  if (!h) return;
  const char* p = static_cast<const char*>(GlobalLock(h));
  std::string scratch;
  std::string_view name, address;
  while (p && *p) {
    p = NextBookEntry(p, &scratch, &name, &address);
    each(name, address);
  }
  GlobalUnlock(h);
  GlobalFree(h);
}

std::vector<NameRecord> BookQuery(int which, const char* a, const char* b) {
  std::vector<NameRecord> out;
  ForEachBookEntry(which, a, b, [&](std::string_view name, std::string_view address) {
    out.push_back(NameRecord{std::string(name), std::string(address)});
  });
  return out;
}

CWhoisServer::CWhoisServer(HWND window, const WHOISCONNECTBLOCK& block, WORD port)
    : CWhoisConnection(window, block, port) {
  state_ |= SERVER;
}

CWhoisServer::CWhoisServer(const CWhoisServer& l, HWND window)
    : CWhoisConnection(window, WHOISCONNECTBLOCK{l.caller_value_, l.caller_window_, l.caller_message_, l.host_, l.port_, 0,
                                                 l.log_, l.timeout_ / 1000},
                       l.port_) {
  state_ = SERVER;
  data_file_ = l.data_file_;
  second_file_ = l.second_file_;
  listening_ = &l;
  idle_ms_ = l.idle_ms_;
  last_activity_ = GetTickCount();
}

void CWhoisServer::OnAccept() {
  TaskEntry* t = GetTaskEntryByTask(task_);
  if (!t) return;
  auto* c = new (std::nothrow) CWhoisServer(*this, window_);
  if (!c) return;
  AddConnection(t, c);
  if (MapSocketError(Accept(c)) != WHOIS_SUCCESS || !IsWindow(caller_window_)) {
    DestroyConnection(c);
    return;
  }
  // Only loopback peers and the configured ones are served, and at most so many at once.
  bool allowed = is_loopback(c->address_) ||
                 std::find(allow_from_.begin(), allow_from_.end(), c->address_) != allow_from_.end();
  int open = 0;
  for (CWhoisConnection* o : t->connections)
    if ((o->state_ & SERVER) && static_cast<CWhoisServer*>(o)->listening_ == this) ++open;
  if (!allowed || open > max_connections_) {
    DestroyConnection(c);
    return;
  }
  c->connection_state_ = 1;
  c->SendReplyCode(220, nullptr, true);
}

// The bytes a peer sees are the same either way; batching only spares a system call per
// output line while a long record set is written, and per reply line while a command is
// answered (its lines go out together when it ends, or a batch at a time). A batch of 128 KB
// (a reply of about 1,700 names) takes a quarter of the sends and wake-ups of one of 32 KB
// for a large book, and still sits in the core's own cache while it is written and sent.
constexpr size_t kSendBatch = 128 * 1024;

int CWhoisServer::SendReplyCode(int code, const char* text, bool reset_receive) {
  const char* entry = nullptr;
  for (const char* r : kReplies)
    if (std::atoi(r + 3) == code) entry = r;
  if (!entry) return WHOIS_ERR_NOREPLY;
  if (!(state_ & CONNECTED)) return WHOIS_ERR_NOTCONNECTED;
  if (text && !std::strstr(entry, "%s")) return WHOIS_ERR_INTERNAL;
  last_reply_code_ = code;
  size_t queued = pending();
  Format(entry, text);
  LogText(send_.substr(sent_ + queued));
  Arm();
  if (corked_ && pending() < kSendBatch) return WHOIS_SUCCESS;  // goes with the command's other lines
  int r = MapSocketError(SendBuffer());
  if (r == WHOIS_SUCCESS) {
    if (reset_receive) ResetReceive();
  } else {
    Disarm();
    LogText(load_string(static_cast<UINT>(r)));
  }
  return r;
}

int CWhoisServer::SendData(const char* data, long count) {
  if (!(state_ & CONNECTED)) return WHOIS_ERR_NOTCONNECTED;
  if (!data || count <= 0) return WHOIS_SUCCESS;
  PutData(data, count);
  Arm();
  if (corked_ && pending() < kSendBatch) return WHOIS_SUCCESS;
  int r = MapSocketError(SendBuffer());
  if (r != WHOIS_SUCCESS) {
    Disarm();
    LogText(load_string(static_cast<UINT>(r)));
  }
  return r;
}

void CWhoisServer::AppendOutput(const char* text) {
  if (text) AppendPieces({text});
}


void CWhoisServer::AppendPieces(std::initializer_list<std::string_view> pieces) {
  if (!(state_ & CONNECTED)) return;
  ResetSend();
  // The pieces go in as they are; only a line that starts with a dot (rare: a value with a
  // line break in it) sends them again through the dot-stuffing queue.
  const size_t from = send_.size();
  const bool at_line_start = line_start_;
  for (std::string_view p : pieces) send_.append(p);
  const char* begin = send_.data() + from;
  const char* end = send_.data() + send_.size();
  bool dot = at_line_start && begin < end && *begin == '.';
  for (const char* p = begin; !dot && (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))); ++p)
    dot = p + 1 < end && p[1] == '.';
  if (dot) {
    send_.resize(from);
    line_start_ = at_line_start;
    for (std::string_view p : pieces) QueueText(p);
  } else if (begin < end) {
    line_start_ = end[-1] == '\n';
  }
  if (pending() >= kSendBatch) PushOutput();
}

void CWhoisServer::FlushOutput() { PushOutput(); }

void CWhoisServer::PushOutput() {
  // Behind a full socket the batch waits for FD_WRITE, which sends the whole queue: trying
  // at every batch would cost a failing system call per line written.
  if (!(state_ & CONNECTED) || pending() == 0 || write_blocked() || (corked_ && pending() < kSendBatch)) return;
  Arm();
  int r = MapSocketError(SendBuffer());
  if (r != WHOIS_SUCCESS) {
    Disarm();
    LogText(load_string(static_cast<UINT>(r)));
  }
}

void CWhoisServer::WriteRecordStart(const char* format, const char* word) {
  AppendPieces({"# ", format, " ", word, " ", host_, "\r\n"});
}

void CWhoisServer::WriteAttribute(const char* name, const char* value) { AppendPieces({" ", name, ": ", value, "\r\n"}); }

void CWhoisServer::WriteRecordEnd() { AppendOutput("# END\r\n"); }

void CWhoisServer::Help(const std::string& argument) {
  const char* text = nullptr;
  if (argument.empty()) {
    text = " Help: valid commands are\r\n-commands\r\n-constraints\r\n-describe\r\n-help\r\n-list\r\n-polled-by\r\n-polled-for\r\n-show\r\n-version\r\n";
  } else {
    int topic = LookupCommand(argument, nullptr);
    if (topic < 0) topic = WHOIS_CMD_SEARCH;
    if (topic < 10) text = kHelpTopics[topic];
    if (!text) SendReplyCode(500, nullptr, false);
  }
  WriteRecordStart("FULL", "HELP");
  AppendOutput(text);
  WriteRecordEnd();
  FlushOutput();
}

void CWhoisServer::Dispatch(int command, const std::string& argument) {
  auto record = [&](const char* word, const char* text) {
    WriteRecordStart("FULL", word);
    AppendOutput(text);
    WriteRecordEnd();
    FlushOutput();
  };
  switch (command) {
    case 0:
      record("COMMANDS", " Commands: commands\r\n-constraints\r\n-describe\r\n-help\r\n-list\r\n-polled-by\r\n-polled-for\r\n-show\r\n-version\r\n");
      break;
    case 1: case 2: case 8: break;
    case 3: case 4: Help(argument); break;
    case 5: record("LIST", " Templates: USER\r\n-GROUP\r\n-SERVICES\r\n-HELP\r\n"); break;
    case 9: record("VERSION", " Version: 1.0\r\n"); break;
    case 10:
      ServerSearch(argument);
      if (searching_) return;  // the socket is full: FD_WRITE goes on and ends the command
      break;
    default:
      SendReplyCode(500, nullptr, false);
      return;
  }
  SendReplyCode(226, nullptr, true);
}

CWhoisServer::~CWhoisServer() {
  if (search_block_) GlobalFree(search_block_);
}

void CWhoisServer::ServerSearch(const std::string& term_in) {
  search_all_ = term_in.empty() || term_in == "*";
  search_term_ = lower(term_in);
  search_block_ = BookBlock(0, data_file_.c_str(), second_file_.empty() ? nullptr : second_file_.c_str());
  search_at_ = 0;
  // A book's entries are single lines (the profile reader splits its file at every line break),
  // so the records' lines start with '#' or a blank and need no dot-stuffing; a list that holds
  // a line break all the same (another kind of book) goes through the queue's stuffing. A local
  // book's list is the profile reader's keys, so it is not read once more to look for one
  // (megabytes for a large book).
  search_plain_ = true;
  if (search_block_ && !platform::ascii::iends_with(data_file_, ".adb")) {
    const void* block = GlobalLock(search_block_);
    search_plain_ = block && !std::memchr(block, '\n', GlobalSize(search_block_));
    GlobalUnlock(search_block_);
  }
  searching_ = true;
  ContinueSearch();
}

// Writes the search's records until the socket is full, so the queue stays about one batch
// however long the book is; FD_WRITE calls it again. The groups come last, at once.
bool CWhoisServer::ContinueSearch() {
  auto holds = [&](std::string_view text) { return lower(std::string(text)).find(search_term_) != std::string::npos; };
  if (search_block_) {
    const char* base = static_cast<const char*>(GlobalLock(search_block_));
    const char* p = base ? base + search_at_ : nullptr;
    std::string scratch;
    std::string_view name, address;
    const std::string_view host(host_);
    // The users' records are copied straight into the queue, which is grown a batch ahead of
    // them: a record costs the copies of its pieces, not an append per piece. `end` is the
    // queue's true end meanwhile; settle() cuts the queue back to it before anything else
    // looks at the queue.
    const std::string start = "# FULL USER " + std::string(host) + "\r\n Name: ";
    static constexpr char kEmail[] = "\r\n Email: ";
    static constexpr char kEnd[] = "\r\n# END\r\n";
    size_t end = send_.size();
    auto settle = [&] { send_.resize(end); };
    while (p && *p) {
      if (end - sent_ >= kSendBatch) {
        settle();
        PushOutput();
        if (write_blocked() && (state_ & CONNECTED)) {
          search_at_ = static_cast<size_t>(p - base);
          GlobalUnlock(search_block_);
          return false;
        }
        end = send_.size();
      }
      p = NextBookEntry(p, &scratch, &name, &address);
      if (!search_all_ && !holds(name) && !holds(address)) continue;
      if (!search_plain_) {
        settle();
        AppendPieces({"# FULL USER ", host, "\r\n Name: ", name, "\r\n Email: ", address, "\r\n# END\r\n"});
        end = send_.size();
        continue;
      }
      const size_t need = start.size() + name.size() + (sizeof kEmail - 1) + address.size() + (sizeof kEnd - 1);
      if (send_.size() - end < need) {
        settle();
        ResetSend();
        end = send_.size();
        send_.resize(end + kSendBatch + need);
      }
      char* out = send_.data() + end;
      std::memcpy(out, start.data(), start.size());
      out += start.size();
      if (!name.empty()) std::memcpy(out, name.data(), name.size());  // an address alone has no name
      out += name.size();
      std::memcpy(out, kEmail, sizeof kEmail - 1);
      out += sizeof kEmail - 1;
      if (!address.empty()) std::memcpy(out, address.data(), address.size());
      out += address.size();
      std::memcpy(out, kEnd, sizeof kEnd - 1);
      end += need;
      line_start_ = true;
    }
    settle();
    GlobalUnlock(search_block_);
    GlobalFree(search_block_);
    search_block_ = nullptr;
  }
  searching_ = false;
  for (const NameRecord& g : BookQuery(1, data_file_.c_str(), nullptr)) {
    if (!search_all_ && lower(g.address).find(search_term_) == std::string::npos) continue;
    WriteRecordStart("FULL", "GROUP");
    WriteAttribute("Name", g.address.c_str());
    bool first = true;
    ForEachBookEntry(2, g.address.c_str(), data_file_.c_str(), [&](std::string_view name, std::string_view address) {
      if (first) WriteAttribute("Members", "");
      first = false;
      if (name.empty())
        AppendPieces({"- ", address, "\r\n"});
      else
        AppendPieces({"-", name, " <", address, ">\r\n"});
    });
    WriteRecordEnd();
  }
  FlushOutput();
  return true;
}

void CWhoisServer::FinishConnection() {
  connection_state_ = -1;
  current_command_ = -1;
  ResetReceive();
  // The close waits until every queued byte is gone (FD_WRITE finishes the send).
  closing_ = true;
  if (pending() == 0 && !corked_) PostMessage(window_, WHOIS_WM_SOCKET, socket_, WSAMAKESELECTREPLY(FD_CLOSE, 0));
}

void CWhoisServer::OnWrite() {
  if (connection_state_ == -1 && !closing_) return;
  SendBuffer();
  if (searching_ && !write_blocked() && ContinueSearch()) EndSearch();
  if (closing_ && pending() == 0) PostMessage(window_, WHOIS_WM_SOCKET, socket_, WSAMAKESELECTREPLY(FD_CLOSE, 0));
}

// The rest of a search's command once its records are queued: what Dispatch and OnRead do
// after a command that ends at once, then a command that came in meanwhile.
void CWhoisServer::EndSearch() {
  SendReplyCode(226, nullptr, true);
  recv_.insert(0, input_during_search_);
  input_during_search_.clear();
  bool held = hold_;
  EndCommand();
  if (held && IsLive(this, SERVER) && recv_.find("\r\n") != std::string::npos) ReadCommand();
}

void CWhoisServer::EndCommand() {
  if (hold_) {
    hold_ = false;
    return;
  }
  SendReplyCode(203, nullptr, true);
  FinishConnection();
}

void CWhoisServer::OnRead() {
  if (MapSocketError(ReceiveBuffer()) != WHOIS_SUCCESS) return;
  last_activity_ = GetTickCount();
  if (searching_) {
    // A held connection's next command waits until this reply is queued.
    input_during_search_ += recv_;
    recv_.clear();
    return;
  }
  ReadCommand();
}

void CWhoisServer::ReadCommand() {
  if (connection_state_ != 1 && connection_state_ != 2) return;
  // A command is read up to its CR LF, however many reads it takes.
  size_t eol = recv_.find("\r\n");
  if (eol == std::string::npos) {
    if (recv_.size() <= kMaxServerLine) return;
    eol = recv_.size();
    recv_ = "\x01";  // refused below as a line that is no command
    eol = 1;
  }
  std::string line = recv_.substr(0, eol);
  recv_.erase(0, eol + 2 > recv_.size() ? recv_.size() : eol + 2);
  ResetSend();
  // The command's reply lines and records are sent together when it is answered.
  corked_ = true;
  ParsedCommand parsed = ParseCommandLine(line);
  if (parsed.refusal) {
    SendReplyCode(parsed.refusal, nullptr, false);
  } else {
    hold_ = parsed.hold;
    SendReplyCode(200, nullptr, false);
    Dispatch(parsed.command, parsed.argument);
  }
  if (!IsLive(this, SERVER)) return;
  if (!searching_) EndCommand();
  Uncork();
}

void CWhoisServer::Uncork() {
  corked_ = false;
  PushOutput();
  // A goodbye that went out with the rest closes now; one behind a full socket on FD_WRITE.
  if (closing_ && pending() == 0) PostMessage(window_, WHOIS_WM_SOCKET, socket_, WSAMAKESELECTREPLY(FD_CLOSE, 0));
}

}  // namespace qvwhoispp

using namespace qvwhoispp;

QV_CAPI WORD WHOISOPENSERVER(LPWHOISCONNECTBLOCK block, void** connection) {
  if (!connection || !block || !IsWindow(block->hwndCaller)) return WHOIS_ERR_BADPARAM;
  TaskEntry* t = GetTaskEntryByTask(GetCurrentTask());
  if (!t) return WHOIS_ERR_NOTREGISTERED;
  if (!EnsureServerWindow(t)) return WHOIS_ERR_NOWINDOW;
  std::string cfg = mail_cfg();
  char address[64] = "";
  GetPrivateProfileString("WhoisServer", "Address", "127.0.0.1", address, sizeof address, cfg.c_str());
  WORD port = static_cast<WORD>(GetPrivateProfileInt("WhoisServer", "Port", 43, cfg.c_str()));
  auto* s = new (std::nothrow) CWhoisServer(t->server_window, *block, port);
  if (!s) return WHOIS_ERR_NOMEMORY;
  s->listener_ = true;
  s->max_connections_ = static_cast<int>(GetPrivateProfileInt("WhoisServer", "MaxConnections", 16, cfg.c_str()));
  s->idle_ms_ = GetPrivateProfileInt("WhoisServer", "IdleSeconds", 300, cfg.c_str()) * 1000u;
  char allow[512] = "";
  GetPrivateProfileString("WhoisServer", "AllowFrom", "", allow, sizeof allow, cfg.c_str());
  std::string list = allow;
  for (char& c : list)
    if (c == ',') c = ' ';
  size_t p = 0;
  while (p < list.size()) {
    size_t e = list.find(' ', p);
    if (e == std::string::npos) e = list.size();
    std::string one = list.substr(p, e - p);
    if (!one.empty()) {
      u_long a = inet_addr(one.c_str());
      if (a != INADDR_NONE) s->allow_from_.push_back(a);
    }
    p = e + 1;
  }
  u_long at = inet_addr(address);
  if (at == INADDR_NONE) at = htonl(INADDR_LOOPBACK);
  WORD r = MapSocketError(s->Listen(at));
  if (r != WHOIS_SUCCESS) {
    delete s;
    return r;
  }
  AddConnection(t, s);
  *connection = s;
  return WHOIS_SUCCESS;
}

QV_CAPI WORD WHOISCLOSESERVER(void* connection) {
  if (!GetTaskEntryByTask(GetCurrentTask())) return WHOIS_ERR_NOTREGISTERED;
  if (!connection) return WHOIS_ERR_BADPARAM;
  if (!IsLive(connection, SERVER)) return WHOIS_ERR_BADCONNECTION;
  auto* s = static_cast<CWhoisServer*>(static_cast<CWhoisConnection*>(connection));
  s->Close(true);
  DestroyConnection(s);
  return WHOIS_SUCCESS;
}

QV_CAPI WORD WHOISSENDREPLY(void** holder, WORD code, LPCSTR text) {
  if (!holder) return WHOIS_ERR_BADPARAM;
  if (!IsLive(*holder, SERVER)) return WHOIS_ERR_BADCONNECTION;
  auto* s = static_cast<CWhoisServer*>(static_cast<CWhoisConnection*>(*holder));
  return static_cast<WORD>(s->SendReplyCode(code, text, true));
}

QV_CAPI WORD WHOISSETDFLTDATAFILE(void* connection, LPCSTR data_file, LPCSTR second_file) {
  if (!GetTaskEntryByTask(GetCurrentTask())) return WHOIS_ERR_NOTREGISTERED;
  if (!connection) return WHOIS_ERR_BADPARAM;
  if (!IsLive(connection, SERVER)) return WHOIS_ERR_BADCONNECTION;
  auto* s = static_cast<CWhoisServer*>(static_cast<CWhoisConnection*>(connection));
  if (data_file && *data_file) {
    s->data_file_ = std::string(data_file).substr(0, 260);
    if (second_file && *second_file) s->second_file_ = std::string(second_file).substr(0, 260);
  }
  return WHOIS_SUCCESS;
}
