// The notice that tells the TCP/IP stack a library of the suite was loaded or freed: a
// WM_LARCH_ATTACH posted to the stack's main window (class "LARCHClass") at start-up and a
// WM_LARCH_DETACH at exit, each with the library's instance handle. When the window is
// missing, the core library "QVCORE.DLL" is loaded, which brings the stack up.
//
// Each library that announces itself holds its own StackNotice (one set of state per library,
// shared by all tasks that load it) and calls attach from its start-up and detach from its
// exit. The notice is best effort: no stack on the desktop is not an error for the library.
#pragma once

#include <win/types.h>

#define WM_LARCH_ATTACH 0x626
#define WM_LARCH_DETACH 0x627

namespace qvhelpers {

inline constexpr const char* kStackWindowClass = "LARCHClass";
inline constexpr const char* kStackCoreLibrary = "QVCORE.DLL";

class StackNotice {
 public:
  // core_library: the library loaded when the stack window is missing.
  explicit StackNotice(const char* core_library = kStackCoreLibrary) : core_library_(core_library) {}
  StackNotice(const StackNotice&) = delete;
  StackNotice& operator=(const StackNotice&) = delete;

  // Posts WM_LARCH_ATTACH with instance to the stack window, loading the core library first
  // when the window is missing. FALSE when already attached, for a null instance, or when the
  // window is missing and the core library cannot be loaded; TRUE otherwise (also when the
  // window is still missing after the load: nothing is posted then).
  BOOL attach(HINSTANCE instance);
  // Posts WM_LARCH_DETACH with the stored instance; TRUE when it was posted. A core library
  // this notice loaded is freed first (also when no attach message was ever posted).
  BOOL detach();
  // The stack window, cached while attached; NULL when there is none.
  HWND stack_window();

  bool attached() const { return attached_; }
  HINSTANCE instance() const { return instance_; }
  HINSTANCE core_library() const { return core_; }

 private:
  const char* core_library_;
  bool attached_ = false;
  HINSTANCE instance_ = nullptr;
  HWND window_ = nullptr;
  HINSTANCE core_ = nullptr;
};

}  // namespace qvhelpers
