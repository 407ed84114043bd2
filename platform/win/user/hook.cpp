// Hook chains: WH_KEYBOARD, WH_GETMESSAGE, WH_CALLWNDPROC, WH_MSGFILTER and WH_SYSMSGFILTER
// (and the other kinds, kept and callable through CallNextHookEx, though the layer has no call
// site for them). The message functions and the modal loops call the chains through
// platform/hooks_internal.h.
//
// Each kind keeps its hooks newest first. A hook removed while a chain is being called stays
// in place, marked dead, until no call is in progress, so CallNextHookEx from a hook that has
// just unhooked itself still reaches the rest of the chain.
#include <platform/hooks_internal.h>
#include <platform/sched.h>
#include <platform/windows_internal.h>
#include <win/hooks.h>
#include <win/tasks.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace platform {

namespace {

constexpr int kFirstKind = WH_MSGFILTER;  // -1
constexpr int kLastKind = WH_SHELL;       // 10
constexpr int kKinds = kLastKind - kFirstKind + 1;
constexpr uintptr_t kHandleBase = 0x48000000;  // hook handles: base + serial number

struct Hook {
  uintptr_t serial;
  int kind;
  HOOKPROC proc;
  HINSTANCE instance;
  Task* target;     // nullptr: every task
  Task* installer;  // the hooks go when this task ends
  bool dead = false;
};

struct Chains {
  std::vector<Hook> kinds[kKinds];  // newest first
  uintptr_t next_serial = 1;
  int calls_in_progress = 0;
  bool exit_hooked = false;
};

Chains& C() {
  static Chains* c = new Chains;
  return *c;
}

bool valid_kind(int kind) { return kind >= kFirstKind && kind <= kLastKind; }
std::vector<Hook>& chain(int kind) { return C().kinds[kind - kFirstKind]; }

HHOOK handle_of(uintptr_t serial) { return reinterpret_cast<HHOOK>(kHandleBase + serial); }
uintptr_t serial_of(HHOOK h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  return v > kHandleBase ? v - kHandleBase : 0;
}

// Sets the bit of each kind whose chain holds a hook (live or dead), for hook_kind_present.
void note_present() {
  uint32_t bits = 0;
  for (int k = kFirstKind; k <= kLastKind; ++k) {
    if (!chain(k).empty()) bits |= 1u << (k - kFirstKind);
  }
  g_hook_kinds_present = bits;
}

void sweep() {
  if (C().calls_in_progress > 0) return;
  for (auto& list : C().kinds) {
    list.erase(std::remove_if(list.begin(), list.end(), [](const Hook& h) { return h.dead; }), list.end());
  }
  note_present();
}

// Removes the hooks a task installed or that watch only it, when the task ends.
void forget_task(Task* task) {
  for (auto& list : C().kinds) {
    for (Hook& h : list) {
      if (h.installer == task || h.target == task) h.dead = true;
    }
  }
  sweep();
}

bool applies(const Hook& h, Task* task) { return !h.dead && (!h.target || h.target == task); }

// Calls the first live hook of kind at or after position start that applies to the running
// task; returns 0 (and *called false) when there is none.
LRESULT call_from(int kind, size_t start, int code, WPARAM wparam, LPARAM lparam, bool* called) {
  if (called) *called = false;
  Task* self = current_task();
  std::vector<Hook>& list = chain(kind);
  for (size_t i = start; i < list.size(); ++i) {
    if (!applies(list[i], self)) continue;
    HOOKPROC proc = list[i].proc;
    if (called) *called = true;
    ++C().calls_in_progress;
    LRESULT r = proc(code, wparam, lparam);
    --C().calls_in_progress;
    sweep();
    return r;
  }
  return 0;
}

LRESULT call_chain(int kind, int code, WPARAM wparam, LPARAM lparam, bool* called) {
  return call_from(kind, 0, code, wparam, lparam, called);
}

HHOOK install(int kind, HOOKPROC proc, HINSTANCE instance, Task* target) {
  if (!valid_kind(kind) || !proc) return nullptr;
  Chains& c = C();
  if (!c.exit_hooked) {
    c.exit_hooked = true;
    on_task_exit([](Task* t) { forget_task(t); });
  }
  Hook h{c.next_serial++, kind, proc, instance, target, current_task()};
  chain(kind).insert(chain(kind).begin(), h);
  note_present();
  return handle_of(h.serial);
}

// The kind and position of a hook handle (live or dead); false for an unknown handle.
bool locate(HHOOK hook, int* kind, size_t* index) {
  uintptr_t serial = serial_of(hook);
  if (!serial) return false;
  for (int k = kFirstKind; k <= kLastKind; ++k) {
    std::vector<Hook>& list = chain(k);
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].serial == serial) {
        *kind = k;
        *index = i;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

uint32_t g_hook_kinds_present = 0;

bool hooks_installed(int id_hook) {
  if (!valid_kind(id_hook) || !hook_kind_present(id_hook)) return false;
  const std::vector<Hook>& list = chain(id_hook);
  Task* self = current_task();
  for (const Hook& h : list) {
    if (applies(h, self)) return true;
  }
  return false;
}

bool call_msgfilter_hook(MSG* msg, int code) {
  if (!msg) return false;
  bool called = false;
  // The system-wide filter sees the message first; the task's own filter only when the
  // system filter let it pass.
  if (hooks_installed(WH_SYSMSGFILTER) &&
      call_chain(WH_SYSMSGFILTER, code, 0, reinterpret_cast<LPARAM>(msg), &called) != 0) {
    return true;
  }
  if (!hooks_installed(WH_MSGFILTER)) return false;
  return call_chain(WH_MSGFILTER, code, 0, reinterpret_cast<LPARAM>(msg), &called) != 0;
}

void call_getmessage_hook_now(MSG* msg, bool remove) {
  if (!msg || !hooks_installed(WH_GETMESSAGE)) return;
  call_chain(WH_GETMESSAGE, HC_ACTION, remove ? PM_REMOVE : PM_NOREMOVE, reinterpret_cast<LPARAM>(msg), nullptr);
}

void call_callwndproc_hook_now(HWND hwnd, UINT* msg, WPARAM* wparam, LPARAM* lparam, bool inter_task) {
  if (!msg || !wparam || !lparam || !hooks_installed(WH_CALLWNDPROC)) return;
  CWPSTRUCT cwp{*lparam, *wparam, *msg, hwnd};
  call_chain(WH_CALLWNDPROC, HC_ACTION, inter_task ? 1 : 0, reinterpret_cast<LPARAM>(&cwp), nullptr);
  *msg = cwp.message;
  *wparam = cwp.wParam;
  *lparam = cwp.lParam;
}

bool call_keyboard_hook(WPARAM virt_key, LPARAM key_data, bool remove) {
  if (!hooks_installed(WH_KEYBOARD)) return false;
  return call_chain(WH_KEYBOARD, remove ? HC_ACTION : HC_NOREMOVE, virt_key, key_data, nullptr) != 0;
}

}  // namespace platform

using namespace platform;

QV_CAPI HHOOK SetWindowsHookEx(int id_hook, HOOKPROC proc, HINSTANCE instance, HTASK htask) {
  Task* target = nullptr;
  if (htask) {
    target = task_from_handle(htask);
    if (!target) return nullptr;
  }
  return install(id_hook, proc, instance, target);
}

QV_CAPI BOOL UnhookWindowsHookEx(HHOOK hook) {
  int kind;
  size_t index;
  if (!locate(hook, &kind, &index)) return FALSE;
  Hook& h = chain(kind)[index];
  if (h.dead) return FALSE;
  h.dead = true;
  sweep();
  return TRUE;
}

QV_CAPI LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wparam, LPARAM lparam) {
  int kind;
  size_t index;
  if (!locate(hook, &kind, &index)) return 0;
  return call_from(kind, index + 1, code, wparam, lparam, nullptr);
}

