#include "stack_notice.h"

#include <win/module.h>
#include <win/user.h>

namespace qvhelpers {

namespace {

bool loaded(HINSTANCE h) { return reinterpret_cast<uintptr_t>(h) > reinterpret_cast<uintptr_t>(HINSTANCE_ERROR); }

}  // namespace

HWND StackNotice::stack_window() {
  if (instance_ == nullptr) return nullptr;
  if (attached_) return window_;
  HWND found = FindWindow(kStackWindowClass, nullptr);
  window_ = (found != nullptr && IsWindow(found)) ? found : nullptr;
  return window_;
}

BOOL StackNotice::attach(HINSTANCE instance) {
  if (attached_ || instance == nullptr) return FALSE;
  instance_ = instance;
  HWND stack = stack_window();
  if (stack == nullptr) {
    if (!loaded(core_)) {
      HINSTANCE core = LoadLibrary(core_library_);
      if (!loaded(core)) return FALSE;
      core_ = core;
    }
    stack = stack_window();
    if (stack == nullptr) return TRUE;
  }
  attached_ = true;
  PostMessage(stack, WM_LARCH_ATTACH, reinterpret_cast<WPARAM>(instance_), 0);
  return TRUE;
}

BOOL StackNotice::detach() {
  // The core library goes whether or not the attach message was posted, so a library that
  // loaded it without finding the stack does not keep it past its own exit.
  if (loaded(core_)) {
    FreeLibrary(core_);
    core_ = nullptr;
  }
  if (!attached_ || instance_ == nullptr) return FALSE;
  attached_ = false;
  HWND stack = stack_window();
  if (stack == nullptr) return FALSE;
  PostMessage(stack, WM_LARCH_DETACH, reinterpret_cast<WPARAM>(instance_), 0);
  return TRUE;
}

}  // namespace qvhelpers
