// What the framework's own source files share (not installed).
#pragma once

#include <afx.h>

#include <vector>

namespace qv_afx {

// Every application object of the desktop, oldest first; dll marks those of libraries.
struct AppRecord {
  CWinApp* app;
  AFX_MODULE_SLOT* slot;
  bool dll;
};
std::vector<AppRecord>& all_apps();
// The running task's application object (set when a program's framework start-up runs on it).
CWinApp* task_app();
void set_task_app(CWinApp* app);

// Extension libraries whose resources every module searches (newest last).
std::vector<HINSTANCE>& resource_modules();
// The framework's own module (its string table holds the framework's messages).
HINSTANCE afx_instance();
bool is_module_handle(HINSTANCE h);

}  // namespace qv_afx
