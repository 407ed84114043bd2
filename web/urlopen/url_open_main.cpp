// The qvurlopen executable: runs the QVURLOPEN program module's WinMain on this process's main
// task with the arguments as its command line.
#include <platform/module.h>
#include <win/kernel.h>
#include <win/module.h>
#include <win/user.h>

#include <string>

int main(int argc, char** argv) {
  std::string cmd;
  for (int i = 1; i < argc; ++i) {
    if (!cmd.empty()) cmd += ' ';
    std::string arg = argv[i];
    cmd += arg.find(' ') != std::string::npos ? "\"" + arg + "\"" : arg;
  }
  HINSTANCE lib = LoadLibrary("QVURLOPEN.DLL");
  const platform::ModuleInfo* program = platform::find_program_module("QVURLOPEN");
  if (reinterpret_cast<uintptr_t>(lib) <= 32 || !program || !program->win_main) return 1;
  int code = program->win_main(lib, nullptr, cmd.data(), SW_SHOWNORMAL);
  FreeLibrary(lib);
  return code;
}
