// Library-wide data of the control library: the module instance kept at start-up and the
// window classes with their registered flags.
#pragma once

#include <windows.h>

HINSTANCE qvcontrols_instance();
void qvcontrols_set_instance(HINSTANCE instance);

// The library's window classes, in the order of their table.
enum class VClass {
  StatusBar,
  Header,
  ListView,
  TabCtrl,
  MicroScroll,
  Bubble,
  TabScrollLine,
  EditWindow,
  ComboBoxWnd,
};

// Registers the class when its flag is clear; true once it is registered.
bool qvcontrols_register_class(VClass which);
bool qvcontrols_class_registered(VClass which);
const char* qvcontrols_class_name(VClass which);
// Unregisters a class (only "VTabCtrlWC" is unregistered explicitly, at exit).
void qvcontrols_unregister_class(VClass which);

// Destroys the animations still alive and stops their shared timer (at library exit, so the
// timer never calls into a library that is gone).
void qvab_free_all();
