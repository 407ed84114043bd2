// The Whois++ client: open (lookup, connect, greeting), one command line at a time, the
// reply gathered until it is complete, and every completed step sent to the caller.
#include "whois_internal.h"

#include <win/kernel.h>
#include <win/user.h>

#include <cstdlib>
#include <cstring>

namespace qvwhoispp {

namespace {

// The number after the first two characters of a reply ("% 220 ...").
int reply_number(const std::string& text) {
  if (text.size() < 2) return 0;
  return std::atoi(text.c_str() + 2);
}

short state_after(short command) {
  switch (command) {
    case 11: return 4;
    case 12: return 1;
    case 13: return 0;
    case 14: return -1;
    default: return -2;  // unchanged
  }
}

bool ends_with(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

CWhoisClient::CWhoisClient(HWND window, const WHOISCONNECTBLOCK& block)
    : CWhoisConnection(window, block, block.wPort) {
  state_ |= CLIENT;
  if (block.wKind) state_ |= RAWREPLY;
}

bool CWhoisClient::ReplyComplete() const {
  if (current_command_ != WHOIS_CMD_SEARCH) return !recv_.empty();
  return ends_with(recv_, "% 203 Bye\r\n");
}

void CWhoisClient::SetResult(int result) {
  if (current_command_ < 0 || current_command_ > 17) return;
  reply_text_ = nullptr;
  if (result == WHOIS_SUCCESS) {
    int code = reply_number(recv_);
    // A greeting that is not a 2xx reply fails the open, with its code.
    if (current_command_ == WHOIS_CMD_CONNECT && !(state_ & RAWREPLY) && (code < 200 || code > 299)) {
      status_ = WHOIS_FAILURE;
      result_code_ = static_cast<WORD>(code);
      LogText(recv_);
      return;
    }
    status_ = WHOIS_SUCCESS;
    result_code_ = static_cast<WORD>(code);
    last_reply_code_ = code;
    reply_text_ = recv_.c_str();
    LogText(recv_);
  } else {
    status_ = WHOIS_FAILURE;
    result_code_ = static_cast<WORD>(result);
    LogText(load_string(static_cast<UINT>(result)));
  }
}

void CWhoisClient::NotifyCaller() {
  if (status_ == WHOIS_FAILURE) {
    connection_state_ = -1;
  } else {
    short s = state_after(current_command_);
    if (s != -2) connection_state_ = s;
  }
  ResetSend();
  state_ &= ~(BUSY | TIMED);
  if (!IsWindow(caller_window_)) return;
  notify_.lpConnection = this;
  notify_.nStatus = status_;
  notify_.wCode = result_code_;
  notify_.lpszReply = status_ == WHOIS_SUCCESS ? reply_text_ : nullptr;
  SendMessage(caller_window_, caller_message_, static_cast<WPARAM>(current_command_),
              reinterpret_cast<LPARAM>(&notify_));
}

int CWhoisClient::SendCommand(short command, const char* text) {
  if (!(state_ & CONNECTED)) return WHOIS_ERR_NOTCONNECTED;
  if (state_ & BUSY) return WHOIS_ERR_BUSY;
  state_ |= BUSY;
  int result = WHOIS_SUCCESS;
  std::string line;
  if (command != WHOIS_CMD_SEARCH && !kCommands[command][0]) {
    result = WHOIS_ERR_INTERNAL;
  } else {
    line = command == WHOIS_CMD_SEARCH ? "" : kCommands[command];
    if (text && *text) {
      // A help topic follows its command word after a blank, as servers expect.
      if (command != WHOIS_CMD_SEARCH) line += ' ';
      line += text;
    }
    line += "\r\n";
    if (line.size() > WHOIS_MAX_COMMAND_LINE || line.find_first_of("\r\n") != line.size() - 2) result = WHOIS_ERR_BADPARAM;
  }
  if (result == WHOIS_SUCCESS) {
    current_command_ = command;
    send_.clear();
    sent_ = 0;
    send_ = line;
    LogText(line);
    Arm();
    result = MapSocketError(SendBuffer());
    if (result == WHOIS_SUCCESS)
      ResetReceive();
    else
      Disarm();
  }
  if (result != WHOIS_SUCCESS) {
    state_ &= ~BUSY;
    LogText(load_string(static_cast<UINT>(result)));
  }
  return result;
}

void CWhoisClient::OnRead(int error) {
  if (current_command_ < 0) return;
  int result;
  if (error) {
    LogError(12, nullptr, error);
    result = MapSocketError(error);
  } else {
    result = MapSocketError(ReceiveBuffer());
  }
  if (result != WHOIS_SUCCESS || ReplyComplete()) {
    SetResult(result);
    NotifyCaller();
  }
}

void CWhoisClient::OnWrite(int error) {
  if (current_command_ < 0) return;
  int result;
  if (!error) {
    result = MapSocketError(SendBuffer());
  } else {
    LogError(13, nullptr, error);
    result = MapSocketError(error);
  }
  if (result != WHOIS_SUCCESS) {
    SetResult(result);
    NotifyCaller();
  }
}

void CWhoisClient::OnClose(int error) {
  if ((state_ & RAWREPLY) && current_command_ >= 0) {
    for (;;) {
      size_t before = recv_.size();
      if (ReceiveBuffer() > kWsDone || recv_.size() == before) break;
    }
    SetResult(WHOIS_SUCCESS);
    NotifyCaller();
    if (!IsLive(this, CLIENT)) return;  // the caller closed it from its handler
  }
  state_ &= ~(CONNECTED | BUSY | TIMED);
  LogError(18, nullptr, error);
  status_ = WHOIS_FAILURE;
  result_code_ = MapSocketError(error);
  reply_text_ = nullptr;
  NotifyCaller();
}

}  // namespace qvwhoispp

using namespace qvwhoispp;

QV_CAPI WORD WHOISOPENCLIENT(LPWHOISCONNECTBLOCK block, void** connection) {
  if (!connection || !block || !IsWindow(block->hwndCaller)) return WHOIS_ERR_BADPARAM;
  TaskEntry* t = GetTaskEntryByTask(GetCurrentTask());
  if (!t) return WHOIS_ERR_NOTREGISTERED;
  if (!EnsureClientWindow(t)) return WHOIS_ERR_NOWINDOW;
  auto* c = new (std::nothrow) CWhoisClient(t->client_window, *block);
  if (!c) return WHOIS_ERR_NOMEMORY;
  c->current_command_ = WHOIS_CMD_CONNECT;
  // In the list before the connect: a lookup or connect event may come back at once.
  AddConnection(t, c);
  WORD r = MapSocketError(c->Connect(true));
  if (r != WHOIS_SUCCESS) {
    DestroyConnection(c);
    return r;
  }
  *connection = c;
  return WHOIS_SUCCESS;
}

QV_CAPI WORD WHOISCLOSECLIENT(void* connection) {
  if (!GetTaskEntryByTask(GetCurrentTask())) return WHOIS_ERR_NOTREGISTERED;
  if (!connection) return WHOIS_ERR_BADPARAM;
  if (!IsLive(connection, CLIENT)) return WHOIS_ERR_BADCONNECTION;
  auto* c = static_cast<CWhoisClient*>(static_cast<CWhoisConnection*>(connection));
  c->Close(true);
  DestroyConnection(c);
  return WHOIS_SUCCESS;
}

QV_CAPI WORD WHOISSENDDATA(void) { return 0; }
QV_CAPI WORD WHOISDATAEND(void) { return 0; }

QV_CAPI WORD WHOISHELP(void* connection, LPCSTR topic) {
  if (!connection) return WHOIS_ERR_BADPARAM;
  if (!IsLive(connection, CLIENT)) return WHOIS_ERR_BADCONNECTION;
  auto* c = static_cast<CWhoisClient*>(static_cast<CWhoisConnection*>(connection));
  int r = c->SendCommand(WHOIS_CMD_HELP, topic);
  if (r != WHOIS_SUCCESS) c->LogMessage(11, "CommandHelp()", load_string(static_cast<UINT>(r)).c_str());
  return static_cast<WORD>(r);
}

QV_CAPI WORD WHOISSEARCH(void* connection, LPCSTR text) {
  if (!connection || !text) return WHOIS_ERR_BADPARAM;
  if (!IsLive(connection, CLIENT)) return WHOIS_ERR_BADCONNECTION;
  auto* c = static_cast<CWhoisClient*>(static_cast<CWhoisConnection*>(connection));
  int r = c->SendCommand(WHOIS_CMD_SEARCH, text);
  if (r != WHOIS_SUCCESS) c->LogMessage(11, "CommandSearch()", load_string(static_cast<UINT>(r)).c_str());
  return static_cast<WORD>(r);
}
