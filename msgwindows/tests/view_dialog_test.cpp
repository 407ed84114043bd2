// The view envelope on its own templates: collapsing and expanding with the saved choice, the
// Sender row, the display state carried to the next message, the picon lookup address, the
// priority colours and the routing line; the bitmap buttons and the collapse button under the
// mouse; the frame's menu items (processor modules, discussion); saving addresses through the
// address book and the sender's picture through the host.
#include <compobj.h>
#include <mailinfo.h>
#include <msgcontent/module_host.h>
#include <platform/test_support.h>
#include <qvpicons.h>
#include <platform/gdi_testing.h>
#include <platform/paths.h>
#include <platform/ui_testing.h>
#include <win/controls.h>
#include <win/kernel.h>

#include <signal.h>
#include <sys/resource.h>

#include "msgwindows/discussion_menu.h"
#include "msgwindows/header_ops.h"
#include "msgwindows/host_interfaces.h"
#include "msgwindows/plain_file_name.h"
#include "msgwindows/view_dialog.h"
#include "panes_fixture.h"

namespace pt = platform::testing;

namespace {

// Adds one pane and its message to what PaneTest provides. open overwrites both pointers, so a
// test that opens several windows has to call close between them.
class ViewDialogTest : public mwtest::PaneTest {
 protected:
  // The pane goes first because it still uses the frame and flags that the base fixture owns.
  void TearDown() override {
    close();
    PaneTest::TearDown();
  }
  // Group 0 is cleared before kind is set, so a window opened earlier in the same test leaves
  // nothing there, while the other flag groups keep their bits. The default 0x1 | 0x4 gives the
  // mail template and 0x1 | 0x8 the article one. Returns null when the pane cannot be created.
  CViewDialog* open(const std::string& lf_text, DWORD kind = 0x1 | 0x4, CWnd* parent = nullptr,
                    IEDITVIEWBASIC* host = nullptr) {
    flags_->CLEAREDITVIEWFLAG(0, 0xFFFFFFFF);
    flags_->SETEDITVIEWFLAG(0, kind);
    msg_ = message(lf_text);
    pane_ = new CViewDialog(parent ? parent : &frame_, msg_, host ? host : &host_, flags_);
    if (!pane_->CreatePane(parent ? parent : &frame_)) {
      // A pane that failed to get its window is deleted by hand, since DestroyWindow cannot end
      // it. One that succeeded is ended in close and must not be deleted as well.
      delete pane_;
      pane_ = nullptr;
    }
    return pane_;
  }
  // The pane is destroyed before the message it points to is freed. Both pointers are then
  // cleared, so TearDown may call this again after a test has closed its own window.
  void close() {
    if (pane_) pane_->DestroyWindow();
    pane_ = nullptr;
    if (msg_) mail_free_message(msg_);
    msg_ = nullptr;
  }
  HWND item(UINT id) { return ::GetDlgItem(pane_->m_hWnd, static_cast<int>(id)); }
  // IsWindowVisible also looks at the parents, so a control counts as visible only while the pane
  // and frame around it are shown.
  bool visible(UINT id) { return ::IsWindowVisible(item(id)) != FALSE; }
  // The two corners are mapped from the screen to the pane's client area, so positions compare the
  // same wherever the frame stands.
  RECT rect_of(UINT id) {
    RECT r{};
    ::GetWindowRect(item(id), &r);
    ::MapWindowPoints(nullptr, pane_->m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  // The folder is not made here; the tests that take pictures create it first.
  std::string shot(const char* name) { return std::string(QV_MSGWINDOWS_SHOT_DIR) + "/" + name; }

  CViewDialog* pane_ = nullptr;
  MessageRecord* msg_ = nullptr;
};

// Sender differs from From, so the Sender row has something to show, and X-Priority gives the pane
// a priority of 2.
const char kWithSender[] =
    "From: Ann <ann@a.example>\nSender: Desk <desk@a.example>\nTo: bob@b.example\nSubject: Plans\n"
    "X-Priority: 2\n\nbody\n";

TEST_F(ViewDialogTest, CollapseAndExpandKeepTheChoiceAcrossWindows) {
  // The choice is saved per user, so somebody has to be logged in for setting() to find it.
  login();
  ASSERT_NE(nullptr, open(kWithSender));
  EXPECT_EQ(IDD_VIEW_MAIL, pane_->TemplateId());
  EXPECT_TRUE(visible(IDC_ENV_SENDER));
  // Taken while expanded, as the reference for the collapsed layout and again for the expanded one
  // after reopening.
  RECT date = rect_of(IDC_ENV_DATE_LABEL), from = rect_of(IDC_ENV_FROM_LABEL), sender = rect_of(IDC_ENV_SENDER_LABEL);
  EXPECT_EQ(config_, pane_->UserConfig());
  pane_->Collapse();
  EXPECT_TRUE(pane_->IsCollapsed());
  EXPECT_EQ("YES", setting());
  // From takes the Sender's place on the Date row; the other rows are hidden.
  EXPECT_EQ(sender.top, rect_of(IDC_ENV_FROM_LABEL).top);
  // Both comparisons can hold because the Sender and Date labels stand at the same height in the
  // expanded layout.
  EXPECT_EQ(date.top, rect_of(IDC_ENV_FROM_LABEL).top);
  for (UINT id : {505u, 1010u, 1096u, 1043u, 1021u, 1022u}) EXPECT_FALSE(visible(id)) << id;
  // The body starts where the From row stood.
  EXPECT_EQ(from.top + 2, rect_of(IDC_ENV_BODY).top);
  RECT collapse_button = rect_of(IDC_ENV_COLLAPSE);
  // The button ends 2 above the body. With the From label at 40 the body would start at 42 and the
  // button end at 40, just where the From row began.
  EXPECT_EQ(rect_of(IDC_ENV_BODY).top - 2, collapse_button.bottom);
  // A second collapse leaves the layout alone.
  RECT body = rect_of(IDC_ENV_BODY);
  // Rows moved by an offset would shift once more on a repeat, so a collapsed pane must treat the
  // call as nothing to do.
  pane_->Collapse();
  EXPECT_EQ(body.top, rect_of(IDC_ENV_BODY).top);
  EXPECT_EQ(date.top, rect_of(IDC_ENV_FROM_LABEL).top);
  close();
  // The next window opens collapsed; expanding brings the rows back in text mode without the
  // history row, and writes NO.
  ASSERT_NE(nullptr, open(kWithSender));
  EXPECT_TRUE(pane_->IsCollapsed());
  EXPECT_EQ(0x20u, flags_->GETEDITVIEWFLAGS(1) & 0x20);
  // FALSE lets the choice be saved, so the setting changes to NO; with TRUE the rows come back but
  // the setting stays.
  pane_->Expand(FALSE);
  EXPECT_FALSE(pane_->IsCollapsed());
  EXPECT_EQ("NO", setting());
  EXPECT_EQ(from.top, rect_of(IDC_ENV_FROM_LABEL).top);
  EXPECT_TRUE(visible(IDC_ENV_SENDER));
  EXPECT_TRUE(visible(IDC_ENV_SUBJECT));
  EXPECT_FALSE(visible(IDC_ENV_HISTORY));
  // With the history row hidden the body moves up into its place, starting 2 below the top of that
  // row's label.
  EXPECT_EQ(rect_of(IDC_ENV_HISTORY_LABEL).top + 2, rect_of(IDC_ENV_BODY).top);
  close();
  ASSERT_NE(nullptr, open(kWithSender));
  EXPECT_FALSE(pane_->IsCollapsed());
}

TEST_F(ViewDialogTest, ASenderEqualToFromNeverShowsItsRow) {
  login();
  ASSERT_NE(nullptr, open("From: ann@a.example\nSender: ann@a.example\n\nbody\n"));
  // State 2 is the one in which the row has nothing to add to From; it has to outlast both layout
  // changes below.
  EXPECT_EQ(2, pane_->SenderRowState());
  pane_->Collapse();
  EXPECT_FALSE(visible(IDC_ENV_SENDER));
  pane_->Expand(TRUE);
  EXPECT_FALSE(visible(IDC_ENV_SENDER));
  EXPECT_FALSE(visible(IDC_ENV_SENDER_LABEL));
  EXPECT_EQ("YES", setting());  // dont_save kept the collapsed choice
}

TEST_F(ViewDialogTest, WithoutAUserNothingIsWrittenAndTheEnvelopeOpensExpanded) {
  mailinfo::set_current_user("");
  ASSERT_NE(nullptr, open(kWithSender));
  EXPECT_FALSE(pane_->IsCollapsed());
  // The layout still changes without a user; only the saving is left out.
  pane_->Collapse();
  EXPECT_TRUE(pane_->IsCollapsed());
  EXPECT_FALSE(std::filesystem::exists(root_.host("c/windows/ann.ini")));
}

TEST_F(ViewDialogTest, TheDisplayStateIsCarriedIntoTheOptionsForTheNextMessage) {
  ASSERT_NE(nullptr, open("From: a@b.example\n\nbody\n"));
  // The starting bits are the opposite of the results checked below: 0x800 in group 5, 0x10 in
  // group 0 and 0x00400000 in group 3 go from set to clear, while 0x2 and 0x00800000 in group 3 go
  // from clear to set. Flags left untouched would therefore fail each check.
  flags_->SETEDITVIEWFLAG(5, 0x4 | 0x20 | 0x800);
  flags_->CLEAREDITVIEWFLAG(5, 0x8 | 0x10);
  flags_->SETEDITVIEWFLAG(0, 0x10);
  flags_->SETEDITVIEWFLAG(3, 0x00400000);
  flags_->CLEAREDITVIEWFLAG(3, 0x2 | 0x00800000);
  MessageRecord* next = message("From: c@d.example\n\nnext body\n");
  EXPECT_TRUE(pane_->ApplyViewState(TRUE, next, flags_));
  // The old message may be freed only now that the pane has moved on to the next one. The fixture
  // then takes that one over, so close frees it.
  mail_free_message(msg_);
  msg_ = next;
  EXPECT_EQ(0u, flags_->GETEDITVIEWFLAGS(5) & 0x800);
  EXPECT_EQ(0u, flags_->GETEDITVIEWFLAGS(0) & 0x10);
  EXPECT_EQ(0x2u, flags_->GETEDITVIEWFLAGS(3) & 0x2);
  EXPECT_EQ(0u, flags_->GETEDITVIEWFLAGS(3) & 0x00400000);
  EXPECT_EQ(0x00800000u, flags_->GETEDITVIEWFLAGS(3) & 0x00800000);
  EXPECT_EQ(next, pane_->Message());
}

TEST_F(ViewDialogTest, ThePiconLookupAddress) {
  // From is used when it has both a mailbox and a host; "ann" lacks the host, so Sender is tried
  // next. If neither gives a full address the result is empty, as for "<@a.example>", which has no
  // mailbox.
  struct Case {
    const char* headers;
    const char* expected;
  } cases[] = {
      {"From: Ann <ann@a.example>\n", "ann@a.example"},
      {"From: ann\nSender: desk@b.example\n", "desk@b.example"},
      {"Sender: desk@b.example\n", "desk@b.example"},
      {"From: <@a.example>\n", ""},
      {"From: ann\n", ""},
      {"Subject: none\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    ASSERT_NE(nullptr, open(std::string(c.headers) + "\nbody\n"));
    // Filled beforehand so that an empty result proves the method clears its output and does not
    // just leave it alone.
    CString out = "stale";
    pane_->GetPiconLookupAddress(out);
    EXPECT_STREQ(c.expected, out);
    close();
  }
}

TEST_F(ViewDialogTest, PriorityColoursAndTheRoutingLine) {
  EXPECT_EQ(RGB(255, 0, 0), CViewDialog::PriorityColour(2));
  EXPECT_EQ(RGB(0, 0, 255), CViewDialog::PriorityColour(4));
  EXPECT_EQ(RGB(0, 0, 0), CViewDialog::PriorityColour(3));
  // The pane turns its own messages into commands for its parent, so the parent here is a window
  // that records them.
  HWND view = mwtest::RecordingWindow::Create(nullptr);
  ASSERT_NE(nullptr, open(kWithSender, 0x1 | 0x4, CWnd::FromHandle(view)));
  EXPECT_EQ(2, pane_->Priority());
  EXPECT_EQ(1, ::SendMessage(pane_->m_hWnd, WM_QV_EDIT_RECIPIENT, 0, 0));
  EXPECT_EQ(std::vector<UINT>{kRoutingInfoCommand}, mwtest::RecordingWindow::commands);
  // The list keeps growing, so it is emptied to let the next comparison see the collapse command
  // alone.
  mwtest::RecordingWindow::commands.clear();
  ::SendMessage(pane_->m_hWnd, WM_COMMAND, IDC_ENV_COLLAPSE, 0);
  EXPECT_EQ(std::vector<UINT>{kCollapseCommand}, mwtest::RecordingWindow::commands);
  // The pane is closed before its parent, since destroying the parent would take the child window
  // with it and leave pane_ stale.
  close();
  ::DestroyWindow(view);
}

TEST_F(ViewDialogTest, PicturesOfBothTemplates) {
  std::filesystem::create_directories(QV_MSGWINDOWS_SHOT_DIR);
  frame_.SetWindowPos(nullptr, 0, 0, 820, 420, SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_NE(nullptr, open(kWithSender));
  // Pending paint messages are handled first, so that the picture shows finished controls.
  pt::ui_pump();
  EXPECT_TRUE(pt::save_window_png(pane_->m_hWnd, shot("view_envelope_mail.png")));
  close();
  ASSERT_NE(nullptr, open("From: ann@a.example\nNewsgroups: comp.mail\nSubject: News\n\nbody\n", 0x1 | 0x8));
  EXPECT_EQ(IDD_VIEW_ARTICLE, pane_->TemplateId());
  pt::ui_pump();
  EXPECT_TRUE(pt::save_window_png(pane_->m_hWnd, shot("view_envelope_article.png")));
}

TEST_F(ViewDialogTest, TheSendersPiconComesFromTheHeaderOrTheCollection) {
  // The library's default face serves as the sender's X-Face text.
  std::string xface = static_cast<LPCSTR>(LoadLibraryString(96));
  // The expected face equals the header column in each row: the configured collection has no tree,
  // so it contributes no picture, and an X-Face is found whichever order the flags ask for.
  struct Case {
    bool header;
    bool config;
    uint16_t flags;
    bool face;
  } cases[] = {
      {true, false, 0, true},
      {false, false, 0, false},
      // A collection without a tree falls back to the header.
      {true, true, PICON_CFG_COLLECTION | PICON_CFG_EXACT, true},
      {false, true, PICON_CFG_COLLECTION, false},
      {true, true, PICON_CFG_HEADER_FIRST, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.header) + "/" + std::to_string(c.flags));
    // The entry from the previous round is dropped, so a case without a configuration really runs
    // without one.
    host_.texts.erase(15);
    if (c.config) {
      host_.texts[15] = save_picon_config(c.flags, "C:\\WORK\\NOTREE");
    }
    // open resets group 0 only, so group 3 is put back to this one bit for each case.
    flags_->CLEAREDITVIEWFLAG(3, 0xFFFFFFFF);
    flags_->SETEDITVIEWFLAG(3, 0x00800000);
    std::string text = "From: ann@a.example\n";
    if (c.header) text += "X-Face: " + xface + "\n";
    ASSERT_NE(nullptr, open(text + "\nbody\n"));
    EXPECT_EQ(c.face, HASVALIDFACE(item(IDC_ENV_PICON)) != FALSE);
    close();
  }
}

TEST_F(ViewDialogTest, TheHistoryFieldLabelsItsRowAndAsksForTheTypedUrlOnEnter) {
  ASSERT_NE(nullptr, open(kWithSender));
  HWND combo = item(IDC_ENV_HISTORY);
  // The keys go to the edit field inside the combo box, which is the combo's child window.
  HWND edit = ::GetWindow(combo, GW_CHILD);
  ASSERT_NE(nullptr, edit);
  ::SendMessage(edit, WM_KEYUP, 'A', 0);
  char label[32] = "";
  ::GetDlgItemText(pane_->m_hWnd, IDC_ENV_HISTORY_LABEL, label, sizeof label);
  // One key other than Enter is enough to switch the label. Only key-up messages are sent, so the
  // field's text itself does not change.
  EXPECT_STREQ("URL:", label);
  ::SendMessage(edit, WM_KEYUP, VK_RETURN, 0);
  ::GetDlgItemText(pane_->m_hWnd, IDC_ENV_HISTORY_LABEL, label, sizeof label);
  EXPECT_STREQ("History:", label);
  EXPECT_EQ(1, ::SendMessage(pane_->m_hWnd, WM_QV_GOTO_TYPED_URL, 0, 0));
  // The focus goes on to the body.
  ::SendMessage(pane_->m_hWnd, WM_SETFOCUS, 0, 0);
  EXPECT_EQ(item(IDC_ENV_BODY), ::GetFocus());
}

TEST_F(ViewDialogTest, PlainFileNamesForTheSaveDialog) {
  // A name is cut after its last slash, backslash or colon, then loses control characters and the
  // blanks and dots at its ends. So "a:b\x01c.txt" becomes "b\x01c.txt" and then "bc.txt". Device
  // names give an empty result even with an extension, but com10 is an ordinary name. The literal
  // with \x01 is split because the escape would otherwise take in the c as another hex digit.
  struct Case {
    const char* name;
    const char* plain;
  } cases[] = {
      {"report.txt", "report.txt"},     {"C:\\DOS\\report.txt", "report.txt"}, {"../../etc/passwd", "passwd"},
      {"a:b\x01" "c.txt", "bc.txt"},   {"CON", ""},                           {"lpt1.txt", ""},
      {"com10", "com10"},              {"..", ""},                            {"dir/", ""},
      {" name. ", "name"},             {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.plain, PlainFileName(c.name)) << c.name;
  EXPECT_EQ("", PlainFileName(nullptr));
}

TEST_F(ViewDialogTest, ThreeUuencodedBlocksAskTwiceAndSaveEachUnderItsPlainName) {
  // Three blocks made by Python's uu codec; the third names a path.
  std::string script = root_.host("c/work/blocks.py");
  // The second block holds the bytes 0 to 39, so it also covers zero bytes and control characters.
  // Each block stays below the 45 bytes that one uuencoded line can carry, so a single b2a_uu call
  // is enough.
  std::ofstream(script) << "import binascii, sys\n"
                           "for name, data in (('one.txt', b'first block'), ('two.bin', bytes(range(40))),\n"
                           "                   ('../x/three.txt', b'third')):\n"
                           "    sys.stdout.write('text before\\nbegin 644 ' + name + '\\n' +\n"
                           "                     binascii.b2a_uu(data).decode() + '`\\nend\\n')\n";
  std::string body = mctest::output_of("python3 " + script);
  // Makes sure that the script ran before the rest relies on its output.
  ASSERT_NE(std::string::npos, body.find("begin 644 two.bin"));
  ASSERT_NE(nullptr, open("From: a@b.example\n\n" + body));
  pt::clear_message_boxes();
  pt::answer_message_box("Continue to uudecode", IDYES);
  pt::answer_message_box("already exists", IDYES);
  std::vector<std::string> presets;
  int saved = 0;
  // The second file replaces one that is there (keeping its permissions); the third cannot be
  // written (files may grow to 2 bytes only while it is saved), and the file it would have
  // replaced stays as it was, with nothing beside it.
  const std::string work = root_.host("c/work");
  std::filesystem::create_directories(work);
  std::ofstream(work + "/SAVED2.OUT") << "old second";
  std::filesystem::permissions(work + "/SAVED2.OUT", std::filesystem::perms(0640));
  std::ofstream(work + "/SAVED3.OUT") << "old third";
  // The listing is taken after the script and both old files exist. With SAVED1.OUT added it is
  // exactly what may be there at the end, so a partial or temporary file would show up as a
  // difference.
  std::set<std::string> expected_names = platform::testing::folder_names(work);
  expected_names.insert("SAVED1.OUT");
  rlimit saved_limit{};
  // The old limit is kept because it applies to the whole process and has to be put back after the
  // save.
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  auto save_as = [&](HWND d) {
    char preset[260] = "";
    ::GetDlgItemText(d, 1152, preset, sizeof preset);
    // The suggested name is read before it is overwritten, since it is the only sign of how the
    // block's own name was reduced.
    presets.push_back(preset);
    std::string path = "C:\\WORK\\SAVED" + std::to_string(++saved) + ".OUT";
    ::SetDlgItemText(d, 1152, path.c_str());
    if (saved == 3) {
      // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is
      // ignored, the write fails with an error that the code under test can handle.
      signal(SIGXFSZ, SIG_IGN);
      // Only the soft limit drops, so it can be raised again without privileges. Two bytes are
      // fewer than the five of "third", so the third write must fail while the first two files are
      // already complete.
      rlimit tiny{2, saved_limit.rlim_max};
      setrlimit(RLIMIT_FSIZE, &tiny);
    }
    pt::ui_click_control(d, IDOK);
  };
  for (int i = 0; i < 3; ++i) pt::on_dialog("Save uudecoded file as", save_as);  // one answer each
  pane_->UudecodeBodyText();
  // Restored before the checks, so that nothing else in the process runs into the small limit.
  setrlimit(RLIMIT_FSIZE, &saved_limit);
  signal(SIGXFSZ, SIG_DFL);
  pt::clear_dialog_handlers();
  std::vector<std::string> questions;
  for (const auto& b : pt::message_boxes()) questions.push_back(b.text);
  // Three blocks give two "Continue" questions, one before each block after the first. Only SAVED2
  // and SAVED3 existed before, so only these ask about replacing.
  EXPECT_EQ((std::vector<std::string>{"Continue to uudecode file 2?",
                                      "C:\\WORK\\SAVED2.OUT already exists.\nDo you want to replace it?",
                                      "Continue to uudecode file 3?",
                                      "C:\\WORK\\SAVED3.OUT already exists.\nDo you want to replace it?"}),
            questions);
  // The third block was named ../x/three.txt; the dialog is offered the last part alone.
  EXPECT_EQ((std::vector<std::string>{"one.txt", "two.bin", "three.txt"}), presets);
  auto read = [&](const char* name) {
    std::ifstream in(root_.host(std::string("c/work/") + name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ("first block", read("SAVED1.OUT"));
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += static_cast<char>(i);
  EXPECT_EQ(forty, read("SAVED2.OUT"));
  // The new content must not bring new permissions: the mode set on the old file is still there.
  EXPECT_EQ(std::filesystem::perms(0640), std::filesystem::status(work + "/SAVED2.OUT").permissions());
  EXPECT_EQ("old third", read("SAVED3.OUT"));
  EXPECT_EQ(expected_names, platform::testing::folder_names(work));
  // No temporary "~uu" file stays behind.
  char temp[260] = "";
  ::GetTempFileName(0, "~uu", 0, temp);
  // The probe file made above serves only to learn which folder temporary files go to. It is
  // deleted before the count, which would otherwise find it.
  std::string dir = std::filesystem::path(platform::dos_to_host(temp)).parent_path().string();
  OFSTRUCT of{};
  ::OpenFile(temp, &of, OF_DELETE);
  int left = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind("~uu", 0) == 0 || e.path().filename().string().rfind("~UU", 0) == 0) ++left;
  EXPECT_EQ(0, left);
}

}  // namespace

namespace {

// The bytes of a bitmap, or empty for none.
std::vector<uint8_t> bits_of(HBITMAP bitmap) {
  BITMAP bm{};
  // No bitmap and an unreadable one both give an empty result, which expect_pictures treats as
  // having no picture.
  if (!bitmap || !::GetObject(bitmap, sizeof bm, &bm)) return {};
  // The size is the bytes of one row times the number of rows. Width and height are not kept, so
  // two bitmaps compare by their bytes alone.
  std::vector<uint8_t> bits(static_cast<size_t>(bm.bmWidthBytes) * static_cast<size_t>(bm.bmHeight));
  ::GetBitmapBits(bitmap, static_cast<LONG>(bits.size()), bits.data());
  return bits;
}

// The library's bitmap of that name, as bytes; empty when the library has none.
std::vector<uint8_t> library_bitmap(const char* name) {
  if (!name) return {};
  HBITMAP b = ::LoadBitmap(GetLibraryInstance(), name);
  std::vector<uint8_t> bits = bits_of(b);
  // Each call loads its own copy, so it is deleted once the bytes have been taken.
  if (b) ::DeleteObject(b);
  return bits;
}

// The names behind a bitmap button's four pictures (up, pressed, focused, disabled).
void expect_pictures(CBitmapButton& button, const char* up, const char* down, const char* focus, const char* disabled) {
  const std::pair<CBitmap*, const char*> pictures[] = {
      {&button.m_bitmap, up}, {&button.m_bitmapSel, down}, {&button.m_bitmapFocus, focus}, {&button.m_bitmapDisabled, disabled}};
  for (const auto& [bitmap, name] : pictures) {
    SCOPED_TRACE(name ? name : "(none)");
    std::vector<uint8_t> want = library_bitmap(name);
    // Guards the comparison below: a misspelled name would load nothing and then match a button
    // that has no picture either. A null name means that the button must have none.
    EXPECT_EQ(name != nullptr, !want.empty());
    EXPECT_EQ(want, bits_of(static_cast<HBITMAP>(bitmap->m_hObject)));
  }
}

}  // namespace

TEST_F(ViewDialogTest, TheHistoryButtonsAndTheCollapseButtonShowTheirPicturesByName) {
  ASSERT_NE(nullptr, open(kWithSender));
  struct Case {
    CBitmapButton* button;
    UINT id;
    const char *up, *down, *focus, *disabled;
  } cases[] = {
      {&pane_->StopButton(), IDC_ENV_STOP, "STOPU", "STOPD", nullptr, "STOPX"},
      {&pane_->PrevButton(), IDC_ENV_PREV, "PREVU", "PREVD", "PREVF", "PREVX"},
      {&pane_->NextButton(), IDC_ENV_NEXT, "NEXTU", "NEXTD", "NEXTF", "NEXTX"},
      {&pane_->CollapseButton(), IDC_ENV_COLLAPSE, "UPU", "UPD", nullptr, nullptr},
  };
  // The collapse button has no focus picture yet; it gets one only when its pictures are changed
  // later.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(item(c.id), c.button->m_hWnd);  // bound to its control
    expect_pictures(*c.button, c.up, c.down, c.focus, c.disabled);
  }
  // Collapsed, the arrow points down; expanded, up again.
  pane_->Collapse();
  EXPECT_TRUE(pane_->CollapseButton().IsCollapsedState());
  expect_pictures(pane_->CollapseButton(), "DOWNU", "DOWND", "DOWND", nullptr);
  pane_->Expand(TRUE);
  EXPECT_FALSE(pane_->CollapseButton().IsCollapsedState());
  // The focus picture is now the pressed one, although it was empty when the window opened,
  // because changing the state loads the pictures anew.
  expect_pictures(pane_->CollapseButton(), "UPU", "UPD", "UPD", nullptr);
  // The pictures differ from each other: each state can be told apart on the screen.
  const char* names[] = {"UPU", "UPD", "DOWNU", "DOWND", "UPU1", "UPD1", "DOWNU1", "DOWND1"};
  // Compares each pair once, 28 in all for the eight names.
  for (size_t i = 0; i < std::size(names); ++i)
    for (size_t j = i + 1; j < std::size(names); ++j) EXPECT_NE(library_bitmap(names[i]), library_bitmap(names[j])) << names[i] << names[j];
}

TEST_F(ViewDialogTest, TheCollapseButtonLightsUnderTheMouseOfTheActiveWindow) {
  ASSERT_NE(nullptr, open(kWithSender));
  CCollapseButton& button = pane_->CollapseButton();
  HWND b = button.m_hWnd;
  // The message goes straight to the button with client coordinates, so the real pointer plays no
  // part.
  auto move = [&](int x, int y, WPARAM keys) { ::SendMessage(b, WM_MOUSEMOVE, keys, MAKELPARAM(x, y)); };
  // An inactive window does not follow the mouse.
  HWND other = mwtest::RecordingWindow::Create(nullptr);
  ::ShowWindow(other, SW_SHOW);
  ::SetActiveWindow(other);
  move(2, 2, 0);
  expect_pictures(button, "UPU", "UPD", nullptr, nullptr);
  // Without the capture the button would not hear of the mouse leaving it, so taking it goes
  // together with lighting up; an inactive window does neither.
  EXPECT_NE(b, ::GetCapture());
  ::DestroyWindow(other);
  ::SetActiveWindow(frame_.m_hWnd);
  // The steps build on each other. The first move lights the button and takes the capture, a held
  // left button starts tracking, and letting go inside ends tracking but keeps the light. At x =
  // 200 the mouse is outside, so the plain pictures return and the capture is given up. The last
  // step uses x = -5, which arrives as 65531 in the low word and must be read as a signed number.
  struct Step {
    bool collapsed;
    int x, y;
    WPARAM keys;
    const char *up, *down;
    bool captured, tracking;
  } steps[] = {
      {false, 2, 2, 0, "UPU1", "UPD1", true, false},
      {false, 2, 2, MK_LBUTTON, "UPU1", "UPD1", true, true},
      {false, 3, 3, 0, "UPU1", "UPD1", true, false},  // released over it: the envelope has the focus
      {false, 200, 2, 0, "UPU", "UPD", false, false},
      {true, 2, 2, 0, "DOWNU1", "DOWND1", true, false},
      {true, -5, 2, 0, "DOWNU", "DOWND", false, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.x << "," << s.y << " " << s.keys);
    // Runs once, at the fifth step; the pane stays collapsed for the rest.
    if (s.collapsed && !pane_->IsCollapsed()) pane_->Collapse();
    move(s.x, s.y, s.keys);
    expect_pictures(button, s.up, s.down, s.down, nullptr);
    EXPECT_EQ(s.captured, ::GetCapture() == b);
    EXPECT_EQ(s.tracking, button.IsTracking() != FALSE);
  }
  // The mouse leaving gives the focus back to the envelope, which hands it to the body.
  EXPECT_EQ(item(IDC_ENV_BODY), ::GetFocus());
}

TEST_F(ViewDialogTest, PictureOfTheHistoryRowWithItsButtons) {
  std::filesystem::create_directories(QV_MSGWINDOWS_SHOT_DIR);
  ASSERT_NE(nullptr, open(kWithSender));
  pane_->SwitchToHtml();  // the history row belongs to the HTML body
  // In text mode the history row is hidden, so the picture would show nothing of it.
  ASSERT_TRUE(pane_->IsHtmlPaneActive());
  ::EnableWindow(item(IDC_ENV_PREV), FALSE);
  ::SetFocus(item(IDC_ENV_NEXT));
  pt::ui_pump();
  EXPECT_TRUE(pt::save_window_png(pane_->m_hWnd, shot("view_envelope_history_row.png")));
  // The disabled STOP button shows its X picture, the others their own.
  RECT stop = rect_of(IDC_ENV_STOP), prev = rect_of(IDC_ENV_PREV);
  EXPECT_EQ(36, stop.right - stop.left);  // the buttons take their pictures' size
  EXPECT_EQ(19, prev.bottom - prev.top);
}

TEST_F(ViewDialogTest, TheViewMenuOffersTheMessagesDiscussionsOrAGrayedItem) {
  ::SetMenu(frame_.m_hWnd, mwtest::frame_menu(2));
  // The same menu serves both cases, so the second also checks that the popup left by the first is
  // replaced.
  HMENU view = ::GetSubMenu(::GetMenu(frame_.m_hWnd), 2);
  // The groups are expected in alphabetical order, not in that of the To field: comp.mail is
  // addressed first but listed second. The server part is dropped, and ann, an ordinary address,
  // is not offered.
  struct Case {
    const char* to;
    std::vector<std::string> groups;
  } cases[] = {
      {"<@news:comp.mail@srv.example>, <@news:alt.test@srv.example>, ann@here.example", {"alt.test", "comp.mail"}},
      {"ann@here.example", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    ASSERT_NE(nullptr, open(std::string("From: bob@there.example\nTo: ") + c.to + "\nSubject: s\nMessage-Id: <m@x>\n\nbody\n"));
    ASSERT_EQ(8, ::GetMenuItemCount(view));  // item 7 replaced, not added
    EXPECT_EQ("&Go to Confabula Discussion", mwtest::menu_text(view, 7));
    EXPECT_EQ("item 6", mwtest::menu_text(view, 6));
    HMENU popup = ::GetSubMenu(view, 7);
    // Without groups there is no popup: the item carries a command of its own and is grayed.
    // Otherwise the commands lie in the popup entries.
    if (c.groups.empty()) {
      EXPECT_EQ(nullptr, popup);
      EXPECT_EQ(static_cast<UINT>(kDiscussionCommand), ::GetMenuItemID(view, 7));
      EXPECT_TRUE(::GetMenuState(view, 7, MF_BYPOSITION) & MF_GRAYED);
    } else {
      ASSERT_NE(nullptr, popup);
      ASSERT_EQ(static_cast<int>(c.groups.size()), ::GetMenuItemCount(popup));
      for (size_t i = 0; i < c.groups.size(); ++i) {
        EXPECT_EQ(c.groups[i], mwtest::menu_text(popup, static_cast<int>(i)));
        UINT id = ::GetMenuItemID(popup, static_cast<int>(i));
        // The ids must stay within the range set aside for the popup, whose upper end is
        // exclusive.
        EXPECT_GE(id, static_cast<UINT>(kDiscussionFirstCommand));
        EXPECT_LT(id, static_cast<UINT>(kDiscussionFirstCommand + kDiscussionMaxItems));
      }
    }
    close();
  }
}

TEST_F(ViewDialogTest, ProcessorModulesAddTheirReadItemsToTheFourthMenu) {
  const ProcessorModule* module = mwtest::listed_test_module(root_);
  ASSERT_NE(nullptr, module);
  ProcessorModuleHost* modules = GetProcessorModuleHost();
  // Each row gives the window kind, the length of the fourth menu and the index where the module
  // items begin; -1 means that the menu must stay as it was.
  struct Case {
    DWORD kind;
    int items, position;
  } cases[] = {{0x1 | 0x4, 10, 9}, {0x1 | 0x8, 14, 12}, {0x1, 10, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ::SetMenu(frame_.m_hWnd, mwtest::frame_menu(c.items));
    HMENU fourth = ::GetSubMenu(::GetMenu(frame_.m_hWnd), 3);
    ASSERT_NE(nullptr, open(kWithSender, c.kind));
    if (c.position < 0) {
      EXPECT_EQ(c.items, ::GetMenuItemCount(fourth));
    } else {
      // The neighbours show where the items went in. For the mail window "item 8" stays at index
      // 8, the modules start at 9, and the old "item 9" follows them; with two modules it would be
      // at 11.
      EXPECT_EQ(c.items + modules->GetCount(), ::GetMenuItemCount(fourth));
      EXPECT_EQ(std::string("item ") + std::to_string(c.position - 1), mwtest::menu_text(fourth, c.position - 1));
      // The list may hold other modules as well, so the test module is looked for at each inserted
      // place.
      bool found = false;
      for (int i = 0; i < modules->GetCount(); ++i)
        found = found || mwtest::menu_text(fourth, c.position + i) == module->GetMenuText(2);
      EXPECT_TRUE(found);
      EXPECT_EQ(std::string("item ") + std::to_string(c.position), mwtest::menu_text(fourth, c.position + modules->GetCount()));
    }
    close();
    // SetMenu does not destroy the menu it replaces, so the old one is detached and then destroyed
    // by hand before the next case brings its own.
    HMENU old = ::GetMenu(frame_.m_hWnd);
    ::SetMenu(frame_.m_hWnd, nullptr);
    ::DestroyMenu(old);
  }
}

TEST_F(ViewDialogTest, AddressesAreSavedThroughTheAddressBook) {
  pt::use_test_modules();
  HINSTANCE standin = LoadLibrary((pt::test_module_folder() + "/libqvcontacts.so").c_str());
  // LoadLibrary follows the 16-bit convention here: values up to 32 are error codes, not handles.
  ASSERT_GT(reinterpret_cast<uintptr_t>(standin), 32u);
  host_.texts[11] = "ann";
  ASSERT_NE(nullptr, open("From: Ann <ann@a.example>\nTo: bob@b.example, cy@c.example\nCc: dee@d.example\n"
                          "Subject: s\n\nbody\n"));
  auto saved = mwtest::take_saved_addresses;
  // Throws away what earlier calls left recorded, so that each check below sees one save only.
  saved();
  pane_->SaveFromAddress();
  // The last field is the host's address-book user from entry 11, as the empty field after its
  // removal further down confirms.
  EXPECT_EQ("Ann <ann@a.example>|-|1|ann", saved());
  // No recipient selected: all of them, in the list's order.
  pane_->SaveRecipientAddresses();
  EXPECT_EQ("bob@b.example,cy@c.example,dee@d.example|-|1|ann", saved());
  // Indexes 0 and 2 are bob and dee. Leaving out cy between them shows that the selection is
  // followed and not a range.
  HWND list = item(IDC_ENV_RECIPIENTS);
  ::SendMessage(list, LB_SETSEL, TRUE, 0);
  ::SendMessage(list, LB_SETSEL, TRUE, 2);
  pane_->SaveRecipientAddresses();
  EXPECT_EQ("bob@b.example,dee@d.example|-|1|ann", saved());
  // Without the host's address-book user the name is empty.
  host_.texts.erase(11);
  pane_->SaveFromAddress();
  EXPECT_EQ("Ann <ann@a.example>|-|1|", saved());
  // The pane is closed before the library it called is released.
  close();
  FreeLibrary(standin);
}

namespace {

// A host whose message object also offers the saving interface and records the sender
// picture handed to it.
class SavingHost : public mwtest::TableHost {
 public:
  // A second interface on the same object: queries and reference counts go to the host. Release
  // deletes nothing, because the host is a local variable of the test.
  struct Save : IEDITVIEWSAVE {
    SavingHost* host;
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override { return host->QueryInterface(riid, out); }
    STDMETHOD_(ULONG, AddRef)() override { return ++host->refs; }
    STDMETHOD_(ULONG, Release)() override { return --host->refs; }
    STDMETHOD(ONSAVEDRAFT)(int) override { return S_OK; }
    STDMETHOD(ONSAVETEMPLATE)(int) override { return S_OK; }
    // The value is the address of a string passed as a number. It is copied at once, so the
    // caller's buffer need not outlive the call. The state of the watched window is sampled here,
    // since it is enabled again afterwards.
    STDMETHOD(ONSAVEPICON)(DWORD_PTR value) override {
      host->icons.push_back(reinterpret_cast<const char*>(value));
      host->enabled_during = ::IsWindowEnabled(host->watch) != FALSE;
      return S_OK;
    }
  };
  // The inner object points back to its owner, so a copied host would still refer to the original.
  SavingHost() { save.host = this; }
  STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
    // No other interface is offered, and out is not written for those. A successful query counts
    // one reference, which the caller has to release.
    if (!CompObjIsEqualGUID(&riid, &IID_IEDITVIEWSAVE)) return E_NOINTERFACE;
    *out = &save;
    ++refs;
    return S_OK;
  }
  Save save;
  int refs = 0;
  std::vector<std::string> icons;
  HWND watch = nullptr;
  // Starts as true, so the test's check fails unless the callback ran and found the window
  // disabled.
  bool enabled_during = true;
};

}  // namespace

TEST_F(ViewDialogTest, TheSendersPictureGoesToTheHostsStore) {
  SavingHost host;
  host.watch = frame_.m_hWnd;
  ASSERT_NE(nullptr, open("From: ann@a.example\nX-Face: \"8ibpE:u]!A\nSubject: s\n\nbody\n", 0x1 | 0x4, nullptr, &host));
  pane_->SavePersonalIcon();
  ASSERT_EQ(1u, host.icons.size());
  // The field's text arrives as it stands in the message, with its leading quote and without the
  // header name.
  EXPECT_EQ("\"8ibpE:u]!A", host.icons[0]);
  EXPECT_FALSE(host.enabled_during);  // the task's windows are disabled meanwhile
  EXPECT_TRUE(::IsWindowEnabled(frame_.m_hWnd));
  EXPECT_EQ(0, host.refs);  // asked for right before and released right after
  close();
  // Without an X-Face field the host is not asked.
  ASSERT_NE(nullptr, open("From: ann@a.example\nSubject: s\n\nbody\n", 0x1 | 0x4, nullptr, &host));
  pane_->SavePersonalIcon();
  // Still the one picture from the first message, so nothing was handed over this time.
  EXPECT_EQ(1u, host.icons.size());
}
