// The QVCONVUNIX module: the frame converter for Unix and Eudora mailboxes, its dialog 101,
// its string table and the export CONVERTTOREADMESSAGES.
#include "mailbox_reader.h"
#include "converter_module.h"

#include <afxext.h>
#include <qvcommon.h>
#include <qvhelpers.h>

#include <platform/ascii.h>
#include <platform/dialog_template.h>
#include <platform/module.h>
#include <win/commdlg.h>
#include <win/dialogs.h>
#include <win/module.h>
#include <win/sysinfo.h>
#include <win/user.h>
#include <win/controls.h>

#include <cstring>

#include <unistd.h>

extern "C" QV_EXPORT void CONVERTTOREADMESSAGES(WORD flag);

namespace qvconv {
namespace {

AFX_EXTENSION_MODULE g_extension;

bool readable(const std::string& path) {
  std::string host = host_path(path);
  return !host.empty() && ::access(host.c_str(), R_OK) == 0;
}

class UnixConverter : public ConverterFrame {
 public:
  ReaderTexts texts() const {
    ReaderTexts t;
    t.tag = text(IDS_TAG);
    for (int i = 0; i < 4; ++i) t.ext[i] = text(IDS_EXT_READ + i);
    t.read_error = text(IDS_READ_ERROR);
    t.write_error = text(IDS_WRITE_ERROR);
    t.not_mail_folder = text(IDS_NOT_MAIL_FOLDER);
    t.content_type = text(IDS_KEY_CONTENT_TYPE);
    t.attachment_converted = text(IDS_KEY_ATTACHMENT_CONVERTED);
    t.name_key = text(IDS_KEY_NAME);
    t.content_description = text(IDS_KEY_CONTENT_DESCRIPTION);
    t.text_plain = text(IDS_KEY_TEXT_PLAIN);
    return t;
  }

  // The dialog's answer, read by set_from_dialog.
  std::string dialog_path;
  bool dialog_one_mailbox = false;

 protected:
  std::vector<std::string> option_keys() const override { return {"-d", "-f"}; }

  int16_t start_from_options(const OptionParser& options) override {
    std::string dir = options.value("-d");
    std::string path = dir.empty() ? options.value("-f") : dir;
    folders().set(dir.empty() ? FolderSource::kOneMailbox : FolderSource::kFlatMailboxes, path, kind());
    if (!readable(path)) {
      last_error_ = text(IDS_CANNOT_ACCESS);
      return kFailed;
    }
    return kOk;
  }

  int run_dialog() override;

  int16_t read_folder(ConversionContext& context, const std::string& source,
                      const std::string& destination) override {
    if (platform::ascii::iequals(kind(), "Eudora")) {
      std::string store = folders().root();
      return read_eudora_mailbox(context, texts(), source, destination, store);
    }
    return read_unix_mailbox(context, texts(), source, destination);
  }
};

UnixConverter g_frame;


void set_prompt(HWND dialog) {
  bool one = IsDlgButtonChecked(dialog, IDC_CONV_ONE_MAILBOX) != 0;
  bool eudora = g_frame.kind() == "Eudora";
  UINT id = one ? (eudora ? IDS_PROMPT_EUDORA_MAILBOX : IDS_PROMPT_MAILBOX)
                : (eudora ? IDS_PROMPT_EUDORA_DIRECTORY : IDS_PROMPT_DIRECTORY);
  SetDlgItemText(dialog, IDC_CONV_PROMPT, g_frame.text(id).c_str());
}

void browse(HWND dialog) {
  char path[QV_MAXPATH] = "";
  if (IsDlgButtonChecked(dialog, IDC_CONV_ONE_MAILBOX)) {
    std::strcpy(path, "*.*");
    OPENFILENAME ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialog;
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.lpstrDefExt = "*";
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    if (GetOpenFileName(&ofn)) SetDlgItemText(dialog, IDC_CONV_PATH, path);
  } else if (QVCHOOSEDIRECTORY(dialog, nullptr, path, sizeof path, 2)) {
    SetDlgItemText(dialog, IDC_CONV_PATH, path);
  }
}

BOOL CALLBACK dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      CheckDlgButton(dialog, IDC_CONV_ONE_MAILBOX, 0);
      set_prompt(dialog);
      center_dialog(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDC_CONV_ONE_MAILBOX:
          set_prompt(dialog);
          return TRUE;
        case IDC_CONV_BROWSE:
          browse(dialog);
          return TRUE;
        case IDOK: {
          char path[QV_MAXPATH] = "";
          GetDlgItemText(dialog, IDC_CONV_PATH, path, sizeof path);
          if (!readable(path)) {
            MessageBox(dialog, g_frame.text(IDS_CANNOT_ACCESS).c_str(), "Mailbox Converter", MB_OK);
            return TRUE;
          }
          g_frame.dialog_path = path;
          g_frame.dialog_one_mailbox = IsDlgButtonChecked(dialog, IDC_CONV_ONE_MAILBOX) != 0;
          EndDialog(dialog, IDOK);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

int UnixConverter::run_dialog() {
  int result = DialogBoxParam(instance(), MAKEINTRESOURCE(IDD_CONVERTER), GetActiveWindow(), dialog_proc, 0);
  if (result == IDOK)
    folders().set(dialog_one_mailbox ? FolderSource::kOneMailbox : FolderSource::kFlatMailboxes, dialog_path,
                  kind());
  return result;
}

namespace dt = platform::dialog_template;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

std::vector<uint8_t> converter_template() {
  return converter_dialog(220, 86, {
      dt::control(dt::kStatic, "", IDC_CONV_PROMPT, 8, 8, 204, 10, kChild | SS_LEFT),
      dt::control(dt::kEdit, "", IDC_CONV_PATH, 8, 22, 150, 12, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL),
      dt::control(dt::kButton, "Browse...", IDC_CONV_BROWSE, 164, 21, 48, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON),
      dt::control(dt::kButton, "Convert only one mailbox", IDC_CONV_ONE_MAILBOX, 8, 42, 150, 10,
                  kChild | WS_TABSTOP | BS_AUTOCHECKBOX),
      dt::control(dt::kButton, "OK", IDOK, 52, 64, 50, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON),
      dt::control(dt::kButton, "Cancel", IDCANCEL, 118, 64, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON),
  });
}

const std::vector<uint8_t> kDialog = converter_template();

BOOL lib_main(HINSTANCE instance, WORD, WORD, LPSTR) { return start_frame_library(g_extension, g_frame, instance); }
int wep(int) { return end_frame_library(g_extension, g_frame); }

}  // namespace

}  // namespace qvconv

void CONVERTTOREADMESSAGES(WORD flag) { qvconv::g_frame.set_read_messages(flag != 0); }

namespace {

const std::vector<platform::ExportEntry> kExports = qvconv::frame_exports({{0, "CONVERTTOREADMESSAGES", reinterpret_cast<void*>(&CONVERTTOREADMESSAGES)}});
const platform::ResourceEntry kResources[] = {
    {RT_DIALOG, MAKEINTRESOURCE(qvconv::IDD_CONVERTER), qvconv::kDialog.data(), qvconv::kDialog.size()},
};
const std::vector<platform::StringEntry> kStrings = qvconv::frame_strings("UX", {
    {1, "Type in the directory containing the mailbox files"},
    {2, "Type in the mailbox file"},
    {3, "Type in the Eudora mailbox file"},
    {4, "Type In the Directory containing the Eudora mailboxes"},
    {5, "Mailbox Converter can not access file/directory."},
    {255, "Content-Type:"},
    {256, "Attachment Converted:"},
    {257, "name=\""},
    {258, "Content-Description:"},
    {260, "TEXT/PLAIN"},
});
const platform::ModuleInfo kModule = {
    "QVCONVUNIX", qvconv::lib_main, qvconv::wep, nullptr, kExports.data(), kExports.size(),
    kResources, QV_ARRAY_LEN(kResources), kStrings.data(), kStrings.size(),
};
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace

// The frame object, with the module's instance even before its start routine ran.
qvconv::ConverterFrame& qvconv::frame() {
  if (!g_frame.instance()) g_frame.set_instance(g_registrar.instance());
  return g_frame;
}
