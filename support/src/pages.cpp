// The wizard's modal pages: guide, user information, additional information, problem report,
// diagnostic choice, files to send, how to send with its Advanced dialog, the finish pages, the
// snap shot description and the FTP note. Every page shares one dialog procedure for its
// caption, help, Cancel question, grey background and picture; each page adds its own part.
#include "supp_internal.h"

#include <platform/ascii.h>
#include <qvcommon.h>
#include <qvcore.h>
#include <qvhelpers.h>
#include <win/commdlg.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <tuple>

namespace qvsupp {

// Shows the wizard's dialogs and moves what the user enters into the session. Each page function
// fills a Page on its own stack and calls show_page, which blocks until the dialog ends; meanwhile
// page_proc finds the Page through the dialog's user data and calls its init and command
// functions. The value given to EndDialog comes back as the page's result, and RunInformationPages
// uses it to move forward or back. Entries live in s->user and s->send, so they survive a change
// of page. The file selection passes through s->list instead.
BOOL GreyBackground(HWND dialog, WPARAM dc, LPARAM lp) {
  // The message carries the kind of control in the high word of lParam. Edit fields and lists are
  // not among the kinds taken, so they keep their default colours.
  UINT kind = HIWORD(lp);
  if (kind != CTLCOLOR_DLG && kind != CTLCOLOR_STATIC && kind != CTLCOLOR_BTN) return FALSE;
  // Created once and shared by all dialogs, so no caller may delete it.
  static HBRUSH brush = CreateSolidBrush(RGB(192, 192, 192));
  SetBkColor(reinterpret_cast<HDC>(dc), RGB(192, 192, 192));
  SetTextColor(reinterpret_cast<HDC>(dc), RGB(0, 0, 0));
  // A dialog procedure returns only a BOOL; the brush handle travels through DWL_MSGRESULT, and
  // TRUE says that it is there.
  SetWindowLongPtr(dialog, DWL_MSGRESULT, reinterpret_cast<LONG_PTR>(brush));
  return TRUE;
}

namespace {

// One page while it is shown.
struct Page {
  // Set by show_page, so page functions leave it alone.
  Session* s = nullptr;
  std::string caption;  // the page's own caption, after the application name
  DWORD help = 0;       // 0: the help context stays
  // Called once from WM_INITDIALOG, after the caption and help context are set and before the
  // dialog shows.
  std::function<void(HWND)> init;
  // A command of the page: true when handled.
  std::function<bool(HWND, WORD id, WORD code)> command;
};

// Null until WM_INITDIALOG has stored the pointer; messages that arrive earlier must cope with
// that.
Page* page_of(HWND dialog) { return reinterpret_cast<Page*>(GetWindowLongPtr(dialog, DWL_USER)); }


std::string item_text(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  int n = item ? GetWindowTextLength(item) : 0;
  std::string text(static_cast<size_t>(n) + 1, '\0');
  if (item) GetWindowText(item, text.data(), n + 1);
  // The reported length can exceed the real text, so the string is cut at the first NUL. A missing
  // control gives an empty string.
  text.resize(std::strlen(text.c_str()));
  return text;
}

void draw_picture(HWND dialog) {
  HWND frame = GetDlgItem(dialog, kIdPicture);
  // Dialogs without a picture control simply draw nothing.
  if (!frame) return;
  RECT r;
  GetWindowRect(frame, &r);
  // The frame's rectangle is in screen coordinates; a null source window stands for the screen,
  // and the rectangle is converted as two points.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  HBITMAP picture = LoadBitmap(Instance(), MAKEINTRESOURCE(kBitmapPicture));
  if (!picture) return;
  BITMAP info;
  GetObject(picture, sizeof info, &info);
  HDC dc = GetDC(dialog);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, picture);
  SetStretchBltMode(dc, COLORONCOLOR);
  // Drawn one pixel inside the frame on each side, so a frame 100 wide gets a picture 98 wide and
  // its border stays visible.
  StretchBlt(dc, r.left + 1, r.top + 1, r.right - r.left - 2, r.bottom - r.top - 2, memory, 0, 0, info.bmWidth,
             info.bmHeight, SRCCOPY);
  // The old bitmap goes back first, because a bitmap still selected into a device context cannot
  // be deleted.
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(dialog, dc);
  DeleteObject(picture);
}

BOOL CALLBACK page_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  Page* p = page_of(dialog);
  switch (msg) {
    case WM_INITDIALOG: {
      // The window has no stored pointer yet, so the Page comes from lParam, where DialogBoxParam
      // passes it.
      p = reinterpret_cast<Page*>(lp);
      SetWindowLongPtr(dialog, DWL_USER, reinterpret_cast<LONG_PTR>(p));
      SetWindowText(dialog, (p->s->application + p->caption).c_str());
      if (p->help) HelpContext() = p->help;
      if (p->init) p->init(dialog);
      return TRUE;
    }
    case WM_CTLCOLOR:
      return GreyBackground(dialog, wp, lp);
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The empty BeginPaint and EndPaint pair marks the window as painted; without it WM_PAINT
      // would keep coming. The picture is drawn afterwards through its own device context.
      BeginPaint(dialog, &ps);
      EndPaint(dialog, &ps);
      draw_picture(dialog);
      return TRUE;
    }
    case WM_COMMAND: {
      if (!p) return FALSE;
      // The notification code sits in the high word of lParam here, while wParam holds the
      // control's id.
      WORD id = LOWORD(wp), code = HIWORD(lp);
      // The page goes first: returning true keeps the defaults below from running, and returning
      // false lets Help, Cancel and OK behave as usual.
      if (p->command && p->command(dialog, id, code)) return TRUE;
      if (id == kIdHelp) {
        ShowHelp(dialog);
        return TRUE;
      }
      if (id == IDCANCEL) {
        // Only an answer of No keeps the page open.
        if (MessageBox(dialog, "Do you really want to cancel the submission process?", p->s->application.c_str(),
                       MB_YESNO | MB_ICONQUESTION) != IDNO)
          EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      if (id == IDOK) {
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

// The Page may live on the caller's stack because DialogBoxParam returns only after the dialog has
// closed. If the dialog cannot be created the result is -1, which the callers that check it treat
// like a cancel.
int show_page(Session* s, WORD id, Page& page, HWND owner) {
  page.s = s;
  return DialogBoxParam(Instance(), MAKEINTRESOURCE(id), owner, page_proc, reinterpret_cast<LPARAM>(&page));
}
// Uses the session's owner window as parent; the Advanced dialog passes the send page instead, so
// that page is blocked while it is open.
int show_page(Session* s, WORD id, Page& page) { return show_page(s, id, page, s->owner); }

// "Please fill the %1  field ." with a label's letters, digits, blanks and "_".
void ask_to_fill(HWND dialog, const std::string& label_text) {
  // Drops the marks of a label: "&Name:" becomes "Name".
  std::string field;
  for (char c : label_text)
    if (IsCharAlphaNumeric(c) || c == ' ' || c == '_') field += c;
  std::string text = "Please fill the " + field + "  field .";
  MessageBox(dialog, text.c_str(), kWizardCaption, MB_OK | MB_ICONEXCLAMATION);
}

// ---- the information pages ----

std::string explanation_text(Session* s) {
  std::string name = ReadProfile(s->sup_path, s->section.c_str(), "ExplainFile");
  if (name.empty()) return std::string();
  // A relative name is taken from the installation directory. Whatever fails from here on gives an
  // empty text, and the guide still opens.
  if (!QV_ISABSOLUTEPATH(name.c_str())) name = CommonDirectory() + name;
  if (!FileExists(name)) return std::string();
  HFILE f = _lopen(name.c_str(), OF_READ);
  if (f == HFILE_ERROR) return std::string();
  // Seeking to the end returns the size; the second call goes back to the start for reading.
  LONG size = _llseek(f, 0, 2);
  _llseek(f, 0, 0);
  std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  UINT got = text.empty() ? 0 : _lread(f, text.data(), static_cast<UINT>(text.size()));
  _lclose(f);
  // A read error comes back as HFILE_ERROR and must not be taken for a length.
  text.resize(got == static_cast<UINT>(HFILE_ERROR) ? 0 : got);
  return text;
}

// Pairs a control with a member of UserData, so that filling and reading run from the same table
// and a new field needs only one entry.
struct Field {
  WORD id;
  std::string UserData::*value;
};
const Field kUserFields[] = {{kIdName, &UserData::name}, {kIdCompany, &UserData::company},
                             {kIdTitle, &UserData::title}, {kIdEmail, &UserData::email}};
const Field kMoreFields[] = {{kIdPhone, &UserData::phone}, {kIdFax, &UserData::fax}, {kIdAddress, &UserData::address}};

// The template takes the table's length from its type, so tables of different sizes share this
// code. The member is picked by f.value, since "->" binds tighter than ".*".
template <size_t N>
void fill_fields(HWND dialog, Session* s, const Field (&fields)[N]) {
  for (const Field& f : fields) SetDlgItemText(dialog, f.id, (s->user.*f.value).c_str());
}
template <size_t N>
void read_fields(HWND dialog, Session* s, const Field (&fields)[N]) {
  for (const Field& f : fields) s->user.*f.value = item_text(dialog, f.id);
}

int guide_page(Session* s) {
  Page p;
  p.caption = " - Guide";
  p.help = 2;
  std::string text = explanation_text(s);
  p.init = [&](HWND d) {
    SetDlgItemText(d, kIdGuideText, text.c_str());
    SetDlgItemText(d, kIdSerial, CurrentComputer().serial.c_str());
    // The guide is the first page, so its Back button has nowhere to go.
    EnableWindow(GetDlgItem(d, kIdGuideBack), FALSE);
  };
  return show_page(s, kDlgGuide, p);
}

int user_page(Session* s) {
  Page p;
  p.caption = " - User Information";
  p.help = 3;
  p.init = [s](HWND d) { fill_fields(d, s, kUserFields); };
  p.command = [s](HWND d, WORD id, WORD) {
    // Back keeps what was typed but does not check it, so the user can leave with empty fields.
    if (id == kIdUserBack) {
      read_fields(d, s, kUserFields);
      EndDialog(d, kIdUserBack);
      return true;
    }
    if (id != IDOK) return false;
    read_fields(d, s, kUserFields);
    // Trimmed before the check, so a name or email made only of blanks counts as empty.
    s->user.name = Trim(s->user.name);
    s->user.email = Trim(s->user.email);
    // Name first, then Email; the message names the field by its label.
    for (auto [value, label, field] : {std::tuple{&s->user.name, kIdNameLabel, kIdName},
                                       std::tuple{&s->user.email, kIdEmailLabel, kIdEmail}}) {
      if (!value->empty()) continue;
      ask_to_fill(d, item_text(d, label));
      SetFocus(GetDlgItem(d, field));
      // Returning true without EndDialog keeps the page open, with the focus in the missing field.
      return true;
    }
    EndDialog(d, IDOK);
    return true;
  };
  return show_page(s, kDlgUser, p);
}

int additional_page(Session* s) {
  Page p;
  p.caption = " - Additional User Information";
  p.help = 5;
  p.init = [s](HWND d) { fill_fields(d, s, kMoreFields); };
  p.command = [s](HWND d, WORD id, WORD) {
    // Next and Back store the fields alike and close with their own id; nothing on this page is
    // required.
    if (id != IDOK && id != kIdUserBack) return false;
    read_fields(d, s, kMoreFields);
    EndDialog(d, id);
    return true;
  };
  return show_page(s, kDlgAdditional, p);
}

int problem_page(Session* s) {
  Page p;
  p.caption = " - Problem Report";
  p.help = 4;
  // The lambdas below refer to this vector, which lives until show_page returns.
  std::vector<ProblemType> types = LoadProblemTypes(s->sup_path, s->section);
  auto show_example = [&types](HWND d) {
    LRESULT i = SendDlgItemMessage(d, kIdProblemType, CB_GETCURSEL, 0, 0);
    // The selection index is used directly on types, so the combo box has to keep the order in
    // which init adds the entries. No selection gives -1 and shows "None".
    std::string example = (i >= 0 && static_cast<size_t>(i) < types.size()) ? types[i].example : "";
    SetDlgItemText(d, kIdExample, example.empty() ? "None" : example.c_str());
  };
  auto keep = [s, &types](HWND d) {
    s->user.description = item_text(d, kIdDescription);
    LRESULT i = SendDlgItemMessage(d, kIdProblemType, CB_GETCURSEL, 0, 0);
    if (i >= 0 && static_cast<size_t>(i) < types.size()) s->user.problem_type = types[i].type;
  };
  p.init = [&, s](HWND d) {
    for (const ProblemType& t : types)
      SendDlgItemMessage(d, kIdProblemType, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.type.c_str()));
    SendDlgItemMessage(d, kIdProblemType, CB_SETCURSEL, 0, 0);
    // Setting the selection from code sends no CBN_SELCHANGE, so the example has to be shown by
    // hand.
    show_example(d);
    SetDlgItemText(d, kIdDescription, s->user.description.c_str());
  };
  p.command = [&, s](HWND d, WORD id, WORD code) {
    if (id == kIdProblemType && code == CBN_SELCHANGE) {
      show_example(d);
      SetFocus(GetDlgItem(d, kIdDescription));
      return true;
    }
    if (id == kIdProblemBack) {
      keep(d);
      EndDialog(d, kIdProblemBack);
      return true;
    }
    if (id == IDCANCEL) {
      keep(d);  // the description is kept however the page closes
      return false;
    }
    if (id != IDOK) return false;
    keep(d);
    // Checked after keep() has stored the text, so an empty entry replaces an earlier description
    // even though the page stays open.
    if (s->user.description.empty()) {
      MessageBox(d, "You must enter Problem/Request description.", s->application.c_str(), MB_OK | MB_ICONEXCLAMATION);
      SetFocus(GetDlgItem(d, kIdDescription));
      return true;
    }
    EndDialog(d, IDOK);
    return true;
  };
  return show_page(s, kDlgProblem, p);
}

// problem.dat, the summary and QVSUPP.CFG after the problem page's Next.
DWORD problem_written(Session* s) {
  HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  SaveUserData(s->cfg_path, s->user);
  DWORD r = WriteProblemDat(s, s->user);
  SetCursor(old);
  // Only the result of WriteProblemDat decides the outcome.
  return r;
}

}  // namespace

// Steps through guide, user, additional and problem page by their results and returns once the
// problem page is accepted. Without from_guide it starts at the problem page with the entries
// already in the session, yet Back still leads through all earlier pages.
DWORD RunInformationPages(Session* s, bool from_guide) {
  // The first run, the one from the guide, takes up the entries of the last report.
  if (from_guide) s->user = LoadUserData(s->cfg_path);
  enum { kGuide, kUser, kMore, kProblem } at = from_guide ? kGuide : kProblem;
  for (;;) {
    int r = 0;
    switch (at) {
      case kGuide:
        r = guide_page(s);
        if (r == IDOK) at = kUser;
        break;
      case kUser:
        r = user_page(s);
        if (r == IDOK) at = kMore;
        if (r == kIdUserBack) at = kGuide;
        break;
      case kMore:
        r = additional_page(s);
        if (r == IDOK) at = kProblem;
        if (r == kIdUserBack) at = kUser;
        break;
      case kProblem:
        r = problem_page(s);
        if (r == IDOK) return problem_written(s);
        if (r == kIdProblemBack) at = kMore;
        break;
    }
    // What remains is a confirmed cancel or a dialog that could not be opened; both end the run.
    if (r != IDOK && r != kIdUserBack && r != kIdProblemBack) return QVSUPP_CANCELLED;
  }
}

DWORD RunDiagnosticPage(Session* s) {
  Page p;
  bool log = (s->flags & QVSUPP_FLAG_NOTIFY) != 0;
  p.caption = log ? " - Snap & Log" : " - Snap";
  p.help = 17;
  // Skip is preselected, so plain OK goes on without opening a diagnostic window.
  p.init = [](HWND d) { CheckRadioButton(d, kIdSkip, kIdRun, kIdSkip); };
  p.command = [](HWND d, WORD id, WORD) {
    if (id == kIdDiagBack) {
      EndDialog(d, kIdDiagBackResult);
      return true;
    }
    if (id != IDOK) return false;
    // OK is reported as IDOK only with Run chosen; with Skip it becomes kIdSkip, which the caller
    // tells apart from a cancel.
    EndDialog(d, IsDlgButtonChecked(d, kIdRun) ? IDOK : kIdSkip);
    return true;
  };
  int r = show_page(s, log ? kDlgSnapLog : kDlgSnap, p);
  if (r == kIdSkip) {
    // With no window to close, the finish message is posted from here, with 102 where the
    // diagnostic window sends 0.
    PostMessage(s->window, OwnerMessage(), QVSUPP_CODE_FINISH, 102);
    return QVSUPP_OK;
  }
  if (r == kIdDiagBackResult) return kBack;
  if (r != IDOK) return QVSUPP_CANCELLED;
  return OpenDiagnosticWindow(s) ? QVSUPP_OK : QVSUPP_WINDOWFAIL;
}

namespace {
std::string list_text(HWND list, LRESULT i) {
  std::string text;
  ListItemText(list, i, &text);
  return text;
}

// Selects a list's entry of this text, added first when the list has none.
void select_entry(HWND list, const char* text) {
  // The search covers the whole list and ignores case, so a path that differs only in case is not
  // added a second time.
  LRESULT at = SendMessage(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
  if (at == LB_ERR) at = SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  // A negative value means the entry could not be added, and there is nothing to select.
  if (at >= 0) SendMessage(list, LB_SETSEL, TRUE, at);
}

// Add Files: the chosen names (a directory and names separated by blanks, or one full name)
// found with their full paths, added to the page's list unless there already, and selected.
void add_files(HWND d, Session* s) {
  std::vector<char> buffer(8192, '\0');
  std::string title = s->application + " - Add File";
  // The list of filters must end in two NULs; the literal's own terminator supplies the second.
  static const char kFilter[] =
      "All Files\0*.*\0Configuration Files\0*.CFG;*INI\0Log Files\0*.LOG\0";
  OPENFILENAME ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = d;
  ofn.lpstrFilter = kFilter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  ofn.lpstrTitle = title.c_str();
  ofn.Flags = OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY;
  if (!GetOpenFileName(&ofn)) return;
  std::vector<std::string> parts;
  std::string all = buffer.data();
  // Splits at blanks: "C:\LOG A.LOG B.LOG" gives three parts, and from them "C:\LOG\A.LOG" and
  // "C:\LOG\B.LOG". A single part is already a full name.
  for (size_t pos = 0; pos < all.size();) {
    size_t blank = all.find(' ', pos);
    if (blank == std::string::npos) blank = all.size();
    if (blank > pos) parts.push_back(all.substr(pos, blank - pos));
    pos = blank + 1;
  }
  std::vector<std::string> names;
  if (parts.size() == 1) {
    names.push_back(parts[0]);
  } else {
    for (size_t i = 1; i < parts.size(); ++i) names.push_back(parts[0] + "\\" + parts[i]);
  }
  HWND list = GetDlgItem(d, kIdFileList);
  for (const std::string& name : names) {
    char full[261] = "";
    // Copies at most 260 characters into a zeroed buffer of 261, so the name always ends in a NUL.
    std::strncpy(full, name.c_str(), 260);
    if (QV_FILEEXISTS(full, 1)) select_entry(list, full);
  }
}
}  // namespace

DWORD RunFilesPage(Session* s) {
  Page p;
  p.caption = " - Files To Send";
  p.help = 19;
  p.init = [s](HWND d) {
    HWND list = GetDlgItem(d, kIdFileList);
    LRESULT count = SendMessage(s->list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      std::string name = list_text(s->list, i);
      // The new index is used for the selection, because the page's list may place an entry
      // elsewhere than s->list does.
      LRESULT at = SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
      if (at >= 0 && SendMessage(s->list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0)
        SendMessage(list, LB_SETSEL, TRUE, at);
    }
  };
  p.command = [s](HWND d, WORD id, WORD) {
    HWND list = GetDlgItem(d, kIdFileList);
    switch (id) {
      case kIdSelectAll:
      case kIdDeselectAll:
        // Index -1 applies the selection state to the whole list.
        SendMessage(list, LB_SETSEL, id == kIdSelectAll, static_cast<LPARAM>(-1));
        return true;
      case kIdAddFiles:
        add_files(d, s);
        return true;
      case IDOK: {
        // The session's list is changed only on OK: all marks are cleared, then the chosen entries
        // are marked, with new ones added. Entries left out stay in the list unmarked, and
        // CopyChosenFiles passes over them.
        SendMessage(s->list, LB_SETSEL, FALSE, static_cast<LPARAM>(-1));
        for (LRESULT i = SendMessage(list, LB_GETCOUNT, 0, 0) - 1; i >= 0; --i) {
          if (SendMessage(list, LB_GETSEL, static_cast<WPARAM>(i), 0) <= 0) continue;
          select_entry(s->list, list_text(list, i).c_str());
        }
        EndDialog(d, IDOK);
        return true;
      }
    }
    return false;
  };
  return show_page(s, kDlgFiles, p) == IDOK ? QVSUPP_OK : QVSUPP_CANCELLED;
}

namespace {
// Mode 1 is sending; any other value counts as saving. Both buttons are set here, so they always
// show opposite states, and the controls of the other mode are disabled.
void set_send_mode(HWND d, int mode) {
  bool internet = mode == 1;
  CheckDlgButton(d, kIdInternet, internet);
  CheckDlgButton(d, kIdSaveMode, !internet);
  for (WORD id : {kIdAdvanced, kIdUsa, kIdIntl}) EnableWindow(GetDlgItem(d, id), internet);
  for (WORD id : {kIdDirectory, kIdBrowse}) EnableWindow(GetDlgItem(d, id), !internet);
  SetDlgItemText(d, IDOK, internet ? "&Send" : "&Save");
}

void advanced_dialog(HWND owner, Session* s) {
  // The help number stays 0, so Help shows the topic of the send page below.
  Page p;
  p.caption = " - Advanced Send";
  p.init = [s](HWND d) {
    SetDlgItemText(d, kIdAltEmail, s->send.alt_email.c_str());
    SetDlgItemText(d, kIdAltFtp, s->send.alt_ftp.c_str());
  };
  p.command = [s](HWND d, WORD id, WORD) {
    if (id == IDOK) {
      s->send.alt_email = Trim(item_text(d, kIdAltEmail));
      s->send.alt_ftp = Trim(item_text(d, kIdAltFtp));
    } else if (id == IDCANCEL) {
      // Cancel clears both addresses instead of restoring them, and closes without the usual
      // question because the command returns true.
      s->send.alt_email.clear();
      s->send.alt_ftp.clear();
    } else {
      return false;
    }
    EndDialog(d, id);
    return true;
  };
  show_page(s, kDlgAdvanced, p, owner);
}
}  // namespace

int RunSendPage(Session* s) {
  Page p;
  p.caption = " - How to send the data ?";
  p.help = 7;
  // Shared by both lambdas by reference. It starts at 1 on every opening, whatever the last visit
  // stored in s->send.mode.
  int mode = 1;
  p.init = [s, &mode](HWND d) {
    SetDlgItemText(d, kIdDirectory, s->send.directory.c_str());
    CheckRadioButton(d, kIdUsa, kIdIntl, s->send.intl ? kIdIntl : kIdUsa);
    mode = 1;
    set_send_mode(d, mode);
  };
  p.command = [s, &mode](HWND d, WORD id, WORD) {
    switch (id) {
      case kIdInternet:
      case kIdSaveMode:
        mode = id == kIdInternet ? 1 : 3;
        set_send_mode(d, mode);
        return true;
      case kIdBrowse: {
        char chosen[256] = "";
        std::string start = item_text(d, kIdDirectory);
        // The field changes only when a directory was really chosen.
        if (QVCHOOSEDIRECTORY(d, start.c_str(), chosen, 255, 2)) SetDlgItemText(d, kIdDirectory, chosen);
        return true;
      }
      case kIdAdvanced:
        advanced_dialog(d, s);
        return true;
      case kIdSendBack:
      case IDOK:
        // Back stores the choices just as OK does; only OK insists on a directory, and only in
        // mode 3.
        s->send.mode = mode;
        s->send.intl = IsDlgButtonChecked(d, kIdIntl) ? 1 : 0;
        s->send.directory = item_text(d, kIdDirectory);
        if (id == IDOK && mode == 3 && Trim(s->send.directory).empty()) {
          ask_to_fill(d, "Directory");
          return true;
        }
        EndDialog(d, id);
        return true;
    }
    return false;
  };
  return show_page(s, kDlgSend, p);
}

void ShowFinishPage(Session* s) {
  // States 1, 2 and 3 have their own page; every other value shows the combined one.
  WORD id = s->send_state == 1   ? kDlgFinishEmail
            : s->send_state == 2 ? kDlgFinishFtp
            : s->send_state == 3 ? kDlgFinishSaved
                                 : kDlgFinishBoth;
  Page p;
  p.caption = " - Finish";
  p.help = 20;
  p.init = [s](HWND d) {
    // Upper case is for display only; s->report_file keeps its spelling.
    SetDlgItemText(d, kIdFinishFile, platform::ascii::upper(s->report_file).c_str());
    SetDlgItemText(d, kIdFinishAddress, s->manual_send_email.c_str());
  };
  show_page(s, id, p);
}

// Returns an empty string when the page was cancelled or could not open; an accepted description
// is never empty.
std::string AskSnapDescription(Session* s) {
  Page p;
  p.caption = "  - Snap Shot Description";
  p.help = 9;
  std::string described;
  p.init = [s](HWND d) {
    // Centred on the owner window; the dialog's first control, the description, takes the focus.
    RECT owner, self;
    GetWindowRect(s->owner, &owner);
    GetWindowRect(d, &self);
    int w = self.right - self.left, h = self.bottom - self.top;
    // With an owner from 100 to 500 and a page 200 wide, the left edge is (600 - 200) / 2 = 200,
    // which leaves 100 on both sides.
    SetWindowPos(d, nullptr, (owner.left + owner.right - w) / 2, (owner.top + owner.bottom - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
  };
  p.command = [s, &described](HWND d, WORD id, WORD) {
    if (id == IDCANCEL) {
      EndDialog(d, IDCANCEL);  // closed without the Cancel question
      return true;
    }
    if (id != IDOK) return false;
    std::string text = item_text(d, kIdSnapDescription);
    if (text.empty()) {
      MessageBox(d, "You must enter Snap Shot  description.", s->application.c_str(), MB_OK);
    } else if (MessageBox(d, "Is the Snap Shot description complete?", s->application.c_str(),
                          MB_YESNO | MB_ICONQUESTION) == IDYES) {
      // Set only after the user confirms; answering No leaves the page open with the text as
      // typed.
      described = text;
      EndDialog(d, IDOK);
    }
    return true;
  };
  show_page(s, kDlgSnapDescription, p);
  return described;
}

namespace {
// Handles no command, so the box does not close itself; whoever holds the handle has to destroy
// it.
BOOL CALLBACK note_proc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }
}  // namespace

HWND ShowFtpBox(Session* s) {
  HWND box = CreateDialogParam(Instance(), MAKEINTRESOURCE(kDlgFtpBox), s->owner, note_proc, 0);
  if (!box) return nullptr;
  RECT screen_box;
  GetWindowRect(box, &screen_box);
  int w = screen_box.right - screen_box.left, h = screen_box.bottom - screen_box.top;
  SetWindowPos(box, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(box, SW_SHOW);
  // Paints the box at once instead of waiting for the message loop, so it is visible even if the
  // caller goes straight on to long work.
  UpdateWindow(box);
  return box;
}

}  // namespace qvsupp
