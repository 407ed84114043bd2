// The module parts the frame converter libraries share.
#include "converter_module.h"

#include <win/dialogs.h>
#include <win/sysinfo.h>
#include <win/user.h>

namespace qvconv {

std::vector<platform::ExportEntry> frame_exports(std::initializer_list<platform::ExportEntry> extra) {
  std::vector<platform::ExportEntry> out = {
      {0, "INITSOURCEMAILSYSTEM", reinterpret_cast<void*>(&INITSOURCEMAILSYSTEM)},
      {0, "GETFIRSTFOLDER", reinterpret_cast<void*>(&GETFIRSTFOLDER)},
      {0, "GETNEXTFOLDER", reinterpret_cast<void*>(&GETNEXTFOLDER)},
      {0, "CONVERT", reinterpret_cast<void*>(&CONVERT)},
      {0, "GETLASTCONVERTERROR", reinterpret_cast<void*>(&GETLASTCONVERTERROR)},
      {0, "ENDCONVERSION", reinterpret_cast<void*>(&ENDCONVERSION)},
      {0, "ABORTCONVERSION", reinterpret_cast<void*>(&ABORTCONVERSION)},
      {0, "PROGRESSCONVERSION", reinterpret_cast<void*>(&PROGRESSCONVERSION)},
  };
  out.insert(out.end(), extra);
  return out;
}

std::vector<platform::StringEntry> frame_strings(const char* tag, std::initializer_list<platform::StringEntry> extra) {
  std::vector<platform::StringEntry> out = {
      {6, "Attachment Converted:"},
      {201, "                "},
      {202, "There are no folders in the specified directory.\nPlease restart the application and select another directory."},
      {203, "last folder"},
      {204, "ERROR occured while reading source folder : %1"},
      {205, "ERROR occured while writing to the destination folder : %1"},
      {206, "Internal program error"},
      {207, "Folder name is too long for the conversion program!"},
      {208, "Folder %1 is not a valid mail folder"},
      {250, ".MG2"},
      {251, ".MG3"},
      {252, ".MG4"},
      {253, ".MG5"},
      {254, tag},
  };
  out.insert(out.end(), extra);
  return out;
}

std::vector<uint8_t> converter_dialog(int16_t cx, int16_t cy, std::vector<platform::dialog_template::Item> items) {
  platform::dialog_template::Dialog d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  d.cx = cx;
  d.cy = cy;
  d.caption = "Mailbox Converter";
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  d.items = std::move(items);
  return platform::dialog_template::build(d);
}

void center_dialog(HWND dialog) {
  RECT r;
  GetWindowRect(dialog, &r);
  SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

BOOL start_frame_library(AFX_EXTENSION_MODULE& extension, ConverterFrame& frame, HINSTANCE instance) {
  frame.set_instance(instance);
  if (!AfxInitExtensionModule(extension, instance)) return FALSE;
  new CDynLinkLibrary(extension);
  return TRUE;
}

int end_frame_library(AFX_EXTENSION_MODULE& extension, ConverterFrame& frame) {
  frame.folders() = FolderSource();
  AfxTermExtensionModule(extension);
  return 1;
}

}  // namespace qvconv
