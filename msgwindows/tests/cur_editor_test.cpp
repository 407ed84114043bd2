// The text body wrapper on the real QVEditor control: read-only inserts, files and
// signatures, quoting the original, the HTML flag of a file insert, colours that follow the
// system, selections and the line count of a store.
#include <platform/clock.h>

#include <ctime>

#include "msgwindows/cur_editor.h"
#include "panes_fixture.h"

namespace pt = platform::testing;
using mwtest::crlf;

namespace {

class CurEditorTest : public mwtest::PaneTest {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    HWND edit = ::CreateWindow(QVE_CLASS_NAME, "", WS_CHILD | WS_VISIBLE | QVE_VSCROLL, 0, 0, 600, 400,
                               frame_.m_hWnd, reinterpret_cast<HMENU>(506), nullptr, nullptr);
    ASSERT_NE(nullptr, edit);
    editor_ = new CCurEditor(&host_);
    ASSERT_TRUE(editor_->SubclassWindow(edit));
  }
  void TearDown() override {
    if (editor_ && editor_->m_hWnd) editor_->DestroyWindow();
    delete editor_;
    PaneTest::TearDown();
  }
  std::string text() { return text_of(editor_->m_hWnd); }
  CCurEditor* editor_ = nullptr;
};

TEST_F(CurEditorTest, AReadOnlyBodyTakesInsertedTextAndStaysReadOnly) {
  editor_->SetReadOnly(TRUE);
  EXPECT_EQ(1, editor_->InsertText("quoted", FALSE, FALSE, TRUE));
  EXPECT_EQ("quoted", text());
  EXPECT_TRUE(QVE_ISREADONLY(editor_->m_hWnd));
  EXPECT_EQ(1, editor_->InsertText("new", FALSE, TRUE, TRUE));  // clear first
  EXPECT_EQ("new", text());
  EXPECT_EQ(1, editor_->InsertText(nullptr, FALSE, TRUE, TRUE));
  EXPECT_EQ("", text());
}

TEST_F(CurEditorTest, SignatureTokensTakeTheClocksDateAndTime) {
  pt::set_manual_clock(true);
  std::string path = write_work("sig.txt", "Ann @date@ @time@ @DATE@ @x\r\n");
  time_t now = static_cast<time_t>(platform::desktop_time());
  std::tm tm{};
  localtime_r(&now, &tm);
  char expected[128];
  snprintf(expected, sizeof expected, "\r\nAnn %02d/%02d/%02d %02d:%02d:%02d @DATE@ @x\r\n", tm.tm_mon + 1, tm.tm_mday,
           tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
  ASSERT_EQ(1, editor_->InsertSignature(path.c_str()));
  pt::set_manual_clock(false);
  EXPECT_EQ(expected, text());
  LONG line = -1;
  int column = -1;
  editor_->GetCaretPos(&line, &column);
  EXPECT_EQ(0, line);
  EXPECT_EQ(0, column);
}

TEST_F(CurEditorTest, MissingFilesAreToldAndInsertNothing) {
  struct Case {
    bool signature;
    const char* box;
  } cases[] = {{false, "File does not exist!"}, {true, "Signature file does not exist!"}};
  for (const Case& c : cases) {
    pt::clear_message_boxes();
    int r = c.signature ? editor_->InsertSignature("C:\\WORK\\NONE.TXT") : editor_->InsertFile("C:\\WORK\\NONE.TXT");
    EXPECT_EQ(0, r);
    auto boxes = pt::message_boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(0u, boxes[0].text.find(c.box));
    EXPECT_TRUE(boxes[0].style & MB_ICONINFORMATION);
    EXPECT_EQ("", text());
  }
}

TEST_F(CurEditorTest, QuotingIndentsBracketsOrInsertsNothing) {
  MessageRecord* original = message(
      "From: Ann <ann@a.example>\nTo: bob@b.example\nSubject: Plans\nDate: Mon, 1 Jul 1996 10:00:00 +0000\n\n"
      "first\n\nthird\n");
  ASSERT_NE(nullptr, original);
  char* header = nullptr;
  struct Case {
    DWORD group3;
    int result;
    std::string body;
  } cases[] = {
      {0x8, 1, "> first\r\n> \r\n> third\r\n"},
      {0x4, 1, "first\r\n\r\nthird\r\n"},
      {0x0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group3);
    editor_->InsertText(nullptr, FALSE, TRUE, FALSE);
    flags_->CLEAREDITVIEWFLAG(3, 0xC);
    if (c.group3) flags_->SETEDITVIEWFLAG(3, c.group3);
    EXPECT_EQ(c.result, editor_->InsertOriginal(original, TRUE, flags_, &host_));
    if (!c.result) {
      EXPECT_EQ("", text());
      continue;
    }
    ASSERT_TRUE(MakeOriginalHeaderText(flags_, &host_, &header, original));
    std::string expected = std::string("\r\n") + header + "\r\n" + c.body +
                           "\r\n---------------End of Original Message-----------------\r\n";
    QV_FREE(header);
    EXPECT_EQ(expected, text());
  }
  EXPECT_EQ(0, editor_->InsertOriginal(nullptr, TRUE, flags_, &host_));
  EXPECT_EQ(0, editor_->InsertOriginal(original, TRUE, nullptr, &host_));
  mail_free_message(original);
}

TEST_F(CurEditorTest, AnHtmFileInCapitalsMakesTheStoreWriteHtml) {
  MessageRecord* msg = message("Subject: x\n\nold\n");
  ASSERT_NE(nullptr, msg);
  std::string txt = write_work("note.txt", "plain words");
  ASSERT_EQ(1, editor_->InsertFile(txt.c_str()));
  EXPECT_FALSE(editor_->IsHtmlText());
  EXPECT_EQ(2, editor_->StoreToMessage(msg));
  EXPECT_TRUE(MsgIsMainSubtype(msg, "PLAIN"));
  std::string htm = write_work("PAGE.HTM", "<p>hi</p>");
  ASSERT_EQ(1, editor_->InsertFile(htm.c_str()));
  EXPECT_TRUE(editor_->IsHtmlText());
  EXPECT_EQ(3, editor_->StoreToMessage(msg));
  EXPECT_TRUE(MsgIsMainSubtype(msg, "HTML"));
  DWORD n = 0;
  char* body = MsgGetBodyText(msg, &n, FALSE);
  EXPECT_EQ("\r\nplain words\r\n<p>hi</p>", std::string(body, n));
  QV_FREE(body);
  mail_free_message(msg);
}

TEST_F(CurEditorTest, ABlackBackgroundWhitensTheTextAndSystemColoursAreFollowedEveryTime) {
  editor_->SetBkColor(0, FALSE);
  EXPECT_EQ(0x00FFFFFFu, QVE_SETTEXTCOLOR(editor_->m_hWnd, 0x00FFFFFF, FALSE));
  EXPECT_FALSE(editor_->FollowsSystemColors());
  // Host colours: a system change leaves them.
  int index = COLOR_WINDOW;
  COLORREF saved = ::GetSysColor(COLOR_WINDOW);
  COLORREF teal = RGB(0, 128, 128), olive = RGB(128, 128, 0);
  ::SetSysColors(1, &index, &teal);
  editor_->SendMessage(WM_SYSCOLORCHANGE);
  EXPECT_EQ(0u, QVE_SETBKCOLOR(editor_->m_hWnd, 0, FALSE));
  // System colours: every later change is followed.
  editor_->SetBkColor(::GetSysColor(COLOR_WINDOW), TRUE);
  for (COLORREF c : {olive, teal}) {
    ::SetSysColors(1, &index, &c);
    editor_->SendMessage(WM_SYSCOLORCHANGE);
    EXPECT_TRUE(editor_->FollowsSystemColors());
    COLORREF now = QVE_SETBKCOLOR(editor_->m_hWnd, c, FALSE);
    EXPECT_EQ(c, now);
  }
  ::SetSysColors(1, &index, &saved);
}

TEST_F(CurEditorTest, TextIsTheSelectionUnlessTheWholeIsAsked) {
  editor_->InsertText("alpha beta", FALSE, FALSE, TRUE);
  CString out;
  BOOL selection = TRUE;
  ASSERT_EQ(1, editor_->GetText(out, &selection, FALSE));
  EXPECT_STREQ("alpha beta", out);
  EXPECT_FALSE(selection);
  editor_->SelectAll();
  ASSERT_EQ(1, editor_->GetText(out, &selection, FALSE));
  EXPECT_STREQ("alpha beta", out);
  EXPECT_TRUE(selection);
  ASSERT_EQ(1, editor_->GetText(out, &selection, TRUE));
  EXPECT_FALSE(selection);
  EXPECT_TRUE(editor_->IsModified());
  editor_->ClearModified();
  EXPECT_FALSE(editor_->IsModified());
  editor_->Copy();
  ASSERT_TRUE(::OpenClipboard(frame_.m_hWnd));
  HGLOBAL clip = ::GetClipboardData(CF_TEXT);
  ASSERT_NE(nullptr, clip);
  EXPECT_STREQ("alpha beta", static_cast<const char*>(::GlobalLock(clip)));
  ::GlobalUnlock(clip);
  ::CloseClipboard();
  EXPECT_EQ(editor_->m_hWnd, ::GetFocus());
}

TEST_F(CurEditorTest, TheFontLosesItsStrikeOutAndIsOwned) {
  LOGFONT lf{};
  lf.lfHeight = -13;
  lf.lfStrikeOut = 1;
  strcpy(lf.lfFaceName, "Courier New");
  editor_->SetFont(&lf);
  EXPECT_EQ(0, lf.lfStrikeOut);
  ASSERT_NE(nullptr, editor_->Font());
  EXPECT_EQ(reinterpret_cast<LRESULT>(editor_->Font()), editor_->SendMessage(WM_GETFONT));
}

}  // namespace
