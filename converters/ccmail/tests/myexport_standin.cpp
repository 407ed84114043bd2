// Test stand-in for the cc:Mail export tool: the program MYEXPORT, which WinExec starts for
// the command "myexport.pif ...". It shows a top-level window titled "myexport" for a while,
// then writes the file its "@path" word names and closes the window. As the test's
// environment says:
//   QV_MYEXPORT_FIXTURES  host folder holding the files to hand out, by the output's file name
//                         (expccm.fld, expccm.hdr, expccm.bdy); a missing one is not written
//   QV_MYEXPORT_TRACE     file that gets one line per run: the argument words joined by "|"
//   QV_MYEXPORT_HOLD_MS   how long the window stays (50)
//   QV_MYEXPORT_NOTIFY    "window,message" (decimal) posted to that window when the run starts;
//                         with QV_MYEXPORT_NOTIFY_ON only for outputs whose path holds that text
// WM_CLOSE to the window ends a run at once without writing.
#include <platform/command_words.h>
#include <platform/module.h>
#include <platform/paths.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string env(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

struct Run {
  std::string output;  // DOS path of the "@" word
};

void write_output(const std::string& output) {
  std::string fixtures = env("QV_MYEXPORT_FIXTURES");
  if (fixtures.empty() || output.empty()) return;
  size_t cut = output.find_last_of("\\/:");
  std::string base = cut == std::string::npos ? output : output.substr(cut + 1);
  fs::path source = fs::path(fixtures) / base;
  std::error_code ec;
  if (!fs::exists(source, ec)) return;
  std::string host = platform::dos_to_host(output.c_str());
  if (!host.empty()) fs::copy_file(source, host, fs::copy_options::overwrite_existing, ec);
}

LRESULT CALLBACK tool_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* run = reinterpret_cast<Run*>(GetWindowLongPtr(hwnd, GWL_USERDATA));
  switch (msg) {
    case WM_TIMER:
      KillTimer(hwnd, 1);
      if (run) write_output(run->output);
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

int WINAPI tool_main(HINSTANCE instance, HINSTANCE, LPSTR cmd_line, int show) {
  std::vector<std::string> words = platform::split_command_words(cmd_line ? cmd_line : "");
  Run run;
  std::string line;
  for (const std::string& w : words) {
    if (!line.empty()) line += "|";
    line += w;
    if (!w.empty() && w[0] == '@') run.output = w.substr(1);
  }
  if (std::string trace = env("QV_MYEXPORT_TRACE"); !trace.empty())
    if (std::FILE* f = std::fopen(trace.c_str(), "ab")) {
      std::fprintf(f, "%s\n", line.c_str());
      std::fclose(f);
    }
  WNDCLASS wc{};
  wc.lpfnWndProc = tool_proc;
  wc.hInstance = instance;
  wc.lpszClassName = "QvMyExportTool";
  RegisterClass(&wc);
  HWND hwnd = CreateWindow("QvMyExportTool", "myexport", WS_OVERLAPPEDWINDOW, 0, 0, 200, 80, nullptr, nullptr,
                           instance, nullptr);
  if (!hwnd) return 1;
  SetWindowLongPtr(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&run));
  ShowWindow(hwnd, show);
  std::string notify = env("QV_MYEXPORT_NOTIFY");
  std::string only = env("QV_MYEXPORT_NOTIFY_ON");
  if (!notify.empty() && run.output.find(only) != std::string::npos) {
    size_t comma = notify.find(',');
    HWND target = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(notify.c_str(), nullptr, 10)));
    UINT message = comma == std::string::npos ? 0 : static_cast<UINT>(std::strtoul(notify.c_str() + comma + 1, nullptr, 10));
    PostMessage(target, message, 0, 0);
  }
  SetTimer(hwnd, 1, static_cast<UINT>(std::atoi(env("QV_MYEXPORT_HOLD_MS", "50").c_str())), nullptr);
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return 0;
}

const platform::ModuleInfo kModule = {"MYEXPORT", nullptr, nullptr, tool_main, nullptr, 0, nullptr, 0, nullptr, 0};
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace
