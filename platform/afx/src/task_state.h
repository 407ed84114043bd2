// The framework's per-task state: the handle maps, the window being created, the message
// being handled.
#pragma once

#include <afxwin.h>

#include <unordered_map>

namespace qv_afx {

struct TaskState {
  std::unordered_map<HWND, CWnd*> wnd_perm;
  std::unordered_map<HWND, CWnd*> wnd_temp;
  std::unordered_map<HDC, CDC*> dc_perm;
  std::unordered_map<HDC, CDC*> dc_temp;
  std::unordered_map<HGDIOBJ, CGdiObject*> gdi_perm;
  std::unordered_map<HGDIOBJ, CGdiObject*> gdi_temp;
  std::unordered_map<HMENU, CMenu*> menu_perm;
  std::unordered_map<HMENU, CMenu*> menu_temp;
  CWnd* wnd_init = nullptr;  // the object whose window is being created
  MSG last_msg{};            // the message being handled
  int temp_lock = 0;         // temporary objects stay while a message is being handled
};

TaskState& task_state();
void delete_temp_objects(TaskState& ts);
void track_window_object(CWnd* wnd);
bool forget_window_object(CWnd* wnd);
void command_parts(WPARAM wparam, LPARAM lparam, UINT* id, HWND* control, UINT* code);

}  // namespace qv_afx
