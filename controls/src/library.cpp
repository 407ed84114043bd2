// Start-up and exit of the control library, its window classes and when they are registered.
#include <qvcontrols/qvcontrols.h>

#include "library_data.h"

namespace {

HINSTANCE g_instance = nullptr;

struct ClassEntry {
  const char* name;
  UINT style;
  bool arrow_cursor;
  int background;  // system colour index + 1, or 0 for none
  bool registered;
};

// One set of class registrations for every program that loads the library.
ClassEntry g_classes[] = {
    {"VStatusBarWC", CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, true, COLOR_BTNFACE + 1, false},
    {"VHeaderWC", CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_PARENTDC, true, COLOR_BTNFACE + 1,
     false},
    {"VListViewWC", CS_DBLCLKS, true, COLOR_WINDOW + 1, false},
    {"VTabCtrlWC", CS_VREDRAW | CS_HREDRAW | CS_GLOBALCLASS, true, 0, false},
    {"VMicroScrollWC", CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_PARENTDC, true,
     COLOR_BTNFACE + 1, false},
    {"VBubbleWC", 0, true, 0, false},
    {"TabScrollLineWC", CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_PARENTDC, false,
     COLOR_BTNFACE + 1, false},
    {"VEditWindowWC", CS_VREDRAW | CS_HREDRAW, true, COLOR_WINDOW + 1, false},
    {"VComboBoxWndWC", CS_VREDRAW | CS_HREDRAW, true, COLOR_WINDOW + 1, false},
};

ClassEntry& entry(VClass which) { return g_classes[static_cast<int>(which)]; }

}  // namespace

HINSTANCE qvcontrols_instance() { return g_instance; }

void qvcontrols_set_instance(HINSTANCE instance) { g_instance = instance; }

bool qvcontrols_register_class(VClass which) {
  ClassEntry& e = entry(which);
  WNDCLASS wc{};
  // A start-up under another module's instance (a same-named start routine bound to this
  // library's) leaves a class this instance cannot name: register it again for this one.
  if (e.registered && GetClassInfo(g_instance, e.name, &wc)) return true;
  wc = WNDCLASS{};
  wc.style = e.style;
  wc.lpfnWndProc = WINDOW::PROC();
  wc.cbClsExtra = 0;
  wc.cbWndExtra = sizeof(void*);  // the object pointer
  wc.hInstance = g_instance;
  wc.hIcon = nullptr;
  wc.hCursor = e.arrow_cursor ? LoadCursor(nullptr, IDC_ARROW) : nullptr;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(e.background));
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = e.name;
  e.registered = RegisterClass(&wc) != 0;
  return e.registered;
}

bool qvcontrols_class_registered(VClass which) { return entry(which).registered; }

const char* qvcontrols_class_name(VClass which) { return entry(which).name; }

void qvcontrols_unregister_class(VClass which) {
  ClassEntry& e = entry(which);
  if (!e.registered) return;
  UnregisterClass(e.name, g_instance);
  e.registered = false;
}

BOOL LIBMAIN(HINSTANCE instance, WORD, WORD, LPSTR) {
  g_instance = instance;
  VSTATUSBAR::REGISTER();
  VHEADER::REGISTER();
  VLISTVIEW::REGISTER();
  MAINARTIST.CREATEOBJECTS();
  if (!TABDLGCTRL::CLINIT()) TABDLGCTRL::CLFREE();
  return 1;
}

int WEP(int) {
  qvab_free_all();
  VHEADER::UNREGISTER();
  VSTATUSBAR::UNREGISTER();
  VLISTVIEW::UNREGISTER();
  MAINARTIST.DELETEOBJECTS();
  TABDLGCTRL::CLFREE();
  for (ClassEntry& e : g_classes) {
    // The other classes go with the library; forget them so a later load registers again.
    if (e.registered) UnregisterClass(e.name, g_instance);
    e.registered = false;
  }
  return 1;
}
