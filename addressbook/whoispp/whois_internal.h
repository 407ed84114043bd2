// Inside the Whois++ library: the socket and buffer bases, the connection blocks, the task
// records and the protocol tables.
#pragma once

#include "qvwhoispp.h"

#include <winsock.h>
#include <win/sysinfo.h>
#include <win/tasks.h>

#include <functional>
#include <string>
#include <string_view>
#include <string_view>
#include <initializer_list>
#include <vector>

namespace qvwhoispp {

// State bits of a socket.
constexpr DWORD RESOLVING = 0x00000001;
constexpr DWORD RESOLVED = 0x00000002;
constexpr DWORD CONNECTING = 0x00000004;
constexpr DWORD CONNECTED = 0x00000008;
constexpr DWORD BUSY = 0x00000040;
constexpr DWORD TIMED = 0x00000080;
constexpr DWORD RAWREPLY = 0x00001000;
constexpr DWORD CLIENT = 0x10000000;
constexpr DWORD SERVER = 0x40000000;

constexpr int kWsDone = 10000;

extern const char* const kCommands[18];
extern const char* const kReplies[13];
extern const char* const kFormats[7];
extern const char* const kTemplates[3];

HINSTANCE module_handle();
std::string load_string(UINT id);
void error_box(const std::string& text);

// Send and receive buffers. The send side is a queue: what a non-blocking send could not
// take yet stays there until FD_WRITE; the receive side is always NUL-terminated.
class CWhoisBuffer {
 public:
  virtual ~CWhoisBuffer() = default;
  virtual int FormatLines(const char* text);
  // Appends data with dot-stuffing at real line starts (across calls).
  virtual int PutData(const char* data, long count);
  // Appends a reply format ("%%" becomes "%") with at most one string.
  virtual int Format(const char* format, const char* text);

  // Appends text as PutData does, without dropping what was sent first (a writer of many
  // pieces calls ResetSend once).
  void QueueText(std::string_view text);
  void ResetSend();
  void ResetReceive() { recv_.clear(); }
  const std::string& received() const { return recv_; }
  size_t pending() const { return send_.size() - sent_; }

 protected:
  std::string send_;
  size_t sent_ = 0;
  bool line_start_ = true;
  std::string recv_;
};

class CWhoisSocket {
 public:
  CWhoisSocket(HWND window, const char* host, WORD port, WHOISLOGPROC log, DWORD timeout_seconds);
  virtual ~CWhoisSocket();
  virtual int Connect(bool log);
  virtual int OnResolved(int error, int size);
  virtual int OnConnected(int error);
  virtual int OnTimeout();
  virtual int Listen(u_long address);
  virtual int Accept(CWhoisSocket* into);
  virtual int Close(bool log);

  void Arm();
  void Disarm() { state_ &= ~TIMED; }
  bool TimeoutExpired() const;
  void LogText(const std::string& text) const;
  void LogMessage(UINT id, const char* arg, const char* append = nullptr) const;
  void LogError(UINT id, const char* arg, int error) const;

  SOCKET socket_ = INVALID_SOCKET;
  HWND window_;
  DWORD state_ = 0;
  char host_[64] = "";
  u_long address_ = 0;
  WORD port_;
  WHOISLOGPROC log_;
  HANDLE lookup_ = nullptr;
  std::vector<char> lookup_buffer_;
  WORD retries_ = 0;
  WORD buffer_retries_ = 0;
  DWORD timeout_;
  DWORD armed_at_ = 0;

 protected:
  int ResolveHost(int size);
  int ConnectSocket();
};

class CWhoisConnection : public CWhoisBuffer, public CWhoisSocket {
 public:
  CWhoisConnection(HWND window, const WHOISCONNECTBLOCK& block, WORD port);
  ~CWhoisConnection() override;
  // Sends what the queue holds until the socket would block; 10000 or the WinSock error.
  int SendBuffer();
  // The last send found the socket full: WinSock says so again with FD_WRITE, so a writer
  // that only batches output need not try the socket before then.
  bool write_blocked() const { return write_blocked_; }
  // One recv into the receive buffer; 10000, 10055 beyond the cap, or the WinSock error.
  int ReceiveBuffer();

  DWORD caller_value_;
  HWND caller_window_;
  WORD caller_message_;
  short connection_state_ = -1;
  int last_reply_code_ = -1;
  short current_command_ = -1;
  short status_ = WHOIS_SUCCESS;
  WORD result_code_ = 0;
  const char* reply_text_ = nullptr;
  bool hold_ = false;
  WHOISNOTIFY notify_{};
  HTASK task_;

