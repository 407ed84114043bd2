// The stand-in Outbox program and owner programs: tasks of the desktop started by WinExec.
#include "outbox_standin.h"

#include "outbox_api.h"

#include <platform/paths.h>
#include <platform/sched.h>
#include <platform/testing.h>
#include <windows.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>

namespace outboxtest {

namespace {

OutboxStandin g_outbox;
std::deque<OwnerStandin> g_owners;

// ---- the Outbox stand-in ----

struct OutboxTaskData {
  OutboxApi api;
};
OutboxTaskData* g_outbox_data = nullptr;

const char* state_for(const AddressNode* node) {
  return node->mailbox && std::strncmp(node->mailbox, "fail", 4) == 0 ? "Error: refused by host" : "Sent";
}

LRESULT deliver_all(bool save_gateway) {
  OutboxApi& api = g_outbox_data->api;
  int16_t count = -1;
  DWORD* ids = api.GetRecordIdList(&count);
  int handled = 0;
  for (int i = 0; ids && i < count; ++i) {
    DWORD id = ids[i];
    EnvelopeRecord* env = api.GetEnvelope(id, 0);
    if (!env) continue;
    bool all_sent = true;
    for (AddressNode* list : {env->to, env->cc, env->bcc}) {
      for (AddressNode* node = list; node; node = node->next) {
        const char* state = state_for(node);
        if (std::strcmp(state, "Sent") != 0) all_sent = false;
        QVFreeText(node->error);
        node->error = QVCopyText(state);
      }
    }
    api.SaveRcpt(id, env);
    if (save_gateway) api.SaveGateway(id, "SMTP");
    api.FreeEnvelope(env);
    g_outbox.delivered.push_back(id);
    api.MakeNotify(id, all_sent ? 0 : 1);
    ++handled;
  }
  api.FreeRecordIdList(ids);
  return handled;
}

LRESULT CALLBACK outbox_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_OUTBOX_QUEUED:
      g_outbox.notice_wparams.push_back(wparam);
      g_outbox.notices.push_back(static_cast<DWORD>(lparam));
      return 0;
    case WM_STANDIN_DELIVER:
      return deliver_all(wparam != 0);
    case WM_DESTROY:
      if (g_outbox.window == hwnd) g_outbox.window = nullptr;
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

int WINAPI outbox_main(HINSTANCE, HINSTANCE, LPSTR cmd_line, int show) {
  ++g_outbox.starts;
  g_outbox.command_lines.push_back(cmd_line ? cmd_line : "");
  g_outbox.shows.push_back(show);
  g_outbox.task = GetCurrentTask();
  OutboxTaskData data;
  g_outbox_data = &data;
  if (!data.api.load()) return 1;
  auto create = [show] {
    WNDCLASS wc{};
    wc.lpfnWndProc = outbox_wnd_proc;
    wc.lpszClassName = OUTBOX_WND_CLASS;
    RegisterClass(&wc);
    HWND hwnd = CreateWindow(OUTBOX_WND_CLASS, "Outbox", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                             nullptr, nullptr, nullptr);
    g_outbox.window = hwnd;
    ShowWindow(hwnd, show);
  };
  UINT timer = 0;
  if (g_outbox.create_window) {
    if (g_outbox.window_delay_ms > 0) timer = SetTimer(nullptr, 0, static_cast<UINT>(g_outbox.window_delay_ms), nullptr);
    else create();
  }
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0)) {
    if (timer && m.message == WM_TIMER && m.hwnd == nullptr) {
      KillTimer(nullptr, timer);
      timer = 0;
      create();
      continue;
    }
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  g_outbox_data = nullptr;
  return 0;
}

// ---- owner stand-ins ----

OwnerStandin* owner_of_window(HWND hwnd) {
  for (OwnerStandin& o : g_owners)
    if (o.window == hwnd) return &o;
  return nullptr;
}

bool is_record_id(LPARAM lparam) {
  // Record ids are 32-bit numbers; a message record is a heap pointer well above that.
  return static_cast<uintptr_t>(lparam) <= 0xFFFFFFFFu;
}

LRESULT CALLBACK owner_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  static UINT notify = RegisterWindowMessage(OBNOTIFY_MESSAGE);
  if (msg == notify) {
    if (OwnerStandin* o = owner_of_window(hwnd)) {
      OwnerNotice n{wparam, lparam, !is_record_id(lparam), "", ""};
      if (n.message_form) {
        auto* m = reinterpret_cast<MessageRecord*>(lparam);
        if (m->envelope && m->envelope->subject) n.subject = m->envelope->subject;
        if (m->envelope && m->envelope->to && m->envelope->to->error) n.first_state = m->envelope->to->error;
      }
      o->notices.push_back(n);
    }
    return 0;
  }
  if (msg == WM_DESTROY) {
    if (OwnerStandin* o = owner_of_window(hwnd)) o->window = nullptr;
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

OwnerStandin* g_starting_owner = nullptr;

int WINAPI owner_main(HINSTANCE, HINSTANCE, LPSTR cmd_line, int) {
  // Which owner: the one whose start is pending, else the first without a task.
  OwnerStandin* o = g_starting_owner;
  if (!o) {
    const char* name = platform::task_name(platform::current_task());
    for (OwnerStandin& c : g_owners)
      if (!c.task && name && lstrcmpi(c.program.c_str(), name) == 0) o = &c;
  }
  if (!o) return 1;
  g_starting_owner = nullptr;
  o->task = GetCurrentTask();
  o->command_lines.push_back(cmd_line ? cmd_line : "");
  WNDCLASS wc{};
  wc.lpfnWndProc = owner_wnd_proc;
  wc.lpszClassName = o->window_class.c_str();
  RegisterClass(&wc);
  o->window = CreateWindow(o->window_class.c_str(), o->program.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 200,
                           100, nullptr, nullptr, nullptr, nullptr);
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  o->task = nullptr;
  return 0;
}

}  // namespace

OutboxStandin& outbox_standin() { return g_outbox; }

void register_outbox_standin(const char* dos_dir) {
  platform::testing::register_program("OUTBOX", outbox_main);
  if (!dos_dir) return;
  std::string host = platform::dos_to_host(dos_dir);
  std::filesystem::create_directories(host);
  std::ofstream(host + "/Outbox.exe") << "stand-in";
}

void unregister_outbox_standin() {
  stop_outbox_standin();
  platform::testing::unregister_program("OUTBOX");
}

void stop_outbox_standin() {
  HTASK task = g_outbox.task;
  if (g_outbox.window && IsWindow(g_outbox.window)) PostMessage(g_outbox.window, WM_CLOSE, 0, 0);
  else if (task && IsTask(task)) PostAppMessage(task, WM_QUIT, 0, 0);
  if (task) pump_until([task] { return !IsTask(task); });
  g_outbox.task = nullptr;
}

OwnerStandin& register_owner_standin(const std::string& program, const std::string& window_class) {
  g_owners.push_back(OwnerStandin{program, window_class, nullptr, nullptr, {}, {}});
  platform::testing::register_program(program.c_str(), owner_main);
  return g_owners.back();
}

void unregister_owner_standins() {
  for (OwnerStandin& o : g_owners) {
    stop_owner(o);
    platform::testing::unregister_program(o.program.c_str());
  }
  g_owners.clear();
}

bool start_owner(OwnerStandin& owner) {
  g_starting_owner = &owner;
  if (WinExec(owner.program.c_str(), SW_SHOWNORMAL) < 32) return false;
  return pump_until([&owner] { return owner.window != nullptr; });
}

void stop_owner(OwnerStandin& owner) {
  HTASK task = owner.task;
  if (owner.window && IsWindow(owner.window)) PostMessage(owner.window, WM_CLOSE, 0, 0);
  if (task) pump_until([task] { return !IsTask(task); });
}

bool pump_until(const std::function<bool()>& pred, int rounds) {
  MSG m;
  for (int i = 0; i < rounds && !pred(); ++i) {
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  return pred();
}

MessageRecord* build_message(const char* to, const char* cc, const char* bcc, const char* from,
                             const char* subject, const char* body) {
  MessageRecord* m = QVNewMessage(to, from, cc, subject, body, nullptr);
  if (m && bcc && *bcc) m->envelope->bcc = QVParseAddressList(nullptr, bcc, nullptr, 0);
  return m;
}

}  // namespace outboxtest
