// qvcplhost: the suite's settings entry. Lists the control-panel applets of the libraries
// beside it, or opens one.
//
//   qvcplhost              lists the applets
//   qvcplhost LIBRARY [N]  opens applet N (default 0) of LIBRARY, e.g. SKYVANECPL.DLL
#include "cpl_host.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  std::string folder = std::filesystem::path(argv[0]).parent_path().string();
  if (folder.empty()) folder = ".";
  if (argc < 2) {
    for (const cplhost::Applet& a : cplhost::list_applets(folder))
      std::printf("%s %d: %s - %s\n", a.library.c_str(), a.index, a.name.c_str(), a.info.c_str());
    return 0;
  }
  int index = argc > 2 ? std::atoi(argv[2]) : 0;
  return cplhost::open_applet(argv[1], index, nullptr) ? 0 : 1;
}
