// The common dialogs, answered by the test through platform::testing: Open and Save As with
// filters, folders and the OFN_* checks; the modeless Find and Replace dialogs and their
// registered message; Print and the default printer's blocks; colours and fonts.
#include <gtest/gtest.h>
#include <platform/gdi_testing.h>
#include <platform/sched.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <platform/ui_testing.h>
#include <windows.h>
#include <win/commdlg.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace {

using namespace testwin;
using namespace platform::testing;

// Tests the common dialogs by playing the user. For a modal dialog, a test registers a handler
// under the caption with on_dialog, then calls the dialog function; the handler types and clicks
// in the live window, and the checks on the record, the message boxes and CommDlgExtendedError
// follow once the call returns. Answers and handlers must therefore be set up before the call. The
// Find and Replace dialogs are modeless, so their test drives them directly and logs what the
// owner receives. The fixture gives each test an owner window and a small folder tree on a
// temporary drive.
std::vector<std::string> list_items(HWND dialog, int id) {
  std::vector<std::string> out;
  int n = static_cast<int>(SendDlgItemMessage(dialog, id, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char buf[260] = "";
    SendDlgItemMessage(dialog, id, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
    out.push_back(buf);
  }
  return out;
}

std::string text_of(HWND dialog, int id) {
  char buf[512] = "";
  GetDlgItemText(dialog, id, buf, sizeof buf);
  return buf;
}

// A notification from a control, packed as the 16-bit interface did (id in wParam, the
// control and the code in lParam).
void command(HWND dialog, int id, WORD code) {
  SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(id),
              MAKELPARAM(reinterpret_cast<uintptr_t>(GetDlgItem(dialog, id)), code));
}

// Types text into a control of the dialog as a user would: focus, select all, type.
void type_into(HWND dialog, int id, const std::string& text) {
  SetFocus(GetDlgItem(dialog, id));
  // Selecting everything makes the typed text replace the old: without it, typing "3" over a "9"
  // would leave both digits. With an empty text this only selects, and the caller must still press
  // Delete.
  SendDlgItemMessage(dialog, id, EM_SETSEL, 0, MAKELPARAM(0, -1));
  ui_type(text);
}

class CommDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::current_task();
    clear_dialog_handlers();
    clear_message_boxes();
    set_auto_cancel_dialogs(true);
    for (const char* f : {"c/docs/alpha.txt", "c/docs/beta.txt", "c/docs/gamma.doc", "c/docs/sub/inner.txt"}) {
      // The folders come first because ofstream does not create them; inner.txt also brings the
      // "sub" folder that the folder list is checked for.
      std::filesystem::create_directories(std::filesystem::path(root_.host(f)).parent_path());
      std::ofstream(root_.host(f)) << "x";
    }
    owner_ = make_window(nullptr, "owner");
  }
  void TearDown() override {
    // The handlers capture a test's local variables by reference, so they must not outlive it.
    clear_dialog_handlers();
    DestroyWindow(owner_);
  }
  // Fills a record that the tests then adjust. It keeps pointers to the caller's buffer and to
  // title_, so both must live until the dialog function returns.
  OPENFILENAME open_record(char* file, DWORD size) {
    OPENFILENAME o{};
    o.lStructSize = sizeof o;
    o.hwndOwner = owner_;
    // Pairs of label and pattern, each ended by a zero byte. The explicit last \0 and the
    // literal's own terminator form the double zero that ends the list.
    o.lpstrFilter = "Text Files (*.txt)\0*.txt\0Documents\0*.doc;*.txt\0All Files (*.*)\0*.*\0";
    // Counts from 1, so this is "Text Files".
    o.nFilterIndex = 1;
    o.lpstrFile = file;
    o.nMaxFile = size;
    o.lpstrFileTitle = title_;
    o.nMaxFileTitle = sizeof title_;
    o.lpstrInitialDir = "C:\\DOCS";
    return o;
  }
  HWND owner_ = nullptr;
  char title_[64] = "";
  platform::testing::TempDriveRoot root_;
};

TEST_F(CommDlgTest, OpenListsTheFilterAndReturnsTheChosenFile) {
  char file[260] = "";
  OPENFILENAME o = open_record(file, sizeof file);
  o.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  std::vector<std::string> files, folders, after_filter;
  std::string folder_shown;
  bool saved = false;
  on_dialog("Open", [&](HWND dlg) {
    UpdateWindow(dlg);
    saved = save_window_png(dlg, root_.host("open.png"));
    // Setting this environment variable to a path keeps a picture of the dialog there, outside the
    // temporary drive.
    if (const char* keep = getenv("QV_KEEP_DIALOG_PNG")) save_window_png(dlg, keep);
    files = list_items(dlg, lst1);
    folders = list_items(dlg, lst2);
    folder_shown = text_of(dlg, stc1);
    // The second filter, chosen from the list.
    SendDlgItemMessage(dlg, cmb1, CB_SETCURSEL, 1, 0);
    // CB_SETCURSEL sends no notification to the parent, so the test sends the one a user's choice
    // would cause. The same holds for LB_SETCURSEL below.
    command(dlg, cmb1, CBN_SELCHANGE);
    after_filter = list_items(dlg, lst1);
    // A click on a file puts it in the name field; OK takes it.
    SendDlgItemMessage(dlg, lst1, LB_SETCURSEL, 1, 0);
    command(dlg, lst1, LBN_SELCHANGE);
    EXPECT_EQ(text_of(dlg, edt1), "beta.txt");
    ui_click_control(dlg, IDOK);
  });
  ASSERT_TRUE(GetOpenFileName(&o)) << CommDlgExtendedError();
  EXPECT_TRUE(saved) << "the dialog can be looked at";
  EXPECT_EQ(files, (std::vector<std::string>{"alpha.txt", "beta.txt"}));
  EXPECT_EQ(folders, (std::vector<std::string>{"[..]", "[sub]"}));
  EXPECT_EQ(folder_shown, "c:\\docs");
  EXPECT_EQ(after_filter, (std::vector<std::string>{"alpha.txt", "beta.txt", "gamma.doc"}));
  EXPECT_STREQ(file, "C:\\DOCS\\beta.txt") << "the folder as given, the name as listed";
  // "C:\DOCS\" is 8 characters long, so the name starts at offset 8; "beta." adds 5, which puts
  // the extension at 13.
  EXPECT_EQ(o.nFileOffset, 8u);
  EXPECT_EQ(o.nFileExtension, 13u);
  // The list box index 1 chosen above comes back as 2, because the record counts filters from 1.
  EXPECT_EQ(o.nFilterIndex, 2u);
  EXPECT_STREQ(title_, "beta.txt");
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(CommDlgTest, MultipleSelectionGivesTheFolderAndTheChosenNames) {
  char file[260] = "";
  OPENFILENAME o = open_record(file, sizeof file);
  o.Flags = OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  answer_message_box("File not found", IDOK);
  std::string typed, refused_shown;
  on_dialog("Open", [&](HWND dlg) {
    EXPECT_TRUE(GetWindowLong(GetDlgItem(dlg, lst1), GWL_STYLE) & LBS_EXTENDEDSEL);
    // A missing name keeps the dialog open.
    type_into(dlg, edt1, "alpha.txt nosuch.txt");
    ui_click_control(dlg, IDOK);
    refused_shown = text_of(dlg, edt1);
    // Both files picked in the list.
    SendDlgItemMessage(dlg, lst1, LB_SETSEL, TRUE, -1);
    command(dlg, lst1, LBN_SELCHANGE);
    typed = text_of(dlg, edt1);
    ui_click_control(dlg, IDOK);
  });
  ASSERT_TRUE(GetOpenFileName(&o)) << CommDlgExtendedError();
  EXPECT_EQ(refused_shown, "alpha.txt nosuch.txt");
  EXPECT_EQ(typed, "alpha.txt beta.txt");
  // With several names the folder and the names are separated by blanks, and the folder has no
  // trailing backslash. The 7 characters of "C:\DOCS" and one blank put the first name at offset
  // 8.
  EXPECT_STREQ(file, "C:\\DOCS alpha.txt beta.txt");
  EXPECT_EQ(o.nFileOffset, 8u);
  // Only the missing name is reported; alpha.txt, typed beside it, exists and causes no box.
  ASSERT_EQ(message_boxes().size(), 1u);
  EXPECT_EQ(message_boxes()[0].text, "C:\\DOCS\\nosuch.txt\nFile not found.\nPlease verify the correct filename was given.");
}

// A blank normally separates names in a multiple selection. Here the whole text names an existing
// file, so it must not be split into "odd" and "name.txt", and the result takes the single file
// form with a backslash before the name.
TEST_F(CommDlgTest, MultipleSelectionKeepsAPathOrANameWithBlanksAsOneFile) {
  std::ofstream(root_.host("c/docs/odd name.txt")) << "x";
  for (const char* typed : {"odd name.txt", "C:\\DOCS\\odd name.txt"}) {
    SCOPED_TRACE(typed);
    char file[260] = "";
    OPENFILENAME o = open_record(file, sizeof file);
    o.Flags = OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    on_dialog("Open", [&](HWND dlg) {
      type_into(dlg, edt1, typed);
      ui_click_control(dlg, IDOK);
    });
    ASSERT_TRUE(GetOpenFileName(&o)) << CommDlgExtendedError();
    EXPECT_STREQ(file, "C:\\DOCS\\odd name.txt");
  }
}

TEST_F(CommDlgTest, TypedPatternFolderAndMissingFileKeepTheDialogOpen) {
  char file[260] = "";
  OPENFILENAME o = open_record(file, sizeof file);
  o.Flags = OFN_FILEMUSTEXIST;
  answer_message_box("File not found", IDOK);
  bool still_open_after_missing = false;
  std::vector<std::string> sub_files, doc_files;
  on_dialog("Open", [&](HWND dlg) {
    // Each entry exercises another meaning of the name field: a pattern refilters the list, a
    // folder name moves into it, a missing file brings a message box, and an existing file ends
    // the dialog.
    type_into(dlg, edt1, "*.doc");
    ui_click_control(dlg, IDOK);
    doc_files = list_items(dlg, lst1);
    type_into(dlg, edt1, "sub");
    ui_key(VK_RETURN);
    sub_files = list_items(dlg, lst1);
    type_into(dlg, edt1, "nothere.txt");
    ui_key(VK_RETURN);
    still_open_after_missing = IsWindow(dlg) && IsWindowVisible(dlg);
    // Accepted although the *.doc pattern still hides it from the list: the name is looked up in
    // the current folder, not among the listed items.
    type_into(dlg, edt1, "inner.txt");
    ui_key(VK_RETURN);
  });
  ASSERT_TRUE(GetOpenFileName(&o)) << CommDlgExtendedError();
  EXPECT_EQ(doc_files, (std::vector<std::string>{"gamma.doc"}));
  EXPECT_TRUE(sub_files.empty()) << "the *.doc pattern stays when the folder changes";
  EXPECT_TRUE(still_open_after_missing);
  EXPECT_STREQ(file, "C:\\DOCS\\sub\\inner.txt");
  auto boxes = message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("nothere.txt"), std::string::npos) << boxes[0].text;
}

TEST_F(CommDlgTest, SaveAsAddsTheDefaultExtensionAndAsksBeforeReplacing) {
  char file[260] = "";
  OPENFILENAME o = open_record(file, sizeof file);
  o.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
  o.lpstrDefExt = "txt";
  // The two answers are used up in order, so the first Enter meets No and the second Yes. "alpha"
  // reaches the prompt only because the default extension turns it into the existing alpha.txt.
  answer_message_box("already exists", IDNO);
  answer_message_box("already exists", IDYES);
  on_dialog("Save As", [&](HWND dlg) {
    type_into(dlg, edt1, "alpha");
    ui_key(VK_RETURN);  // refused: the answer is No
    ui_key(VK_RETURN);  // accepted
  });
  ASSERT_TRUE(GetSaveFileName(&o)) << CommDlgExtendedError();
  EXPECT_STREQ(file, "C:\\DOCS\\alpha.txt");
  EXPECT_EQ(message_boxes().size(), 2u);
  // The extension was added from lpstrDefExt, so it cannot differ from it.
  EXPECT_FALSE(o.Flags & OFN_EXTENSIONDIFFERENT);
}

TEST_F(CommDlgTest, CancelAndBadRecordsReportTheirReasons) {
  char file[260] = "C:\\DOCS\\START.TXT";
  OPENFILENAME o = open_record(file, sizeof file);
  answer_dialog("Open", IDCANCEL);
  EXPECT_FALSE(GetOpenFileName(&o));
  EXPECT_EQ(CommDlgExtendedError(), 0u) << "a cancel is no error";
  EXPECT_STREQ(file, "C:\\DOCS\\START.TXT");

  // Too small for any path in this folder, but the call fails only after a name has been chosen,
  // so a handler is needed to choose one.
  char small[8] = "";
  OPENFILENAME s = open_record(small, sizeof small);
  on_dialog("Open", [&](HWND dlg) {
    type_into(dlg, edt1, "alpha.txt");
    ui_key(VK_RETURN);
  });
  EXPECT_FALSE(GetOpenFileName(&s));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  // The size is stored as a 16-bit number in the first two bytes of the text buffer, and memcpy
  // reads it without assuming alignment. "C:\DOCS\alpha.txt" has 17 characters, plus the
  // terminator makes 18.
  WORD need;
  std::memcpy(&need, small, 2);
  EXPECT_EQ(need, 18u) << "the size needed is left in the buffer";

  OPENFILENAME bad = open_record(file, sizeof file);
  bad.lStructSize = 12;
  EXPECT_FALSE(GetOpenFileName(&bad));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
  bad = open_record(file, sizeof file);
  // open_record leaves lpfnHook null, so the flag asks for a hook that is not there.
  bad.Flags = OFN_ENABLEHOOK;
  EXPECT_FALSE(GetOpenFileName(&bad));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_NOHOOK));
}

