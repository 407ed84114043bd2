// The body of a suite program's executable: loads the program's module by name and runs its
// WinMain on this process's main task, with the arguments joined into one command line (an
// argument holding a blank is quoted).
#pragma once

#include <platform/module.h>
#include <win/kernel.h>
#include <win/module.h>
#include <win/user.h>

#include <string>

namespace platform {

inline int run_program_module(const char* module_name, int argc, char** argv) {
  std::string cmd;
  for (int i = 1; i < argc; ++i) {
    if (!cmd.empty()) cmd += ' ';
    std::string arg = argv[i];
    cmd += arg.find(' ') != std::string::npos ? "\"" + arg + "\"" : arg;
  }
  HINSTANCE lib = LoadLibrary((std::string(module_name) + ".DLL").c_str());
  const ModuleInfo* program = find_program_module(module_name);
  if (reinterpret_cast<uintptr_t>(lib) <= 32 || !program || !program->win_main) return 1;
  int code = program->win_main(lib, nullptr, cmd.data(), SW_SHOWNORMAL);
  FreeLibrary(lib);
  return code;
}

}  // namespace platform
