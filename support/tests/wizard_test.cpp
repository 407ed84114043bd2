// The wizard driven page by page through dialog handlers: the high-level start with the
// owner's menu item, the information pages with their checks, Back and Next and Cancel, the
// files page with Add Files, saving with the finish page, the diagnostic page with the log
// window's cycle, and the error box shown once. Each page is saved as a PNG to be looked at.
#include "supp_internal.h"
#include "supp_test_fixture.h"

#include <platform/gdi_testing.h>
#include <platform/hooks_internal.h>
#include <platform/test_support.h>
#include <platform/ui_testing.h>
#include <qvcommon.h>

#include <cstring>
#include <functional>

using suppt::owner_codes;
using suppt::SupportTest;
namespace ut = platform::testing;

namespace {

// Runs the wizard with callbacks in place of a person. A test writes support.sup with sup, queues
// handlers by dialog template, then makes a call such as QVSUPPHLBEGIN; the handlers act inside
// that call, and what they noted is checked after it returns. With EnableSession=1 the call can
// return while the session still waits, and posted messages must then be dispatched before it
// finishes. The helpers read, fill and click controls, and shot also adds to the shared captions
// list.
std::string text_of(HWND d, int id) {
  char buf[512] = "";
  GetDlgItemText(d, id, buf, sizeof buf);
  return buf;
}
void set_text(HWND d, int id, const std::string& text) { SetDlgItemText(d, id, text.c_str()); }
// Packs the message the 16-bit way: the id alone in wParam, the control's handle in the low word
// of lParam and the notification code in the high word.
void command(HWND d, int id, WORD code) {
  SendMessage(d, WM_COMMAND, static_cast<WPARAM>(id), MAKELPARAM(reinterpret_cast<uintptr_t>(GetDlgItem(d, id)), code));
}
// Sends only the notification and does not change the control's own state, so a test sets a check
// box first, as with Always On Top.
void click(HWND d, int id) { command(d, id, BN_CLICKED); }

// The captions and help contexts of the pages as they were shown.
std::vector<std::string>& captions() {
  static std::vector<std::string> all;
  return all;
}

// Must run while the page is open, since the help context is read at that moment. The guide page,
// for example, is noted as "Mail - Guide 2".
void shot(HWND d, const std::string& name) {
  char caption[128] = "";
  GetWindowText(d, caption, sizeof caption);
  captions().push_back(std::string(caption) + " " + std::to_string(qvsupp::HelpContext()));
  // Carries out pending painting, so that the picture shows the current text.
  UpdateWindow(d);
  std::filesystem::create_directories(QVSUPP_SHOT_DIR);
  ut::save_window_png(d, std::string(QVSUPP_SHOT_DIR) + "/" + name + ".png");
}

// Handlers, shown dialogs and captions are kept outside the test object, so SetUp empties them; a
// handler left over from one test could otherwise answer a dialog of the next.
class WizardTest : public SupportTest {
 protected:
  void SetUp() override {
    SupportTest::SetUp();
    ut::clear_dialog_handlers();
    ut::clear_shown_dialogs();
    captions().clear();
    write("c/QVSUITE/guide.txt", "Welcome to the Support Wizard.\r\nIt collects a report.");
    write("c/data/mail.log", "log");
  }
  void TearDown() override {
    ut::clear_dialog_handlers();
    // The hook may hold references to locals of the finished test, so it must not outlive it.
    qvcommon::testing::set_directory_hook(nullptr);
    SupportTest::TearDown();
  }
  // With 0 the run goes from the problem page to the files page. With 1 a diagnostic page comes
  // between them: #140, or #141 when the caller passes QVSUPP_FLAG_NOTIFY. The second problem type
  // has an empty example on purpose.
  void sup(int enable_session) {
    write_sup("[Global]\r\nManualSendEmail=help@support.example\r\n"
              "[Mail]\r\nIncludeProblemTypes=mailtypes\r\nExplainFile=guide.txt\r\nEnableSession=" +
              std::to_string(enable_session) +
              "\r\n[mailtypes]\r\ntype1=Sending,\"cannot send\"\r\ntype2=Reading,\r\n");
  }
  // The information pages answered with a name, an address and a description.
  void answer_information_pages() {
    ut::on_dialog_template("#130", [](HWND d) {
      shot(d, "page130_guide");
      ut::ui_click_control(d, IDOK);
    });
    ut::on_dialog_template("#129", [](HWND d) {
      shot(d, "page129_user");
      set_text(d, kName, "Ann Smith");
      set_text(d, kEmail, "ann@example.test");
      ut::ui_click_control(d, IDOK);
    });
    ut::on_dialog_template("#138", [](HWND d) {
      shot(d, "page138_additional");
      // The two lines test how a line break is stored: QVSUPP.CFG must hold "1 Main
      // St||Springfield".
      set_text(d, qvsupp::kIdAddress, "1 Main St\r\nSpringfield");
      ut::ui_click_control(d, IDOK);
    });
    ut::on_dialog_template("#131", [](HWND d) {
      // Filled in before the picture is taken, unlike on the pages above, so the picture shows the
      // description.
      set_text(d, qvsupp::kIdDescription, "It crashes.");
      shot(d, "page131_problem");
      ut::ui_click_control(d, IDOK);
    });
  }
  static constexpr int kName = qvsupp::kIdName;
  static constexpr int kEmail = qvsupp::kIdEmail;
  HMENU help_menu_ = nullptr;
  // The item's id, 41, must be the one passed to QVSUPPHLBEGIN, which greys that item during the
  // run. The popup's handle is kept so that a test can ask for the item's state. Once set, the
  // menu belongs to the owner window and goes with it.
  void add_menu() {
    HMENU bar = CreateMenu();
    help_menu_ = CreatePopupMenu();
    AppendMenu(help_menu_, MF_STRING, 41, "Support Wizard");
    AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help_menu_), "Help");
    SetMenu(owner_, bar);
  }
};

// Since EnableSession is 0, the whole run takes place inside QVSUPPHLBEGIN. The handle that comes
// back is not null, but the session behind it has already ended.
TEST_F(WizardTest, HighLevelRunSavesTheReportAndShowsTheSavedFinishPage) {
  sup(0);
  add_menu();
  std::filesystem::create_directories(root_.host("c/save"));
  answer_information_pages();
  bool grey_while_running = false;
  std::vector<std::string> listed;
  ut::on_dialog_template("#132", [&](HWND d) {
    shot(d, "page132_files");
    grey_while_running = GetMenuState(help_menu_, 41, MF_BYCOMMAND) & MF_GRAYED;
    HWND list = GetDlgItem(d, qvsupp::kIdFileList);
    for (LRESULT i = 0; i < SendMessage(list, LB_GETCOUNT, 0, 0); ++i) {
      char buf[300];
      // LB_GETTEXT copies without knowing the buffer's size, so buf must be longer than the
      // longest path listed.
      SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
      listed.push_back(buf);
    }
    ut::ui_click_control(d, IDOK);
  });
  std::string browsed_from;
  // Stands in for the directory chooser: it notes where browsing would start and answers C:\SAVE.
  qvcommon::testing::set_directory_hook([&](const qvcommon::testing::DirectoryRequest& r) {
    browsed_from = r.start_dir;
    EXPECT_EQ(r.mode, 2);
    return std::optional<std::string>("C:\\SAVE");
  });
  ut::on_dialog_template("#134", [](HWND d) {
    shot(d, "page134_send");
    // Choosing to save relabels the OK button and disables Advanced, which the next two checks
    // look at.
    click(d, qvsupp::kIdSaveMode);
    EXPECT_EQ(text_of(d, IDOK), "&Save");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, qvsupp::kIdAdvanced)));
    click(d, qvsupp::kIdBrowse);
    ut::ui_click_control(d, IDOK);
  });
  std::string file_shown, address_shown;
  ut::on_dialog_template("#145", [&](HWND d) {
    shot(d, "page145_finish_saved");
    file_shown = text_of(d, qvsupp::kIdFinishFile);
    address_shown = text_of(d, qvsupp::kIdFinishAddress);
    ut::ui_click_control(d, IDOK);
  });
  // Starting from 99 shows that the 0 checked later was really written by the call.
  DWORD code = 99;
  HWND s = QVSUPPHLBEGIN(nullptr, owner_, "Mail", "C:\\DATA\\MAIL.LOG", 41, QVSUPP_FLAG_HIGHLEVEL, &code);
  EXPECT_NE(s, nullptr);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(qvsupp::FindSession(s), nullptr) << "the run finished the session";
  EXPECT_TRUE(grey_while_running);
  // Both bits must be clear, so the item can be chosen again after the run.
  EXPECT_FALSE(GetMenuState(help_menu_, 41, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED));
  EXPECT_EQ(browsed_from, "C:\\QVUSER\\");
  EXPECT_EQ(listed, (std::vector<std::string>{"C:\\DATA\\MAIL.LOG", "C:\\QVUSER\\supp_0.tmp\\problem.dat"}));
  EXPECT_EQ(file_shown, "C:\\SAVE\\QVTS_0.ZIP");
  EXPECT_EQ(address_shown, "help@support.example");
  EXPECT_TRUE(exists("c/save/QVTS_0.ZIP"));
  int status = -1;
  // The -Z1 option prints just the entry names, one to a line. The archive is thus read by a
  // separate program, which must be installed where the tests run.
  std::string listing = ut::run_command("unzip -Z1 '" + root_.host("c/save/QVTS_0.ZIP") + "'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(listing.find("problem.dat"), std::string::npos) << listing;
  EXPECT_NE(listing.find("MAIL.LOG"), std::string::npos) << listing;
  EXPECT_TRUE(ut::message_boxes().empty());
  EXPECT_EQ(qvsupp::ReadProfile("C:\\QVUSER\\QVSUPP.CFG", "History", "Address"), "1 Main St||Springfield");
  // The section is written "history" here and "History" above, so this also checks that case does
  // not matter.
  EXPECT_EQ(qvsupp::ReadProfile("C:\\QVUSER\\QVSUPP.CFG", "history", "IntlSupport"), "0");
  // Captions, help contexts through the open pages, order.
  std::vector<std::string> seen;
  for (const auto& d : ut::shown_dialogs()) seen.push_back(d.template_name);
  EXPECT_EQ(seen, (std::vector<std::string>{"#130", "#129", "#138", "#131", "#132", "#134", "#145"}));
  // The number is the help context, which does not follow the page order: the additional page has
  // 5 and the problem page after it 4.
  EXPECT_EQ(captions(), (std::vector<std::string>{
                            "Mail - Guide 2", "Mail - User Information 3", "Mail - Additional User Information 5",
                            "Mail - Problem Report 4", "Mail - Files To Send 19", "Mail - How to send the data ? 7",
                            "Mail - Finish 20"}));
}

TEST_F(WizardTest, UserAndProblemPagesCheckTheirFieldsAndKeepValuesOverBack) {
  sup(0);
  std::vector<std::string> order;
  // Handlers for one template are used in the order they were added, one per showing. The second
  // #130 and #129 handlers therefore answer the pages reached through Back.
  ut::on_dialog_template("#130", [&](HWND d) {
    order.push_back("guide");
    EXPECT_EQ(text_of(d, qvsupp::kIdGuideText), "Welcome to the Support Wizard.\r\nIt collects a report.");
    EXPECT_EQ(text_of(d, qvsupp::kIdSerial), "Not registered");
    // The guide is the first page, so its Back button must be disabled.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, qvsupp::kIdGuideBack)));
    ut::ui_click_control(d, IDOK);
  });
  ut::on_dialog_template("#129", [&](HWND d) {
    order.push_back("user");
    // Blanks alone count as empty. Each refused OK leaves the page open, so this one handler can
    // try three sets of values.
    set_text(d, kName, "   ");
    set_text(d, kEmail, " ");
    ut::ui_click_control(d, IDOK);  // blank name
    set_text(d, kName, "Ann");
    ut::ui_click_control(d, IDOK);  // blank address
    // After the refusal the focus must be in the field that needs filling.
    EXPECT_EQ(GetFocus(), GetDlgItem(d, kEmail));
    set_text(d, kEmail, "ann@example.test");
    ut::ui_click_control(d, qvsupp::kIdUserBack);
  });
  ut::on_dialog_template("#130", [&](HWND d) {
    order.push_back("guide");
    ut::ui_click_control(d, IDOK);
  });
  ut::on_dialog_template("#129", [&](HWND d) {
    order.push_back("user " + text_of(d, kName) + " " + text_of(d, kEmail));
    ut::ui_click_control(d, IDOK);
  });
  ut::on_dialog_template("#138", [&](HWND d) {
    order.push_back("additional");
    ut::ui_click_control(d, IDOK);
  });
  ut::on_dialog_template("#131", [&](HWND d) {
    order.push_back("problem " + text_of(d, qvsupp::kIdExample));
    // CB_SETCURSEL sends no notification of its own, so the change is announced by hand on the
    // next line.
    SendDlgItemMessage(d, qvsupp::kIdProblemType, CB_SETCURSEL, 1, 0);
    command(d, qvsupp::kIdProblemType, CBN_SELCHANGE);
    order.push_back("example " + text_of(d, qvsupp::kIdExample));
    ut::ui_click_control(d, IDOK);  // no description
    set_text(d, qvsupp::kIdDescription, "  ");
    // Cancel answered No keeps the page with its values.
    ut::answer_message_box("Do you really want to cancel", IDNO);
    ut::ui_click_control(d, IDCANCEL);
    // The bar marks the end of the text, so that the two blanks kept in the field can be seen in
    // the expected "still   |".
    order.push_back("still " + text_of(d, qvsupp::kIdDescription) + "|");
    ut::answer_message_box("Do you really want to cancel", IDYES);
    ut::ui_click_control(d, IDCANCEL);
  });
  DWORD code = 99;
  HWND s = QVSUPPHLBEGIN(nullptr, owner_, "Mail", nullptr, 0, 0, &code);
  EXPECT_EQ(s, nullptr);
  // Code 5 with a null handle is how a cancelled run comes back to the caller.
  EXPECT_EQ(code, 5u);
  EXPECT_EQ(order, (std::vector<std::string>{"guide", "user", "guide", "user Ann ann@example.test", "additional",
                                             "problem cannot send", "example None", "still   |"}));
  std::vector<std::string> texts;
  for (const auto& b : ut::message_boxes()) texts.push_back(b.caption + ": " + b.text);
  // The comparison is exact, doubled blanks included. The user page's boxes carry the caption
  // "Submit Wizard", while those of the problem page and the cancel question carry the
  // application's name.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Submit Wizard: Please fill the Name  field .", "Submit Wizard: Please fill the Email  field .",
                       "Mail: You must enter Problem/Request description.",
                       "Mail: Do you really want to cancel the submission process?",
                       "Mail: Do you really want to cancel the submission process?"}))
      << "cancelling shows no error box";
  EXPECT_TRUE(work_dirs().empty());
}

