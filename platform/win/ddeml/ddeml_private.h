// Between the DDEML module's own source files. Everything here is touched only by the task
// holding the desktop's baton.
#pragma once

#include <win/ddeml.h>
#include <win/kernel.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {
struct Task;
}

namespace platform::ddeml {

struct Instance {
  DWORD id;
  Task* task;
  PFNCALLBACK callback;
  DWORD commands;      // CBF_* and APPCMD_* flags
  UINT last_error = DMLERR_NO_ERROR;
  HWND listener = nullptr;  // answers WM_DDE_INITIATE and carries notifications
  std::vector<ATOM> services;  // registered with DdeNameService
  bool filter_inits;
  bool in_sync = false;       // a synchronous transaction is waiting
  bool callbacks_enabled = true;
};

struct AdviseLoop {
  ATOM item;
  UINT format;
  bool defer;    // no data, only notice
  bool ack_req;  // the client acknowledges each update
};

struct Transaction {
  DWORD id;
  UINT type;      // XTYP_*
  UINT format;
  ATOM item;
  HGLOBAL sent;   // the block sent (poke data, execute commands, advise options), for freeing
  bool async;
  bool done = false;
  bool ok = false;
  UINT status = 0;          // the DDEACK word
  HDDEDATA result = nullptr;  // request data
};

struct Conversation {
  HWND hwnd;        // this end's window; the HCONV is this handle
  HWND partner;     // the other end's window
  DWORD instance;
  bool client;
  ATOM service;     // references held for the conversation's life
  ATOM topic;
  bool terminated = false;
  bool connecting = false;  // client: inside DdeConnect's initiate
  DWORD user = 0;
  std::deque<std::shared_ptr<Transaction>> pending;  // client side, oldest first
  std::vector<AdviseLoop> loops;                      // server side
  std::vector<AdviseLoop> client_loops;               // client side, what it asked for
};

// ---- registry of the module's objects ----
Instance* instance(DWORD id);
Conversation* conversation(HCONV conv);
Conversation* conversation_of_window(HWND hwnd);
void set_error(DWORD inst, UINT error);

// ---- string handles (global atoms) ----
inline HSZ hsz_of(ATOM a) { return reinterpret_cast<HSZ>(static_cast<uintptr_t>(a)); }
inline ATOM atom_of(HSZ h) { return static_cast<ATOM>(reinterpret_cast<uintptr_t>(h)); }
// A new reference to the atom (GlobalAddAtom of its name); 0 for 0.
ATOM add_ref(ATOM a);
void release(ATOM a);

// ---- data handles ----
// A new data handle of the instance holding bytes.
HDDEDATA make_data(DWORD inst, const BYTE* bytes, size_t size, UINT format, ATOM item, bool app_owned);
bool data_bytes(HDDEDATA data, std::vector<BYTE>* bytes, UINT* format);
void free_data(HDDEDATA data);
// Frees a data handle DDEML handed to a callback and got back, unless the application owns it.
void release_after_send(HDDEDATA data);
void free_instance_data(DWORD inst);

// ---- raw DDE blocks ----
// A DDEDATA/DDEPOKE block: the flags word, the format, the bytes.
HGLOBAL make_value_block(WORD flags, UINT format, const std::vector<BYTE>& bytes);
bool read_value_block(HGLOBAL block, WORD* flags, UINT* format, std::vector<BYTE>* bytes);

// ---- callbacks ----
HDDEDATA call_back(Instance* inst, UINT type, UINT format, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data,
                   DWORD data1, DWORD data2);

// ---- windows ----
LRESULT conversation_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT listener_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
HWND make_window(bool listener, DWORD inst);
Conversation* add_conversation(HWND hwnd, HWND partner, DWORD inst, bool client, ATOM service, ATOM topic);
void end_conversation(Conversation* c, bool tell_partner, bool notify);

void drop_conversation(HWND hwnd);
std::vector<HWND> conversations_of(DWORD inst);
std::vector<DWORD> all_instances();
DWORD create_instance(PFNCALLBACK callback, DWORD commands);
void destroy_instance_record(DWORD id);
void uninitialize(DWORD id);

// Private messages between DDEML windows.
constexpr UINT kMsgRegister = WM_USER + 0x0D0;    // wParam service atom, lParam 1 register / 0 unregister

}  // namespace platform::ddeml