 private:
  bool write_blocked_ = false;
};

class CWhoisClient : public CWhoisConnection {
 public:
  CWhoisClient(HWND window, const WHOISCONNECTBLOCK& block);
  int SendCommand(short command, const char* text);
  void SetResult(int result);
  void NotifyCaller();
  void OnRead(int error);
  void OnWrite(int error);
  void OnClose(int error);
  bool ReplyComplete() const;
};

class CWhoisServer : public CWhoisConnection {
 public:
  CWhoisServer(HWND window, const WHOISCONNECTBLOCK& block, WORD port);
  CWhoisServer(const CWhoisServer& listener, HWND window);
  ~CWhoisServer() override;
  void OnAccept();
  void OnRead();
  void OnWrite();
  int SendReplyCode(int code, const char* text, bool reset_receive);
  int SendData(const char* data, long count);
  void AppendOutput(const char* text);
  // Queues the pieces of an output line (dot-stuffed as any queued text); the queue goes to
  // the socket whenever it holds a batch.
  void AppendPieces(std::initializer_list<std::string_view> pieces);
  // Sends the queue once a record set is complete.
  void FlushOutput();
  void PushOutput();
  void WriteRecordStart(const char* format, const char* word);
  void WriteAttribute(const char* name, const char* value);
  void WriteRecordEnd();
  void Dispatch(int command, const std::string& argument);
  void ServerSearch(const std::string& term);
  // Queues records until the socket is full; true once the whole record set is queued.
  bool ContinueSearch();
  void EndSearch();
  void EndCommand();
  void ReadCommand();
  // Ends a command's corking: what it queued goes to the socket.
  void Uncork();
  void Help(const std::string& argument);
  void FinishConnection();

  std::string data_file_;
  std::string second_file_;
  bool listener_ = false;
  const void* listening_ = nullptr;  // identity of the block that accepted this one (never dereferenced)
  DWORD last_activity_ = 0;
  bool closing_ = false;
  // While a command is read and answered its lines are queued, not sent one by one.
  bool corked_ = false;
  // A search whose records wait for room in the socket: the book's block and where the next
  // entry starts, and what a held connection sent meanwhile.
  bool searching_ = false;
  bool search_all_ = false;
  bool search_plain_ = false;  // the book's entries hold no line break
  std::string search_term_;
  HGLOBAL search_block_ = nullptr;
  size_t search_at_ = 0;
  std::string input_during_search_;
  // Listener settings.
  std::vector<u_long> allow_from_;
  int max_connections_ = 16;
  DWORD idle_ms_ = 300000;
};

struct TaskEntry {
  HTASK task = nullptr;
  std::vector<CWhoisConnection*> connections;
  short registrations = 0;
  int startups = 0;  // WSAStartup calls of this task not yet balanced
  HWND client_window = nullptr;
  HWND server_window = nullptr;
};

TaskEntry* GetTaskEntryByTask(HTASK task);
// True when the block is live (in the library's registry) and carries the kind bit.
bool IsLive(const void* block, DWORD kind);
void AddConnection(TaskEntry* t, CWhoisConnection* c);
void RemoveConnection(CWhoisConnection* c);
void DestroyConnection(CWhoisConnection* c);
CWhoisConnection* FindCBBySocket(TaskEntry* t, SOCKET s);
// closesocket for a socket that may have notifications queued; the handle is remembered as
// closed until WinSock hands it out again.
int CloseSelectedSocket(SOCKET s);
// True for a handle this library closed and WinSock has not given out since: a notification
// for it is one that was queued before the close.
bool WasClosedSocket(SOCKET s);
CWhoisConnection* FindCBByAsyncHandle(TaskEntry* t, HANDLE h);
bool EnsureClientWindow(TaskEntry* t);
bool EnsureServerWindow(TaskEntry* t);
// The command a line starts with: a table word matched without regard to case and ended by
// the line's end, a blank, a tab or ':'; 10 (a search) when none.
int LookupCommand(const std::string& line, size_t* word_length);
// One command line without its CR LF: the command, its argument and the hold constraint, or
// the reply code that refuses it (500 for a line that holds a NUL or control, 111 for an
// unknown constraint).
struct ParsedCommand {
  int command = WHOIS_CMD_SEARCH;
  std::string argument;
  bool hold = false;
  int refusal = 0;
};
ParsedCommand ParseCommandLine(const std::string& line);
// One entry of the address book's lists: the personal name and the address.
struct NameRecord {
  std::string name;
  std::string address;
};
// Name lists of the address book, reached by name, each entry split and unescaped.
std::vector<NameRecord> BookQuery(int which, const char* a, const char* b);
// The address book's block of entries (0 names of a book, 1 its groups, 2 a group's names).
HGLOBAL BookBlock(int which, const char* a, const char* b);
// Splits the entry at p and returns the next one; scratch holds an unescaped entry.
const char* NextBookEntry(const char* p, std::string* scratch, std::string_view* name, std::string_view* address);
// The same entries handed one by one to a callback as (name, address) views, valid during the
// call, without building the list.
void ForEachBookEntry(int which, const char* a, const char* b,
                      const std::function<void(std::string_view name, std::string_view address)>& each);
std::string UnescapeBookKey(const std::string& key);

}  // namespace qvwhoispp