TEST_F(WizardTest, AddFilesSelectsAListedFileWithoutASecondEntry) {
  sup(0);
  write("c/data/extra.cfg", "x");
  answer_information_pages();
  std::vector<std::string> after;
  ut::on_dialog_template("#132", [&](HWND d) {
    HWND list = GetDlgItem(d, qvsupp::kIdFileList);
    // Index -1 means the whole list. With nothing selected, a star in the result can come only
    // from Add Files.
    SendMessage(list, LB_SETSEL, FALSE, -1);
    // One listed file by its full name, then two files of a folder chosen together.
    ut::on_dialog("Add File", [](HWND open) {
      SetDlgItemText(open, 0x0480, "C:\\DATA\\MAIL.LOG");  // the file name field
      ut::ui_click_control(open, IDOK);
    });
    // The open dialog runs inside this click, so its handler has to be queued beforehand.
    click(d, qvsupp::kIdAddFiles);
    // The first OK only moves to the folder and leaves the dialog open. The second takes two
    // names, separated by a blank, from that folder.
    ut::on_dialog("Add File", [](HWND open) {
      SetDlgItemText(open, 0x0480, "C:\\DATA");
      ut::ui_click_control(open, IDOK);
      SetDlgItemText(open, 0x0480, "mail.log extra.cfg");
      ut::ui_click_control(open, IDOK);
    });
    click(d, qvsupp::kIdAddFiles);
    for (LRESULT i = 0; i < SendMessage(list, LB_GETCOUNT, 0, 0); ++i) {
      char buf[300];
      SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
      // LB_GETSEL gives a positive value for a selected entry; zero and the error value -1 both
      // count as not selected.
      std::string entry = std::string(buf) + (SendMessage(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0 ? " *" : "");
      // Upper case makes the comparison independent of how a name was spelled. The cast is needed
      // because toupper must not be given a negative char.
      for (char& c : entry) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      after.push_back(entry);
    }
    ut::answer_message_box("Do you really want to cancel", IDYES);
    ut::ui_click_control(d, IDCANCEL);
  });
  DWORD code = 0;
  QVSUPPHLBEGIN(nullptr, owner_, "Mail", "C:\\DATA\\MAIL.LOG", 0, 0, &code);
  EXPECT_EQ(code, 5u);
  // MAIL.LOG was chosen twice and still has one entry, now selected. The problem file stays
  // unselected, and EXTRA.CFG is added at the end.
  EXPECT_EQ(after, (std::vector<std::string>{"C:\\DATA\\MAIL.LOG *", "C:\\QVUSER\\SUPP_0.TMP\\PROBLEM.DAT",
                                             "C:\\DATA\\EXTRA.CFG *"}));
}

// The log window's owner: replies for codes 2 and 4 as the test sets them.
LRESULT g_log_reply = 0;
LRESULT g_open_reply = 0;
// Replaces owner_proc where a test has to choose the replies to the log messages. Other support
// messages are recorded and answered 0.
LRESULT CALLBACK logging_owner(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == RegisterWindowMessage(QVSUPP_MESSAGE_NAME)) {
    owner_codes().push_back({wp, lp});
    if (wp == QVSUPP_CODE_LOGSTART) {
      char path[300] = "";
      QVSUPPSTRFROMPTR(static_cast<DWORD>(lp), path, sizeof path);
      // The number that stands for the path is of no use to a later check, so the path's length is
      // kept in its place.
      owner_codes().back().second = static_cast<LPARAM>(std::string(path).size());
      return g_log_reply;
    }
    return wp == QVSUPP_CODE_LOGOPEN ? g_open_reply : 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

TEST_F(WizardTest, DiagnosticRunOpensTheLogWindowWhoseButtonCycles) {
  sup(1);
  // The usual procedure is put back as the last step of the test.
  SetWindowLongPtr(owner_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&logging_owner));
  answer_information_pages();
  ut::on_dialog_template("#141", [](HWND d) {
    EXPECT_TRUE(IsDlgButtonChecked(d, qvsupp::kIdSkip));
    shot(d, "page141_snap_log");
    // Clears the buttons from kIdSkip to kIdRun and checks Run, so the wizard opens the log
    // window.
    CheckRadioButton(d, qvsupp::kIdSkip, qvsupp::kIdRun, qvsupp::kIdRun);
    ut::ui_click_control(d, IDOK);
  });
  DWORD code = 99;
  // The call returns while the log window is open, so here the session must still be found.
  HWND s = QVSUPPHLBEGIN(nullptr, owner_, "Mail", nullptr, 0, QVSUPP_FLAG_HIGHLEVEL | QVSUPP_FLAG_NOTIFY, &code);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(code, 0u);
  qvsupp::Session* session = qvsupp::FindSession(s);
  ASSERT_NE(session, nullptr);
  HWND log = session->diagnostic;
  ASSERT_NE(log, nullptr);
  char caption[80];
  GetWindowText(log, caption, sizeof caption);
  EXPECT_STREQ(caption, "Mail - Log");
  EXPECT_TRUE(GetWindowLong(log, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(IsDlgButtonChecked(log, qvsupp::kIdAlwaysOnTop));
  // LastDir names the work directory while the window is open and is emptied by Continue. The
  // resume tests below start from such an entry.
  EXPECT_EQ(qvsupp::ReadProfile("C:\\QVUSER\\QVSUPP.CFG", "History", "LastDir"), "C:\\QVUSER\\supp_0.tmp\\");
  shot(log, "window135_log");
  HWND button = GetDlgItem(log, qvsupp::kIdLogButton);
  auto label = [&] {
    char t[40];
    GetWindowText(button, t, sizeof t);
    return std::string(t);
  };
  EXPECT_EQ(label(), "Start &Log");
  std::vector<std::string> labels;
  // With reply 14 the start is refused but the button stays usable and keeps its label, so the
  // next click can try again.
  g_log_reply = 14;  // nothing changes
  click(log, qvsupp::kIdLogButton);
  labels.push_back(label());
  g_log_reply = 0;
  for (int i = 0; i < 3; ++i) {
    click(log, qvsupp::kIdLogButton);
    labels.push_back(label());
  }
  EXPECT_EQ(QVSUPPLOGCLOSED(s, 0), 0u);
  labels.push_back(label());
  // The refused start leaves "Start &Log". The accepted one gives "Pause Log", and two more clicks
  // give "Resume Log" and "Pause Log". QVSUPPLOGCLOSED then gives "Restart Log".
  EXPECT_EQ(labels, (std::vector<std::string>{"Start &Log", "Pause Log", "Resume Log", "Pause Log", "Restart Log"}));
  std::vector<WPARAM> codes;
  for (auto& c : owner_codes()) codes.push_back(c.first);
  // From the fifth on: 2 when the window opens, with its handle; 4 twice, for the refused and the
  // accepted start; 5 for the pause and 6 for the resume.
  EXPECT_EQ(codes, (std::vector<WPARAM>{8, 9, 7, 1, 2, 4, 4, 5, 6}));
  EXPECT_EQ(owner_codes()[4].second, reinterpret_cast<LPARAM>(log));
  EXPECT_EQ(owner_codes()[5].second, static_cast<LPARAM>(std::strlen("C:\\QVUSER\\supp_0.tmp\\support.log")));
  // Always On Top off.
  CheckDlgButton(log, qvsupp::kIdAlwaysOnTop, 0);
  click(log, qvsupp::kIdAlwaysOnTop);
  EXPECT_FALSE(GetWindowLong(log, GWL_EXSTYLE) & WS_EX_TOPMOST);
  // Continue: the owner's log file joins the report, the session finishes from the posted code.
  write("c/QVUSER/supp_0.tmp/support.log", "logged");
  bool log_listed = false;
  ut::on_dialog_template("#132", [&](HWND d) {
    // A start of -1 searches the whole list, and a miss gives -1, so any index from 0 up means the
    // file is listed.
    log_listed = SendDlgItemMessage(d, qvsupp::kIdFileList, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                    reinterpret_cast<LPARAM>("C:\\QVUSER\\supp_0.tmp\\support.log")) >= 0;
    ut::answer_message_box("Do you really want to cancel", IDYES);
    ut::ui_click_control(d, IDCANCEL);
  });
  // Closes the window and empties LastDir at once, but only posts the finish. The files page
  // appears when the loop below dispatches that message.
  click(log, IDOK);
  EXPECT_FALSE(IsWindow(log));
  EXPECT_EQ(qvsupp::ReadProfile("C:\\QVUSER\\QVSUPP.CFG", "History", "LastDir"), "");
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  EXPECT_TRUE(log_listed);
  EXPECT_EQ(qvsupp::FindSession(s), nullptr) << "finished and ended by code 3";
  EXPECT_FALSE(IsWindow(s));
  EXPECT_TRUE(work_dirs().empty());
  // The window lives on until TearDown, so it gets its usual procedure back.
  SetWindowLongPtr(owner_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&suppt::owner_proc));
}

TEST_F(WizardTest, SkipFinishesFromThePostedCodeAndAFailureIsReportedOnce) {
  sup(1);
  // Queues the first answer for #131; the one added below serves the second showing, after Back.
  answer_information_pages();
  // Back on the diagnostic page returns to the problem page, which keeps its description.
  ut::on_dialog_template("#140", [](HWND d) { ut::ui_click_control(d, qvsupp::kIdDiagBack); });
  std::string kept;
  ut::on_dialog_template("#131", [&](HWND d) {
    kept = text_of(d, qvsupp::kIdDescription);
    ut::ui_click_control(d, IDOK);
  });
  ut::on_dialog_template("#140", [](HWND d) {
    shot(d, "page140_snap");
    ut::ui_click_control(d, IDOK);  // Skip
  });
  ut::on_dialog_template("#132", [](HWND d) { ut::ui_click_control(d, IDOK); });
  // One handler makes both attempts, because the refused empty directory leaves the page open.
  // C:\NOWHERE does not exist, so the second attempt fails to save.
  ut::on_dialog_template("#134", [](HWND d) {
    click(d, qvsupp::kIdSaveMode);
    set_text(d, qvsupp::kIdDirectory, "");
    ut::ui_click_control(d, IDOK);  // an empty directory is refused
    set_text(d, qvsupp::kIdDirectory, "C:\\NOWHERE");
    ut::ui_click_control(d, IDOK);
  });
  // Queued now, though the box comes up only when the loop below runs the posted finish.
  ut::answer_message_box("failed to save", IDCANCEL);
  DWORD code = 99;
  HWND s = QVSUPPHLBEGIN(nullptr, owner_, "Mail", nullptr, 0, 0, &code);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(code, 0u);
  EXPECT_NE(qvsupp::FindSession(s), nullptr) << "waits for the posted code";
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  EXPECT_EQ(qvsupp::FindSession(s), nullptr);
  std::vector<std::string> texts;
  for (const auto& b : ut::message_boxes()) texts.push_back(b.text);
  // One box for the empty directory and one for the failed save. Cancelling that second box must
  // not bring up the error number box as a third.
  EXPECT_EQ(texts, (std::vector<std::string>{"Please fill the Directory  field .", "Submit Wizard failed to save the data."}))
      << "a cancelled retry is no error";
  EXPECT_EQ(kept, "It crashes.");
  std::vector<std::string> order;
  for (const auto& d : ut::shown_dialogs()) order.push_back(d.template_name);
  // Back accounts for the second #131 and #140. The list ends at #134 because nothing was saved,
  // so no finish page follows.
  EXPECT_EQ(order, (std::vector<std::string>{"#130", "#129", "#138", "#131", "#140", "#131", "#140", "#132", "#134"}));
}

TEST_F(WizardTest, ErrorsOfTheRunShowOneBox) {
  sup(0);
  answer_information_pages();
  // By now the list has been filled, so the failure comes later, when the archive is to be
  // written.
  ut::on_dialog_template("#132", [&](HWND d) {
    // The work directory is gone: the archive cannot be written.
    std::filesystem::remove_all(root_.host("c/QVUSER/supp_0.tmp"));
    ut::ui_click_control(d, IDOK);
  });
  DWORD code = 0;
  EXPECT_EQ(QVSUPPHLBEGIN(nullptr, owner_, "Mail", nullptr, 0, 0, &code), nullptr);
  EXPECT_NE(code, 0u);
  std::vector<std::string> texts;
  for (const auto& b : ut::message_boxes()) texts.push_back(b.text);
  ASSERT_EQ(texts.size(), 1u);
  // The expected text is built from the returned code, so the test relies on the two agreeing and
  // not on a particular number.
  EXPECT_EQ(texts[0], "Support Wizard error number " + std::to_string(code) + " aborting.");
}

TEST_F(WizardTest, SimpleWizardAndResumeGoStraightToFinish) {
  sup(0);
  // This directory and the LastDir entry below together look like a session that was interrupted.
  // The question about it is answered Yes.
  write("c/QVUSER/supp_3.tmp/problem.dat", "old");
  write("c/QVUSER/QVSUPP.CFG", "[History]\r\nLastDir=C:\\QVUSER\\supp_3.tmp\\\r\n");
  ut::answer_message_box("previous uncomplited session", IDYES);
  std::vector<std::string> listed;
  ut::on_dialog_template("#132", [&](HWND d) {
    char buf[300] = "";
    SendDlgItemMessage(d, qvsupp::kIdFileList, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(buf));
    listed.push_back(buf);
    ut::answer_message_box("Do you really want to cancel", IDYES);
    ut::ui_click_control(d, IDCANCEL);
  });
  EXPECT_EQ(QVSUPPHLSIMPLE(nullptr, owner_, "Mail", nullptr), 5u);
  // The entry lies in supp_3.tmp, so the old directory was taken up again and no new one was used.
  EXPECT_EQ(listed, std::vector<std::string>{"C:\\QVUSER\\supp_3.tmp\\problem.dat"});
  for (const auto& d : ut::shown_dialogs()) EXPECT_NE(d.template_name, "#130") << "no information pages";
  // Cancelling removes the resumed directory too.
  EXPECT_TRUE(work_dirs().empty());
}

TEST_F(WizardTest, ResumedHighLevelStartFinishesAndGives11) {
  sup(0);
  std::filesystem::create_directories(root_.host("c/save"));
  write("c/QVUSER/supp_3.tmp/problem.dat", "old");
  write("c/QVUSER/QVSUPP.CFG", "[History]\r\nLastDir=C:\\QVUSER\\supp_3.tmp\\\r\n");
  ut::answer_message_box("previous uncomplited session", IDYES);
  ut::on_dialog_template("#132", [](HWND d) { ut::ui_click_control(d, IDOK); });
  ut::on_dialog_template("#134", [](HWND d) {
    click(d, qvsupp::kIdSaveMode);
    set_text(d, qvsupp::kIdDirectory, "C:\\SAVE");
    ut::ui_click_control(d, IDOK);
  });
  // The finish page must be answered here, as the resumed run goes all the way through saving.
  ut::on_dialog_template("#145", [](HWND d) { ut::ui_click_control(d, IDOK); });
  DWORD code = 0;
  // A null handle is not a failure here: code 11 tells the caller that an earlier session was
  // resumed and finished, and the archive exists.
  EXPECT_EQ(QVSUPPHLBEGIN(nullptr, owner_, "Mail", nullptr, 0, 0, &code), nullptr);
  EXPECT_EQ(code, 11u);
  EXPECT_TRUE(exists("c/save/QVTS_0.ZIP"));
  EXPECT_TRUE(work_dirs().empty());
}

TEST_F(WizardTest, SessionWindowAnswersOnlyCode3) {
  sup(0);
  DWORD code = 0;
  // Registering alone shows no pages; the files page comes up only through the finish code sent
  // below.
  HWND s = QVSUPPREGISTER(nullptr, owner_, "Mail", nullptr, 0, &code);
  ASSERT_NE(s, nullptr);
  UINT message = RegisterWindowMessage(QVSUPP_MESSAGE_NAME);
  // A code other than the finish one is answered 6 and leaves the session alive for the next step.
  EXPECT_EQ(SendMessage(s, message, 4, 0), 6);
  ut::on_dialog_template("#132", [](HWND d) {
    ut::answer_message_box("Do you really want to cancel", IDYES);
    ut::ui_click_control(d, IDCANCEL);
  });
  // SendMessage waits for the whole finish, so its result is that run's code, 5 for cancelled.
  EXPECT_EQ(SendMessage(s, message, QVSUPP_CODE_FINISH, 0), 5) << "Finish ran and was cancelled";
  EXPECT_FALSE(IsWindow(s)) << "released after the handler returned";
  EXPECT_TRUE(work_dirs().empty());
}

TEST_F(WizardTest, LogWindowRepliesAndTheQuestionBeforeLeavingARunningLog) {
  sup(0);
  SetWindowLongPtr(owner_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&logging_owner));
  DWORD code = 0;
  HWND w = QVSUPPREGISTER(nullptr, owner_, "Mail", nullptr, QVSUPP_FLAG_NOTIFY, &code);
  ASSERT_NE(w, nullptr);
  qvsupp::Session* s = qvsupp::FindSession(w);
  // Reply 12 to the opening message disables the button from the start. Reply 12 to the start
  // disables it after the click. Zeros leave it enabled, as in the third case.
  struct Case {
    LRESULT open_reply, start_reply;
    bool enabled_after_open, enabled_after_click;
  } cases[] = {{12, 0, false, false}, {0, 12, true, false}, {0, 0, true, true}};
  for (const Case& c : cases) {
    g_open_reply = c.open_reply;
    g_log_reply = c.start_reply;
    HWND log = qvsupp::OpenDiagnosticWindow(s);
    ASSERT_NE(log, nullptr);
    HWND button = GetDlgItem(log, qvsupp::kIdLogButton);
    EXPECT_EQ(IsWindowEnabled(button) != 0, c.enabled_after_open);
    // The notification goes straight to the window, so it arrives even when the button is
    // disabled, as in the first case.
    click(log, qvsupp::kIdLogButton);
    EXPECT_EQ(IsWindowEnabled(button) != 0, c.enabled_after_click);
    // Destroying the window directly asks no question, though in the third case the log is
    // running; the question belongs to the OK button below.
    DestroyWindow(log);
  }
  // Leaving a running log asks first; No keeps the window.
  g_open_reply = g_log_reply = 0;
  HWND log = qvsupp::OpenDiagnosticWindow(s);
  // Starts the log, since the question is asked only while one is running.
  click(log, qvsupp::kIdLogButton);
  ut::answer_message_box("middle of a diagnostic session", IDNO);
  click(log, IDOK);
  EXPECT_TRUE(IsWindow(log));
  // The earlier No was for one box, so the second click gets its own answer.
  ut::answer_message_box("middle of a diagnostic session", IDYES);
  click(log, IDOK);
  EXPECT_FALSE(IsWindow(log));
  std::vector<std::string> texts;
  for (const auto& b : ut::message_boxes()) texts.push_back(b.caption + ": " + b.text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Mail: You are in a middle of a diagnostic session.\nDo you really want to quit?",
                       "Mail: You are in a middle of a diagnostic session.\nDo you really want to quit?"}));
  // Takes only messages for the owner and its child windows, unlike the loops above that wait for
  // the posted finish.
  MSG m;
  while (PeekMessage(&m, owner_, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  QVSUPPUNREGISTER(w);
  // These replies are globals, so they are set back for tests that run later.
  g_open_reply = g_log_reply = 0;
  SetWindowLongPtr(owner_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&suppt::owner_proc));
}

