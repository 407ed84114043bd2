// A stand-in for the outside Outbox program and for owner programs of queued mail, started by
// WinExec as tasks of the desktop. The Outbox stand-in does what the real program must do for
// the library: its main window has the class "QVOutboxWndClass" (shown with the show command
// it was started with), it takes queue notices (WM_OUTBOX_QUEUED), and it runs the records of
// the send queue through the OBX exports (list, envelope, states saved, gateway, result
// reported). Owner stand-ins keep a window of their own class and record "OBNotify" notices.
#pragma once

#include <outboxwrap.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace outboxtest {

// Sent to the Outbox stand-in's window: runs every record of the send queue as the Outbox
// program would and answers the number of records handled. A recipient whose mailbox begins
// with "fail" gets the state "Error: refused by host", others "Sent"; the result reported is
// 0 when every recipient was sent, else 1. wParam nonzero also saves the gateway "SMTP".
#define WM_STANDIN_DELIVER (0x0400 + 2001)

struct OutboxStandin {
  bool create_window = true;          // false: starts but never shows a window (a hung start)
  int window_delay_ms = 0;            // the window appears this long after the start
  int starts = 0;                     // times WinMain ran
  std::vector<std::string> command_lines;
  std::vector<int> shows;
  std::vector<DWORD> notices;         // lParam of each queue notice (wParam must be 1)
  std::vector<WPARAM> notice_wparams;
  std::vector<DWORD> delivered;       // ids run through the OBX exports
  HWND window = nullptr;
  HTASK task = nullptr;
  void reset() { *this = OutboxStandin(); }
};

// The recorded state of the Outbox stand-in (one per process).
OutboxStandin& outbox_standin();
// Registers the stand-in as the program OUTBOX, and creates an "Outbox.exe" file in dos_dir
// (default the installation directory C:\QVSUITE) so that the library finds the program file.
void register_outbox_standin(const char* dos_dir = "C:\\QVSUITE");
void unregister_outbox_standin();
// Closes the stand-in's window and lets its task end.
void stop_outbox_standin();

struct OwnerNotice {
  WPARAM result;
  LPARAM lparam;            // the id (id form); the message pointer (message form, then invalid)
  bool message_form;        // lParam was not a record id of the send or notify queue
  std::string subject;      // message form: the message's subject
  std::string first_state;  // message form: the first To recipient's state
};

struct OwnerStandin {
  std::string program;       // program name (WinExec name)
  std::string window_class;  // its notify window class
  HWND window = nullptr;
  HTASK task = nullptr;
  std::vector<OwnerNotice> notices;
  std::vector<std::string> command_lines;
};

// Registers an owner program: WinExec of program starts a task with a window of window_class.
// The returned record stays valid until unregister_owner_standins.
OwnerStandin& register_owner_standin(const std::string& program, const std::string& window_class);
void unregister_owner_standins();
// Starts the owner program and runs the desktop until its window exists.
bool start_owner(OwnerStandin& owner);
void stop_owner(OwnerStandin& owner);

// Runs the desktop's messages (and other tasks) until pred holds, at most rounds times.
bool pump_until(const std::function<bool()>& pred, int rounds = 200000);

// A message built with the header library: To, Cc and Bcc are comma-separated lists ("" for
// none), from may be "" (no From).
MessageRecord* build_message(const char* to, const char* cc, const char* bcc, const char* from,
                             const char* subject, const char* body);

}  // namespace outboxtest