// The old interface hands the application a token for "the rest of the chain": the handle of
// the hook just installed, which DefHookProc passes to CallNextHookEx.
QV_CAPI HOOKPROC SetWindowsHook(int id_hook, HOOKPROC proc) {
  HHOOK h = install(id_hook, proc, nullptr, current_task());
  if (!h) return nullptr;
  return reinterpret_cast<HOOKPROC>(reinterpret_cast<uintptr_t>(h));
}

QV_CAPI BOOL UnhookWindowsHook(int id_hook, HOOKPROC proc) {
  if (!valid_kind(id_hook) || !proc) return FALSE;
  Task* self = current_task();
  for (Hook& h : chain(id_hook)) {
    if (!h.dead && h.proc == proc && h.installer == self) {
      h.dead = true;
      sweep();
      return TRUE;
    }
  }
  return FALSE;
}

QV_CAPI LRESULT DefHookProc(int code, WPARAM wparam, LPARAM lparam, HOOKPROC* next_hook) {
  if (!next_hook || !*next_hook) return 0;
  HHOOK h = reinterpret_cast<HHOOK>(reinterpret_cast<uintptr_t>(*next_hook));
  return CallNextHookEx(h, code, wparam, lparam);
}

QV_CAPI BOOL CallMsgFilter(MSG* msg, int code) { return call_msgfilter_hook(msg, code) ? TRUE : FALSE; }
