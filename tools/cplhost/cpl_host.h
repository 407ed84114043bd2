// The control-panel host: finds the applet libraries of a folder (those exporting CPLAPPLET),
// asks each for its applets and opens one with a double click, as Control Panel did.
#pragma once

#include <string>
#include <vector>

namespace cplhost {

struct Applet {
  std::string library;  // what LoadLibrary was given ("SKYVANECPL.DLL")
  int index;            // applet number within the library
  std::string name, info;
};

// The applets of every applet library in folder (lib*cpl.so, as Control Panel took *.CPL),
// in file order.
std::vector<Applet> list_applets(const std::string& folder);
// Loads the library, sends CPL_INIT, CPL_GETCOUNT, CPL_NEWINQUIRE, then CPL_DBLCLK for the
// applet, CPL_STOP and CPL_EXIT, and frees it. False when the library or CPLAPPLET is missing
// or the applet number is out of range.
bool open_applet(const std::string& library, int index, void* owner_window);

}  // namespace cplhost
