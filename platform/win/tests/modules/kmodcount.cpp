// Test module KMODCOUNT: counts its start-ups and exits, exports entries by name and ordinal,
// and carries a string table, a dialog template and named resources.
#include <platform/dialog_template.h>
#include <platform/module.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Events go to the environment, which outlives the library when it is unloaded, and to the
// file QV_KMOD_EVENT_FILE names, which outlives the process.
void log_event(const std::string& event) {
  const char* old = std::getenv("QV_KMOD_EVENTS");
  std::string all = old ? old : "";
  all += event + ";";
  setenv("QV_KMOD_EVENTS", all.c_str(), 1);
  if (const char* file = std::getenv("QV_KMOD_EVENT_FILE")) {
    if (FILE* f = std::fopen(file, "a")) {
      std::fprintf(f, "%s;", event.c_str());
      std::fclose(f);
    }
  }
}

HINSTANCE g_instance = nullptr;

BOOL lib_main(HINSTANCE instance, WORD, WORD, LPSTR) {
  g_instance = instance;
  log_event("LibMain:KMODCOUNT");
  return TRUE;
}

int wep(int exit_type) {
  log_event("WEP:KMODCOUNT:" + std::to_string(exit_type));
  return 1;
}

}  // namespace

// A global C function the library does not export (hidden) and the table does not list.
extern "C" int KMODHIDDEN() { return -1; }

QV_CAPI int KMODADD(int a, int b) { return a + b; }
QV_CAPI int KMODCREATEVIEW() { return 42; }
QV_CAPI int KMODBYSYMBOL() { return 43; }    // in the table without a proc
QV_CAPI int KMODONLYSYMBOL() { return 44; }  // exported, not in the table
QV_CAPI HINSTANCE KMODINSTANCE() { return g_instance; }

namespace {

namespace dt = platform::dialog_template;

dt::Dialog make_dialog() {
  dt::Dialog d;
  d.style = 0x80C80000L | dt::kSetFont;  // popup, caption, system menu
  d.x = 10;
  d.y = 20;
  d.cx = 200;
  d.cy = -5;  // coordinates are signed words
  d.menu = dt::NameOrId::number(5);
  d.caption = "Settings";
  d.point_size = 8;
  d.font_name = "Helv";
  d.items.push_back(dt::control(dt::kButton, "OK", 1, 10, 50, 40, 14, 0x50010001L));
  d.items.push_back(dt::control(dt::kEdit, "", 101, 10, 10, 120, 12, 0x50810080L));
  dt::Item list = dt::control("QvList", nullptr, 102, 10, 25, 120, 20, 0x50000000L);
  list.text = dt::NameOrId::number(300);
  list.extra = {1, 2, 3};
  d.items.push_back(list);
  return d;
}

const std::vector<uint8_t> kDialog = dt::build(make_dialog());
const uint8_t kMenu[] = {0, 0, 0, 0, 0x80, 0, 1, 0, 'E', 'x', 'i', 't', 0};
const uint8_t kCustom[] = {'d', 'a', 't', 'a'};

const platform::ResourceEntry kResources[] = {
    {RT_DIALOG, MAKEINTRESOURCE(100), kDialog.data(), kDialog.size()},
    {RT_MENU, "MainMenu", kMenu, sizeof kMenu},
    {"CustomData", MAKEINTRESOURCE(7), kCustom, sizeof kCustom},
};

const std::string kLong(300, 'x');

const platform::StringEntry kStrings[] = {
    {1, "Hello"},
    {2, "Cut me short"},
    {17, "Second block"},
    {3, kLong.c_str()},
    {40000, "Unknown error"},
};

const platform::ExportEntry kExports[] = {
    {1, "KMODADD", reinterpret_cast<void*>(&KMODADD)},
    {2, "KMODCREATEVIEW", reinterpret_cast<void*>(&KMODCREATEVIEW)},
    {3, "KMODBYSYMBOL", nullptr},
    {4, "KMODINSTANCE", reinterpret_cast<void*>(&KMODINSTANCE)},
};

const platform::ModuleInfo kInfo = {
    "KMODCOUNT", lib_main, wep, nullptr, kExports, QV_ARRAY_LEN(kExports),
    kResources, QV_ARRAY_LEN(kResources), kStrings, QV_ARRAY_LEN(kStrings),
};

platform::ModuleRegistrar kRegistrar(&kInfo);

}  // namespace
