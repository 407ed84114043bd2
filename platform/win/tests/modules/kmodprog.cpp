// Test module KMODPROG: a program of the suite, started through its WinMain.
#include <platform/module.h>
#include <windows.h>

#include <cstring>

namespace {

int win_main(HINSTANCE, HINSTANCE, LPSTR cmd_line, int show) {
  return static_cast<int>(std::strlen(cmd_line ? cmd_line : "")) * 10 + show;
}

const platform::ModuleInfo kInfo = {
    "KMODPROG", nullptr, nullptr, win_main, nullptr, 0, nullptr, 0, nullptr, 0,
};

platform::ModuleRegistrar kRegistrar(&kInfo);

}  // namespace