// Global because the hook is a plain function pointer and cannot capture a test's variables.
std::vector<UINT> g_hook_messages;
UINT g_fileok;
// Logs just two messages and uses the log's length as its state: WM_INITDIALOG makes it 1, the
// first confirmation 2 (returns 1, refused), the second 3 (returns 0, accepted).
UINT refuse_first_ok(HWND, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG || msg == g_fileok) g_hook_messages.push_back(msg);
  // The first name the user confirms is refused by the hook.
  return msg == g_fileok && g_hook_messages.size() == 2 ? 1 : 0;
}

TEST_F(CommDlgTest, HookSeesInitAndMayRefuseTheName) {
  // The hook counts entries, so a leftover one would make it refuse at the wrong time.
  g_hook_messages.clear();
  g_fileok = RegisterWindowMessage(FILEOKSTRING);
  char file[260] = "";
  OPENFILENAME o = open_record(file, sizeof file);
  o.Flags = OFN_ENABLEHOOK;
  o.lpfnHook = refuse_first_ok;
  on_dialog("Open", [&](HWND dlg) {
    type_into(dlg, edt1, "alpha.txt");
    ui_key(VK_RETURN);
    EXPECT_TRUE(IsWindowVisible(dlg));
    ui_key(VK_RETURN);
  });
  ASSERT_TRUE(GetOpenFileName(&o));
  EXPECT_EQ(g_hook_messages, (std::vector<UINT>{WM_INITDIALOG, g_fileok, g_fileok}));
}

// The vectors run in parallel, one entry per message received. The texts are copied because the
// dialog goes on using the same buffers for later requests.
struct FindLog {
  std::vector<DWORD> flags;
  std::vector<std::string> what, with;
};