TEST_F(WizardTest, AdvancedDialogAndTheOtherPagesLookRight) {
  sup(0);
  qvsupp::UserData u;
  DWORD code = 0;
  HWND w = QVSUPPREGISTER(nullptr, owner_, "Mail", nullptr, 0, &code);
  ASSERT_NE(w, nullptr);
  qvsupp::Session* s = qvsupp::FindSession(w);
  // RunSendPage is called directly, without the pages that come before it, so the directory is
  // filled in by hand.
  s->send.directory = "C:\\QVUSER\\";
  ut::on_dialog_template("#149", [](HWND d) {
    // The blanks around the address must be gone from the stored value.
    set_text(d, qvsupp::kIdAltEmail, "  other@example.test ");
    set_text(d, qvsupp::kIdAltFtp, "ftp.example:2121/in");
    shot(d, "dialog149_advanced");
    ut::ui_click_control(d, IDOK);
  });
  // Clicking Advanced opens #149 inside this handler, which is why the answer for #149 is already
  // queued.
  ut::on_dialog_template("#134", [](HWND d) {
    click(d, qvsupp::kIdAdvanced);
    ut::ui_click_control(d, qvsupp::kIdSendBack);
  });
  // The result is the id of the button that closed the page. The values from the Advanced dialog
  // are kept although the page was left by Back.
  EXPECT_EQ(qvsupp::RunSendPage(s), qvsupp::kIdSendBack);
  EXPECT_EQ(s->send.alt_email, "other@example.test");
  EXPECT_EQ(s->send.alt_ftp, "ftp.example:2121/in");
  s->report_file = "ann005_07_09.zip";
  // States 1, 2 and 4 lead to templates 146, 147 and 148, and the pictures are named after them.
  // Setting the state directly shows the finish pages without sending anything.
  for (WORD state : {1, 2, 4}) {
    s->send_state = state;
    std::string name = "page14" + std::to_string(state == 1 ? 6 : state == 2 ? 7 : 8) + "_finish";
    std::string shown;
    ut::on_dialog_template("#" + std::to_string(state == 1 ? 146 : state == 2 ? 147 : 148), [&](HWND d) {
      shot(d, name);
      shown = text_of(d, qvsupp::kIdFinishFile);
      ut::ui_click_control(d, IDOK);
    });
    qvsupp::ShowFinishPage(s);
    // State 1 has no file name to show. The others show it in upper case: "ann005_07_09.zip"
    // becomes "ANN005_07_09.ZIP".
    EXPECT_EQ(shown, state == 1 ? "" : "ANN005_07_09.ZIP") << state;
  }
  std::string described;
  // The dialog survives two attempts: the empty text is refused, and No to the question leaves it
  // open. Only Yes closes it and returns the text.
  ut::on_dialog_template("#136", [](HWND d) {
    shot(d, "dialog136_snap_description");
    ut::ui_click_control(d, IDOK);  // empty: refused
    set_text(d, qvsupp::kIdSnapDescription, "The button is grey.");
    ut::answer_message_box("Is the Snap Shot description complete?", IDNO);
    ut::ui_click_control(d, IDOK);
    ut::answer_message_box("Is the Snap Shot description complete?", IDYES);
    ut::ui_click_control(d, IDOK);
  });
  described = qvsupp::AskSnapDescription(s);
  EXPECT_EQ(described, "The button is grey.");
  std::vector<std::string> texts;
  for (const auto& b : ut::message_boxes()) texts.push_back(b.text);
  EXPECT_EQ(texts.front(), "You must enter Snap Shot  description.");
  // This session was registered without QVSUPP_FLAG_NOTIFY, so the window is the Snap one and has
  // no log button.
  HWND snap = qvsupp::OpenDiagnosticWindow(s);
  ASSERT_NE(snap, nullptr);
  shot(snap, "window139_snap");
  char caption[64] = "";
  GetWindowText(snap, caption, sizeof caption);
  EXPECT_STREQ(caption, "Mail - Snap");
  EXPECT_EQ(GetDlgItem(snap, qvsupp::kIdLogButton), nullptr);
  // Screen Shot from the window: the picture, then its description in problem.dat.
  ShowWindow(owner_, SW_SHOW);
  // An empty file lets the test compare the whole content after the capture.
  write("c/QVUSER/supp_0.tmp/problem.dat", "");
  ut::on_dialog_template("#136", [](HWND d) {
    set_text(d, qvsupp::kIdSnapDescription, "Grey button");
    ut::answer_message_box("Is the Snap Shot description complete?", IDYES);
    ut::ui_click_control(d, IDOK);
  });
  // This one click does it all: the window is out of the way during the capture, the picture is
  // saved, and the description dialog is answered by the handler above.
  click(snap, qvsupp::kIdScreenShot);
  EXPECT_TRUE(exists("c/QVUSER/supp_0.tmp/snap_0.bmp"));
  std::ifstream in(root_.host("c/QVUSER/supp_0.tmp/problem.dat"), std::ios::binary);
  std::string problem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(problem, "\r\n------ snap shot snap_0.bmp description ------\r\nGrey button\r\n------ end description ------\r\n");
  EXPECT_TRUE(IsWindowVisible(snap)) << "shown again after the capture";
  // Continue empties LastDir and closes the window.
  EXPECT_EQ(qvsupp::ReadProfile("C:\\QVUSER\\QVSUPP.CFG", "History", "LastDir"), "C:\\QVUSER\\supp_0.tmp\\");
  click(snap, IDOK);
  EXPECT_FALSE(IsWindow(snap));
  EXPECT_EQ(qvsupp::ReadProfile("C:\\QVUSER\\QVSUPP.CFG", "History", "LastDir"), "");
  // The session must forget the closed window, or the next opening would meet a stale handle.
  EXPECT_EQ(s->diagnostic, nullptr);
  // Opened once more so that the last check can show that unregistering closes the window.
  snap = qvsupp::OpenDiagnosticWindow(s);
  HWND box = qvsupp::ShowFtpBox(s);
  ASSERT_NE(box, nullptr);
  shot(box, "dialog150_ftp");
  DestroyWindow(box);
  QVSUPPUNREGISTER(w);
  EXPECT_FALSE(IsWindow(snap));
}

