// What tests use to drive the layer: the clock, the drive root, message-box answers, the
// debugger output, stand-ins for outside programs. Implemented inside the layer's modules.
#pragma once

#include <win/types.h>
#include <platform/module.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::testing {

// ---- clock (kernel) ----
// Manual mode: the clock stands still until advance_clock moves it.
QV_EXPORT void set_manual_clock(bool manual);
// Moves the clock forward ms milliseconds, stopping at each timer due time on the way (in
// order): at each stop every other task runs until it waits again, and the calling task's own
// due timers are dispatched, so each timer fires once per period as it would have in real time.
QV_EXPORT void advance_clock(uint64_t ms);
// Lets every other task run until none is ready (the caller keeps its place).
QV_EXPORT void run_until_idle();

// ---- drive root (kernel) ----
// Points the drive mapping at a folder (created if missing); "" returns to QV_ROOT.
QV_EXPORT void set_drive_root(const std::string& host_folder);

// ---- message boxes (user) ----
struct RecordedBox {
  HWND owner;
  std::string text;
  std::string caption;
  UINT style;
  int answer;
};
// The next box whose text contains text_part is answered with answer (IDOK, IDYES ...);
// answers are used once each, in the order given.
QV_EXPORT void answer_message_box(const std::string& text_part, int answer);
QV_EXPORT std::vector<RecordedBox> message_boxes();
QV_EXPORT void clear_message_boxes();

// ---- debugger output (kernel) ----
// While captured, OutputDebugString text is kept here instead of going to stderr.
QV_EXPORT void capture_debug_output(bool capture);
QV_EXPORT std::string debug_output();
QV_EXPORT void clear_debug_output();

// ---- programs (kernel) ----
// A stand-in for an outside program: WinExec of a command whose program name (without path
// and extension, any case) is name starts main as a new task of the desktop.
QV_EXPORT void register_program(const char* name, WinMainProc main);
QV_EXPORT void unregister_program(const char* name);
// Command lines WinExec was asked to run, in order.
QV_EXPORT std::vector<std::string> executed_commands();
// Makes WinExec of the named program (as register_program names it) answer code (0 to 32)
// without starting anything, as Windows did when it refused a program; a code above 32 takes
// the rule away.
QV_EXPORT void set_winexec_result(const char* name, UINT code);

// ---- text (kernel) ----
// 1252 (default) or 932: what IsDBCSLeadByte, AnsiNext and AnsiPrev treat as lead bytes.
QV_EXPORT void set_code_page(int code_page);

// ---- time of day (kernel) ----
// Sets the desktop's time of day (seconds since 1 January 1970, UTC); it moves on with the
// desktop clock from there (standing still under a manual clock). Local time follows TZ.
QV_EXPORT void set_desktop_time(int64_t seconds);

// ---- modules (kernel) ----
// While a module name (such as "QVSUPP") is hidden, LoadLibrary of it by its DLL name, with or
// without a directory, fails with 2 (file not found), as if its library were missing; a load of
// a .so file by path is not affected.
QV_EXPORT void hide_module(const std::string& module_name, bool hidden);

}  // namespace platform::testing
