// The control-panel host's work: it stands in for Control Panel, which the layer does not
// have, and is the suite's settings entry.
#include "cpl_host.h"

#include <win/cpl.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>

namespace cplhost {
namespace {
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct Loaded {
  HINSTANCE lib = nullptr;
  APPLET_PROC proc = nullptr;
  explicit Loaded(const std::string& name) {
    HINSTANCE h = LoadLibrary(name.c_str());
    if (reinterpret_cast<uintptr_t>(h) <= 32) return;
    lib = h;
    proc = reinterpret_cast<APPLET_PROC>(reinterpret_cast<void (*)()>(GetProcAddress(h, "CPLAPPLET")));
  }
  ~Loaded() {
    if (lib) FreeLibrary(lib);
  }
};
}  // namespace

std::vector<Applet> list_applets(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string f = it->path().filename().string();
    // Applets are the libraries named like the old .CPL files: lib<name>cpl.so.
    if (f.size() > 9 && f.compare(0, 3, "lib") == 0 && f.compare(f.size() - 6, 6, "cpl.so") == 0) files.push_back(f);
  }
  std::sort(files.begin(), files.end());
  std::vector<Applet> out;
  for (const std::string& f : files) {
    std::string name = upper(f.substr(3, f.size() - 6)) + ".DLL";
    // Only libraries that name themselves applets by their export are asked.
    Loaded l(name);
    if (!l.proc) continue;
    if (!l.proc(nullptr, CPL_INIT, 0, 0)) continue;
    LONG count = l.proc(nullptr, CPL_GETCOUNT, 0, 0);
    for (LONG i = 0; i < count; ++i) {
      NEWCPLINFO info{};
      l.proc(nullptr, CPL_NEWINQUIRE, i, reinterpret_cast<LPARAM>(&info));
      info.szName[sizeof info.szName - 1] = 0;
      info.szInfo[sizeof info.szInfo - 1] = 0;
      out.push_back({name, static_cast<int>(i), info.szName, info.szInfo});
    }
    l.proc(nullptr, CPL_EXIT, 0, 0);
  }
  return out;
}

bool open_applet(const std::string& library, int index, void* owner) {
  Loaded l(library);
  if (!l.proc) return false;
  HWND hwnd = static_cast<HWND>(owner);
  if (!l.proc(hwnd, CPL_INIT, 0, 0)) return false;
  LONG count = l.proc(hwnd, CPL_GETCOUNT, 0, 0);
  bool ok = index >= 0 && index < count;
  if (ok) {
    NEWCPLINFO info{};
    l.proc(hwnd, CPL_NEWINQUIRE, index, reinterpret_cast<LPARAM>(&info));
    l.proc(hwnd, CPL_DBLCLK, index, info.lData);
    l.proc(hwnd, CPL_STOP, index, info.lData);
  }
  l.proc(hwnd, CPL_EXIT, 0, 0);
  return ok;
}

}  // namespace cplhost