TEST_F(WizardTest, HelpOpensTheHelpFileAtThePagesContext) {
  sup(0);
  // Calls recorded by earlier tests would spoil the count of two below.
  ut::clear_winhelp_calls();
  ut::on_dialog_template("#130", [](HWND d) {
    // Help leaves the page open, so OK is still needed to go on.
    ut::ui_click_control(d, qvsupp::kIdHelp);
    ut::ui_click_control(d, IDOK);
  });
  ut::on_dialog_template("#129", [](HWND d) {
    ut::ui_click_control(d, qvsupp::kIdHelp);
    ut::answer_message_box("Do you really want to cancel", IDYES);
    ut::ui_click_control(d, IDCANCEL);
  });
  DWORD code = 0;
  QVSUPPHLBEGIN(nullptr, owner_, "Mail", nullptr, 0, 0, &code);
  EXPECT_EQ(code, 5u);
  auto calls = ut::winhelp_calls();
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& c : calls) {
    EXPECT_EQ(c.help_file, "support.hlp") << "not installed: the bare name";
    EXPECT_EQ(c.command, static_cast<UINT>(HELP_CONTEXT));
  }
  // 2 and 3 are the contexts of the guide and user pages, the same numbers the captions list shows
  // in the first test.
  EXPECT_EQ(calls[0].data, 2u);
  EXPECT_EQ(calls[1].data, 3u);
}

}  // namespace
