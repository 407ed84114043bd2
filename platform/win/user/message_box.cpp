// Message boxes on a headless desktop: each box is recorded, shown in the debug output, and
// answered by the answer a test registered for its text, or else by its default button.
// While the box is "up", the calling task's queued messages are dispatched, as the modal loop
// of a real box would have done.
#include <win/hooks.h>
#include <win/kernel.h>
#include <win/sysinfo.h>
#include <win/user.h>
#include <platform/hooks_internal.h>
#include <platform/sched.h>
#include <platform/testing.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

struct PendingAnswer {
  std::string text_part;
  int answer;
};

std::mutex g_mutex;
std::vector<PendingAnswer>& answers() {
  static auto* v = new std::vector<PendingAnswer>;
  return *v;
}
std::vector<platform::testing::RecordedBox>& boxes() {
  static auto* v = new std::vector<platform::testing::RecordedBox>;
  return *v;
}

// The buttons of a box in their order, or an empty list for an unknown button set.
std::vector<int> buttons_of(UINT style) {
  switch (style & MB_TYPEMASK) {
    case MB_OK: return {IDOK};
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {};
  }
}

const char* answer_name(int answer) {
  switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "?";
  }
}

// Dispatches what is already waiting in the calling task's queue (bounded, so a handler that
// keeps posting to itself cannot hold the box open for ever). A WM_QUIT is put back.
void pump_queued_messages() {
  if (!platform::task_of_this_thread()) return;
  MSG msg;
  for (int i = 0; i < 256 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (platform::call_msgfilter_hook(&msg, MSGF_MESSAGEBOX)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

}  // namespace

namespace platform::testing {
void answer_message_box(const std::string& text_part, int answer) {
  std::lock_guard<std::mutex> g(g_mutex);
  answers().push_back({text_part, answer});
}
std::vector<RecordedBox> message_boxes() {
  std::lock_guard<std::mutex> g(g_mutex);
  return boxes();
}
void clear_message_boxes() {
  std::lock_guard<std::mutex> g(g_mutex);
  boxes().clear();
  answers().clear();
}
}  // namespace platform::testing

QV_CAPI int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  std::vector<int> buttons = buttons_of(style);
  if (buttons.empty()) return 0;
  std::string body = text ? text : "";
  std::string title = caption ? caption : "Error";
  size_t index;
  {
    std::lock_guard<std::mutex> g(g_mutex);
    boxes().push_back({owner, body, title, style, 0});
    index = boxes().size() - 1;
  }
  pump_queued_messages();
  int answer = 0;
  {
    std::lock_guard<std::mutex> g(g_mutex);
    auto& pending = answers();
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      if (body.find(it->text_part) != std::string::npos) {
        answer = it->answer;
        pending.erase(it);
        break;
      }
    }
    if (!answer) {
      size_t def = (style & MB_DEFMASK) >> 8;
      answer = buttons[def < buttons.size() ? def : 0];
    }
    // A handler run by the pump may have cleared the record list.
    if (index < boxes().size() && boxes()[index].text == body) boxes()[index].answer = answer;
  }
  std::string line = "MessageBox [" + title + "] " + body + " -> " + answer_name(answer) + "\n";
  OutputDebugString(line.c_str());
  return answer;
}