TEST_F(CommDlgTest, FindAndReplaceSendTheirRequestsToTheOwner) {
  UINT find_msg = RegisterWindowMessage("commdlg_FindReplace");
  FindLog log;
  HWND owner = make_window([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == find_msg) {
      auto* fr = reinterpret_cast<FINDREPLACE*>(lp);
      log.flags.push_back(fr->Flags);
      log.what.push_back(fr->lpstrFindWhat);
      // The Find dialog is opened here without a replace buffer, so the pointer may be null.
      log.with.push_back(fr->lpstrReplaceWith ? fr->lpstrReplaceWith : "");
      return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
  });
  char what[41] = "previous", with[41] = "";
  FINDREPLACE fr{};
  fr.lStructSize = sizeof fr;
  fr.hwndOwner = owner;
  fr.Flags = FR_DOWN;
  fr.lpstrFindWhat = what;
  fr.wFindWhatLen = sizeof what;
  // Returns while the dialog is still open, so fr and its buffers must stay alive until the window
  // is gone.
  HWND dlg = FindText(&fr);
  ASSERT_NE(dlg, nullptr) << CommDlgExtendedError();
  EXPECT_EQ(text_of(dlg, edt1), "previous");
  EXPECT_EQ(IsDlgButtonChecked(dlg, rad2), 1u);
  type_into(dlg, edt1, "needle");
  CheckDlgButton(dlg, chx2, 1);
  ui_click_control(dlg, IDOK);
  ASSERT_EQ(log.flags.size(), 1u);
  // FR_WHOLEWORD is in the mask but not in the expected value, which checks that the untouched box
  // stays off.
  EXPECT_EQ(log.flags[0] & (FR_FINDNEXT | FR_MATCHCASE | FR_DOWN | FR_WHOLEWORD), static_cast<DWORD>(FR_FINDNEXT | FR_MATCHCASE | FR_DOWN));
  EXPECT_EQ(log.what[0], "needle");
  CheckRadioButton(dlg, rad1, rad2, rad1);
  ui_click_control(dlg, IDOK);
  ASSERT_EQ(log.flags.size(), 2u);
  EXPECT_FALSE(log.flags[1] & FR_DOWN) << "Up was chosen";
  // Closing also sends the owner a message, the third in the log, so that it knows the dialog is
  // gone.
  ui_click_control(dlg, IDCANCEL);
  ASSERT_EQ(log.flags.size(), 3u);
  EXPECT_TRUE(log.flags[2] & FR_DIALOGTERM);
  EXPECT_FALSE(IsWindow(dlg));

  fr.lpstrReplaceWith = with;
  fr.wReplaceWithLen = sizeof with;
  // Clears the flags left by the first dialog, FR_DIALOGTERM among them. FR_DOWN is not set
  // either, so finding it in the log later shows that the Replace dialog adds it.
  fr.Flags = 0;
  dlg = ReplaceText(&fr);
  ASSERT_NE(dlg, nullptr);
  type_into(dlg, edt2, "thread; $(x)");
  ui_click_control(dlg, psh1);
  ui_click_control(dlg, psh2);
  ASSERT_EQ(log.flags.size(), 5u);
  EXPECT_TRUE(log.flags[3] & FR_REPLACE);
  EXPECT_TRUE(log.flags[4] & FR_REPLACEALL);
  EXPECT_TRUE(log.flags[4] & FR_DOWN) << "replacing always runs forward";
  EXPECT_EQ(log.with[4], "thread; $(x)");
  // An empty find text disables the buttons that would search.
  type_into(dlg, edt1, "");
  // type_into with an empty text has only selected "needle"; this key press removes it.
  ui_key(VK_DELETE);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, IDOK)));
  DestroyWindow(dlg);
  DestroyWindow(owner);
}

TEST_F(CommDlgTest, FindRefusesRecordsItCannotUse) {
  char what[8] = "";
  FINDREPLACE fr{};
  fr.lStructSize = sizeof fr;
  fr.hwndOwner = owner_;
  fr.lpstrFindWhat = what;
  EXPECT_EQ(FindText(&fr), nullptr);
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FRERR_BUFFERLENGTHZERO));
  fr.wFindWhatLen = sizeof what;
  // The find length is valid by now, so the same error code must come from the replace buffer,
  // whose pointer and length are both still zero.
  EXPECT_EQ(ReplaceText(&fr), nullptr) << "no replace buffer";
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FRERR_BUFFERLENGTHZERO));
  fr.lStructSize = 8;
  EXPECT_EQ(FindText(&fr), nullptr);
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
  fr.lStructSize = sizeof fr;
  fr.hwndOwner = reinterpret_cast<HWND>(0x3333);
  EXPECT_EQ(FindText(&fr), nullptr);
}

std::string devnames_field(HGLOBAL h, int which) {
  auto* dn = static_cast<DEVNAMES*>(GlobalLock(h));
  WORD off = which == 0 ? dn->wDriverOffset : which == 1 ? dn->wDeviceOffset : dn->wOutputOffset;
  // The offsets count bytes from the start of the block, hence the cast before adding; on a
  // DEVNAMES pointer the sum would move by whole structures. The text is copied before the block
  // is unlocked.
  std::string s = reinterpret_cast<char*>(dn) + off;
  GlobalUnlock(h);
  return s;
}

TEST_F(CommDlgTest, DefaultPrinterComesWithoutADialogAndWithADeviceContext) {
  PRINTDLG pd{};
  pd.lStructSize = sizeof pd;
  pd.Flags = PD_RETURNDEFAULT | PD_RETURNDC;
  ASSERT_TRUE(PrintDlg(&pd)) << CommDlgExtendedError();
  // Passes when no dialog was shown at all, or when the latest one was not a modal "Print".
  EXPECT_TRUE(shown_dialogs().empty() || !shown_dialogs().back().modal || shown_dialogs().back().caption != "Print");
  ASSERT_NE(pd.hDevNames, nullptr);
  EXPECT_EQ(devnames_field(pd.hDevNames, 0), "PDF");
  EXPECT_EQ(devnames_field(pd.hDevNames, 1), "PDF Printer");
  EXPECT_EQ(devnames_field(pd.hDevNames, 2), "FILE:");
  ASSERT_NE(pd.hDevMode, nullptr);
  auto* dm = static_cast<DEVMODE*>(GlobalLock(pd.hDevMode));
  EXPECT_STREQ(dm->dmDeviceName, "PDF Printer");
  EXPECT_EQ(dm->dmCopies, 1);
  GlobalUnlock(pd.hDevMode);
  ASSERT_NE(pd.hDC, nullptr);
  EXPECT_GT(GetDeviceCaps(pd.hDC, LOGPIXELSX), 0);
  DeleteDC(pd.hDC);

  // The blocks must not be passed in with PD_RETURNDEFAULT.
  pd.Flags = PD_RETURNDEFAULT;
  EXPECT_FALSE(PrintDlg(&pd));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(PDERR_RETDEFFAILURE));
  GlobalFree(pd.hDevMode);
  GlobalFree(pd.hDevNames);

  // The entry lists device, driver and port, separated by commas; the first and last must come
  // back as the device and output names.
  WriteProfileString("windows", "device", "Office Laser,HPPCL,LPT1:");
  PRINTDLG other{};
  other.lStructSize = sizeof other;
  other.Flags = PD_RETURNDEFAULT;
  ASSERT_TRUE(PrintDlg(&other));
  EXPECT_EQ(devnames_field(other.hDevNames, 1), "Office Laser");
  EXPECT_EQ(devnames_field(other.hDevNames, 2), "LPT1:");
  GlobalFree(other.hDevMode);
  GlobalFree(other.hDevNames);
}

TEST_F(CommDlgTest, PrintDialogTakesPagesAndCopiesAndChecksTheRange) {
  // An old 68-byte device mode block is read as far as it goes.
  HGLOBAL old_mode = GlobalAlloc(GHND, 68);
  std::strcpy(static_cast<char*>(GlobalLock(old_mode)), "PDF Printer");
  GlobalUnlock(old_mode);
  PRINTDLG pd{};
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = owner_;
  pd.hDevMode = old_mode;
  pd.Flags = PD_RETURNDC | PD_NOSELECTION;
  pd.nFromPage = 1;
  pd.nToPage = 1;
  pd.nMinPage = 1;
  pd.nMaxPage = 5;
  pd.nCopies = 1;
  answer_message_box("page range", IDOK);
  on_dialog("Print", [&](HWND dlg) {
    // PD_NOSELECTION takes away the choice of printing a selection, leaving all pages or the page
    // range.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, rad2)));
    CheckRadioButton(dlg, rad1, rad3, rad3);
    type_into(dlg, edt1, "2");
    type_into(dlg, edt2, "9");
    ui_click_control(dlg, IDOK);  // refused: 9 is past the last page
    type_into(dlg, edt2, "3");
    type_into(dlg, edt3, "2");
    ui_click_control(dlg, IDOK);
  });
  ASSERT_TRUE(PrintDlg(&pd)) << CommDlgExtendedError();
  EXPECT_TRUE(pd.Flags & PD_PAGENUMS);
  EXPECT_EQ(pd.nFromPage, 2u);
  EXPECT_EQ(pd.nToPage, 3u);
  EXPECT_EQ(pd.nCopies, 2u);
  EXPECT_EQ(message_boxes().size(), 1u);
  ASSERT_NE(pd.hDC, nullptr);
  DeleteDC(pd.hDC);
  // The block passed in had 68 bytes, so the one that comes back must have been enlarged or
  // replaced. It is freed through pd, as old_mode may no longer be the right handle.
  EXPECT_GE(GlobalSize(pd.hDevMode), sizeof(DEVMODE));
  GlobalFree(pd.hDevMode);
  GlobalFree(pd.hDevNames);

  // Through GetProcAddress, as the traits library calls it; cancelled.
  HINSTANCE lib = LoadLibrary("COMMDLG.DLL");
  // LoadLibrary reports failure with values up to 32 and not just with null.
  ASSERT_GT(reinterpret_cast<uintptr_t>(lib), 32u);
  auto print = reinterpret_cast<BOOL (*)(PRINTDLG*)>(reinterpret_cast<void*>(GetProcAddress(lib, "PrintDlg")));
  ASSERT_NE(print, nullptr);
  PRINTDLG c{};
  c.lStructSize = sizeof c;
  answer_dialog("Print", IDCANCEL);
  EXPECT_FALSE(print(&c));
  EXPECT_EQ(c.hDevMode, nullptr);
  FreeLibrary(lib);
}

TEST_F(CommDlgTest, ColorAndFontDialogsFillTheirRecords) {
  COLORREF custom[16] = {};
  CHOOSECOLOR cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = owner_;
  cc.lpCustColors = custom;
  cc.rgbResult = RGB(1, 2, 3);
  cc.Flags = CC_RGBINIT;
  on_dialog("Color", [&](HWND dlg) {
    // CC_RGBINIT fills the fields from RGB(1, 2, 3), so green shows 2. Changing only red to 200
    // then gives RGB(200, 2, 3).
    EXPECT_EQ(text_of(dlg, edt2), "2");
    type_into(dlg, edt1, "200");
    ui_click_control(dlg, psh1);  // add to the custom colours
    ui_click_control(dlg, IDOK);
  });
  ASSERT_TRUE(ChooseColor(&cc)) << CommDlgExtendedError();
  EXPECT_EQ(cc.rgbResult, RGB(200, 2, 3));
  EXPECT_EQ(custom[0], RGB(200, 2, 3));

  LOGFONT lf{};
  CHOOSEFONT cf{};
  cf.lStructSize = sizeof cf;
  cf.hwndOwner = owner_;
  cf.lpLogFont = &lf;
  cf.Flags = CF_SCREENFONTS | CF_EFFECTS | CF_LIMITSIZE;
  cf.nSizeMin = 6;
  cf.nSizeMax = 24;
  answer_message_box("Size must be between", IDOK);
  on_dialog("Font", [&](HWND dlg) {
    SetDlgItemText(dlg, cmb1, "Courier New");
    SetDlgItemText(dlg, cmb2, "Bold Italic");
    // Outside the limits of 6 to 24 set above, so OK brings the message box and the dialog stays
    // open for the next size.
    SetDlgItemText(dlg, cmb3, "30");
    ui_click_control(dlg, IDOK);  // refused: above the limit
    SetDlgItemText(dlg, cmb3, "12");
    CheckDlgButton(dlg, chx2, 1);
    ui_click_control(dlg, IDOK);
  });
  ASSERT_TRUE(ChooseFont(&cf)) << CommDlgExtendedError();
  EXPECT_STREQ(lf.lfFaceName, "Courier New");
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_TRUE(lf.lfItalic);
  EXPECT_TRUE(lf.lfUnderline);
  // A negative height asks for the character height without internal leading, the usual form for a
  // size given in points.
  EXPECT_LT(lf.lfHeight, 0);
  // In tenths of a point: 12 points are 120.
  EXPECT_EQ(cf.iPointSize, 120);
  EXPECT_EQ(message_boxes().size(), 1u);
  // Below nSizeMin, which is still 6, so the record itself is refused.
  cf.nSizeMax = 2;
  EXPECT_FALSE(ChooseFont(&cf));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CFERR_MAXLESSTHANMIN));
}

}  // namespace
