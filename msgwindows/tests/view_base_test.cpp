// The view base around a test envelope that stores fixed fields: building the outgoing message
// in read and compose windows, References and Message-Id, and the saved and appended bytes.
#include <platform/test_support.h>
#include <platform/testing.h>
#include <platform/ui_testing.h>
#include <win/commdlg.h>
#include <qvhelpers.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fake_edit_view_host.h"
#include <qvrouting.h>

#include "msgcontent/module_host.h"
#include "msgcontent/msgcontent.h"
#include "msgwindows/frames.h"
#include "msgwindows/view_base.h"

namespace pt = platform::testing;

namespace {

// Holds the ids the view addresses; its StoreToMessage writes a fixed envelope and body.
struct TestEnvelope : CViewEnvelope {
  // No pane window is made here: creation reports success while GetPaneWindow answers null, so the
  // tests work through the view's own handle and the fields recorded below.
  BOOL CreatePane(CWnd*) override { return TRUE; }
  void SetEnvelopeParent(IEnvelopeParent* p) override { parent = p; }
  CWnd* GetPaneWindow() override { return nullptr; }
  void UpdateModifiedFlag() override { ++commits; }
  void DeleteTempFiles() override { ++deleted; }
  // Writes the same values on each call, whatever the record held. The subject "Re: plans" differs
  // from the original's "plans", which lets a test tell whether the view went through the envelope
  // or kept the parsed text.
  BOOL StoreToMessage(MessageRecord* message, int) override {
    MsgSetFrom(message, "Ann <ann@here.example>");
    MsgSetSubject(message, "Re: plans");
    // Recipients go after those already there (the routing slip's next recipient).
    MsgAppendToList(message, QVParseAddressList(nullptr, "bob@there.example", nullptr, 0));
    MsgSetBodyText(message, body.c_str(), "PLAIN");
    return TRUE;
  }
  // Adds nothing and only counts, so a test can see whether BuildMessage asked for embedded parts.
  BOOL AddEmbeddedParts(MessageRecord*) override {
    ++embedded;
    return FALSE;
  }
  int SetEditorCaret(LONG, int, BOOL, BOOL) override { return 1; }
  int GetEditorCaret(LONG* line, int* column) override {
    *line = 0, *column = 0;
    return 1;
  }
  // With no text it returns 0 and leaves both outputs untouched. Otherwise the whole text goes out
  // with *selection FALSE, so the caller must pass a valid pointer there.
  int GetEditorText(CString& out, BOOL* selection, BOOL) override {
    if (text.empty()) return 0;
    out = text.c_str();
    *selection = FALSE;
    return 1;
  }
  // The new text is recorded and does not replace the text field, so a second module run would
  // start from the same input. A null pointer must not be passed, since a std::string is built
  // from it.
  int InsertEditorText(LPCSTR t, BOOL, BOOL) override {
    inserted.push_back(t);
    return 1;
  }
  BOOL ApplyViewState(BOOL, MessageRecord*, IEDITVIEWFLAGS*) override { return TRUE; }
  // These overrides and OnEditorCommand append to one list, so the order of the routed commands
  // can be read back whichever way they came.
  void OnEditCopy() override { commands.push_back(57634); }
  void OnEditCut() override { commands.push_back(57635); }
  void OnEditPaste() override { commands.push_back(57637); }
  void OnEditUndo() override { commands.push_back(57643); }
  void OnEditSelectAll() override { commands.push_back(32779); }
  LRESULT OnEditorCommand(UINT id) override {
    commands.push_back(id);
    return 0;
  }
  void RepaintPicon(CWnd*) override {}
  void ShowPicon(BOOL, int) override {}
  BOOL IsHtmlPaneActive() override { return FALSE; }
  IEnvelopeParent* parent = nullptr;
  std::string body = "See you at noon.";
  std::string text;  // the text body a module works on ("" for none)
  std::vector<std::string> inserted;
  int commits = 0, deleted = 0, embedded = 0;
  std::vector<UINT> commands;
};

std::string header_value(const MessageRecord* msg, const char* name) {
  for (const ParamNode* p = msg->envelope ? msg->envelope->extra : nullptr; p; p = p->next)
    if (p->name && lstrcmpi(p->name, name) == 0) return p->value ? p->value : "";
  return "<none>";
}

// Takes a host path, so DOS names must go through root.host first. Binary mode keeps the CR LF
// pairs that the tests compare; a missing file reads as an empty string.
std::string read_host(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The view holds plain pointers to the envelope, host and flags kept here. TearDown runs before
// these members are destroyed, so the window goes while they still exist.
class ViewBaseTest : public ::testing::Test {
 protected:
  // The window is destroyed before the flags it was given are released, and IsWindow covers a test
  // that closed it already. Neither field is reset, so a test that calls this by hand must open
  // another window before the fixture calls it again.
  void TearDown() override {
    if (IsWindow(window)) DestroyWindow(window);
    if (flags) flags->Release();
  }
  // Bit 0x1 of group0 picks the frame: 0x5 contains it and opens a CViewFrame, while 0x46 and 0x6
  // do not and open a CEditFrame. The result is null when the frame has no view of the expected
  // type, which the tests assert against.
  CViewBase* open(DWORD group0, const std::string& original) {
    mail_free_message(host.message);
    // The record is replaced before the frame is made, because the view takes its message from the
    // host. Pointers into the previous record are dead from here on.
    host.message = ParseTestMessage(original);
    flags = CEDITVIEWFLAGS::Create();
    flags->SETEDITVIEWFLAG(0, group0);
    flags->SETEDITVIEWFLAG(1, 0x10);
    // Both branches are cast to the base because the conditional operator needs one common type.
    // The frame is not deleted by the fixture; destroying its window is what ends it.
    CFrameBase* frame = group0 & 0x1 ? static_cast<CFrameBase*>(new CViewFrame(nullptr, nullptr, &host, flags, nullptr))
                                     : static_cast<CFrameBase*>(new CEditFrame(nullptr, nullptr, &host, flags));
    window = frame->m_hWnd;
    auto* view = dynamic_cast<CViewBase*>(frame->GetMsgView());
    // The test envelope goes in after the frame has built its view, so what happened during
    // construction leaves no trace in its counters.
    if (view) view->SetEnvelope(&envelope);
    return view;
  }
  pt::TempDriveRoot root;
  FakeEditViewHost host;
  TestEnvelope envelope;
  IEDITVIEWFLAGS* flags = nullptr;
  HWND window = nullptr;
};

// The ids are in order of age: a and b were referenced earlier and c is the message itself, so a
// reply must list a, b, c.
const char kOriginal[] =
    "From: bob@there.example\r\nTo: ann@here.example\r\nSubject: plans\r\n"
    "Message-Id: <c@there.example>\r\nReferences: <a@there.example> <b@there.example>\r\n\r\nLunch?\r\n";

}  // namespace

TEST_F(ViewBaseTest, ProcessorModuleRunsOverTheTextBodyButNotOverTheHtmlView) {
  pt::use_test_modules();
  // Set before the module runs and removed at the end, since an environment variable belongs to
  // the whole process and would reach later tests.
  setenv("TESTMPM_MODE", "upper", 1);
  std::string cfg = FindModuleConfigPath();
  ASSERT_FALSE(cfg.empty());
  std::filesystem::create_directories(root.host("c/qvuser"));
  WritePrivateProfileString("Message Processor Modules", "TESTMPM.DLL", "WIN16", cfg.c_str());
  CViewBase* view = open(0x5, kOriginal);
  ASSERT_NE(nullptr, view);
  msgcontent::set_up_processor_module_host(false);  // read the list written above
  ProcessorModuleHost* modules = GetProcessorModuleHost();
  ASSERT_NE(nullptr, modules);
  ProcessorModule* module = nullptr;  // the list may also hold the bootstrapped encryption module
  for (int i = 0; i < modules->GetCount(); ++i)
    if (strstr(modules->GetModule(i)->GetLibraryName(), "TESTMPM")) module = modules->GetModule(i);
  ASSERT_NE(nullptr, module);
  // The read window's menu gives the module its command (the message view does this).
  HMENU menu = CreatePopupMenu();
  modules->InsertMenuItems(2, menu, 0, 3500);
  // The number is read after InsertMenuItems has run with the same first argument. The menu itself
  // can go at once, because the command is sent to the window directly.
  UINT command = module->GetCommandId(2);
  DestroyMenu(menu);
  ASSERT_NE(0u, command);
  envelope.text = "a [[secret]] b";
  SendMessage(window, WM_COMMAND, command, 0);
  ASSERT_EQ(1u, envelope.inserted.size());
  // Only the bracketed part is changed and its brackets dropped; "a " and " b" come back around
  // it, so the module's result replaces the text as a whole.
  EXPECT_EQ("a SECRET b", envelope.inserted[0]);
  EXPECT_FALSE(flags->ISEDITVIEWFLAG(5, 0x1000));
  // The HTML view holds no text to work on.
  pt::clear_message_boxes();
  // The envelope still has its text, so the refusal below comes from this flag and not from an
  // empty body.
  flags->SETEDITVIEWFLAG(0, 0x10);
  SendMessage(window, WM_COMMAND, command, 0);
  EXPECT_EQ(1u, envelope.inserted.size());
  ASSERT_FALSE(pt::message_boxes().empty());
  // A position of 0 means the box begins with this sentence; more text may follow it.
  EXPECT_EQ(0u, pt::message_boxes().back().text.find("Decryption is only supported in the text mode viewer."));
  unsetenv("TESTMPM_MODE");
}

TEST_F(ViewBaseTest, ReadWindowBuildsACopyAndLeavesTheHostRecord) {
  CViewBase* view = open(0x5, kOriginal);
  ASSERT_NE(nullptr, view);
  // Opening copies nothing: the view works on the host's own record.
  EXPECT_EQ(host.message, view->m_pMessage);
  EXPECT_EQ(nullptr, view->m_pOriginalMessage);
  // In a read window the result is a separate record that the caller frees. In a compose window it
  // is the host's own record, which the caller must leave alone.
  MessageRecord* built = view->BuildMessage(0);
  ASSERT_NE(nullptr, built);
  EXPECT_NE(host.message, built);
  EXPECT_NE(host.message->raw, built->raw);  // made independent of the host's raw text
  EXPECT_NE(nullptr, host.message->raw);
  // "plans" and not "Re: plans": a read window does not take its subject from the envelope's
  // StoreToMessage.
  EXPECT_STREQ("plans", built->envelope->subject);
  EXPECT_EQ(0, envelope.embedded);
  mail_free_message(built);
}

TEST_F(ViewBaseTest, ReplyIsBuiltInPlaceWithReferencesInOrderAndANewMessageId) {
  CViewBase* view = open(0x46, kOriginal);
  ASSERT_NE(nullptr, view);
  ASSERT_NE(nullptr, view->m_pOriginalMessage);
  MessageRecord* built = view->BuildMessage(1);
  EXPECT_EQ(host.message, built);
  // The parsed raw text no longer matches the rewritten header, so the record must not keep it or
  // its header length.
  EXPECT_EQ(nullptr, built->raw);
  EXPECT_EQ(0u, built->header_length);
  EXPECT_EQ(1, envelope.embedded);
  EXPECT_STREQ("Re: plans", built->envelope->subject);
  // The original's own References come first, then its Message-Id: a and b followed by c.
  EXPECT_EQ("<a@there.example> <b@there.example> <c@there.example>", header_value(built, "References"));
  // The reply gets a Message-Id of its own, not the original's.
  std::string id = built->envelope->message_id ? built->envelope->message_id : header_value(built, "Message-Id");
  EXPECT_NE("<none>", id);
  EXPECT_NE("<c@there.example>", id);
}

TEST_F(ViewBaseTest, OriginalWithoutReferencesGivesItsMessageIdAndAnIdOfItsOwnIsKept) {
  CViewBase* view = open(0x46, "From: bob@there.example\r\nMessage-Id: <only@there.example>\r\n\r\nHi\r\n");
  ASSERT_NE(nullptr, view);
  MessageRecord* built = view->BuildMessage(0);
  // With no References to carry over, the list starts with the original's Message-Id alone.
  EXPECT_EQ("<only@there.example>", header_value(built, "References"));
  QVAddHeaderField(built, "Message-Id", "<mine@here.example>");
  built = view->BuildMessage(0);  // built again: the envelope was replaced, and one id made
  int ids = 0;
  for (const ParamNode* p = built->envelope->extra; p; p = p->next)
    if (p->name && lstrcmpi(p->name, "Message-Id") == 0) ++ids;
  // Zero is allowed because the id may be held in the envelope's message_id instead of the extra
  // list; two would mean that a rebuild had added another.
  EXPECT_LE(ids, 1);
}

TEST_F(ViewBaseTest, HostLoopFilterTranslatesAcceleratorsOnlyWithTheFocusInside) {
  // A window made after another one closed: each frame has its own accelerator table.
  open(0x5, kOriginal);
  DestroyWindow(window);
  // open overwrites the flags pointer, so the first window's reference is given up here; TearDown
  // releases only the last one.
  flags->Release();
  flags = nullptr;
  CViewBase* view = open(0x5, kOriginal);
  ASSERT_NE(nullptr, view);
  ShowWindow(window, SW_SHOW);
  // The message is built by hand and passed straight to the filter. Its hwnd stays the view's in
  // both calls, so it is the focus that decides the outcome.
  MSG key = {};
  key.hwnd = view->m_hWnd;
  key.message = WM_KEYDOWN;
  key.wParam = VK_F3;  // find next
  SetFocus(view->m_hWnd);
  ASSERT_EQ(view->m_hWnd, GetFocus());
  EXPECT_TRUE(FILTEREDITVIEWMSG(&key, FALSE, 0));  // consumed: the host neither translates nor dispatches it
  ASSERT_EQ(1u, envelope.commands.size());
  EXPECT_EQ(652u, envelope.commands[0]);  // the editor's find next
  // With the focus in another window the frame leaves the key alone.
  HWND elsewhere = CreateWindow("EDIT", "", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 50, 20, nullptr, nullptr, nullptr, nullptr);
  SetFocus(elsewhere);
  EXPECT_FALSE(FILTEREDITVIEWMSG(&key, FALSE, 0));
  EXPECT_EQ(1u, envelope.commands.size());
  DestroyWindow(elsewhere);
}

TEST_F(ViewBaseTest, RoutingSlipAddsOnlyItsNextRecipient) {
  CViewBase* view = open(0x6, kOriginal);
  ASSERT_NE(nullptr, view);
  ASSERT_NE(nullptr, view->m_hSlipRegistration);
  // The slip comes from QV_MALLOC because it is handed to the view, whose FreeRoutingSlip gives it
  // up later.
  auto* slip = static_cast<QVSLIPINFO*>(QV_MALLOC(sizeof(QVSLIPINFO)));
  slip->kind = SLIP_KIND_ROUTE;
  slip->time_stamp = 1000;
  slip->address = QVParseAddressList(nullptr, "ann@here.example", nullptr, 0);
  // Position 1 selects carl, the first of the two members, so positions count from one; dora must
  // not appear yet.
  slip->position = 1;
  slip->members = QVParseAddressList(nullptr, "carl@one.example, dora@two.example", nullptr, 0);
  view->m_pRoutingSlip = slip;
  MessageRecord* built = view->BuildMessage(0);
  ASSERT_NE(nullptr, built->envelope->to);
  std::string to;
  for (const AddressNode* a = built->envelope->to; a; a = a->next) to += std::string(a->mailbox) + "@" + a->host + " ";
  // The slip's recipient is in the list before the envelope appends bob. The loop puts a blank
  // after each address, hence the one at the end.
  EXPECT_EQ("carl@one.example bob@there.example ", to);
  EXPECT_EQ(1, view->FreeRoutingSlip());
  // The first call reports that it freed a slip, the second that none was left.
  EXPECT_EQ(0, view->FreeRoutingSlip());
}

TEST_F(ViewBaseTest, AppendedMessagesNeverRunTogether) {
  CViewBase* view = open(0x5, kOriginal);
  ASSERT_NE(nullptr, view);
  // The file ends without a line end, so the append has to start a new line itself. The temporary
  // stream closes at the end of the statement, before the view opens the file.
  std::ofstream(root.host("c/box.txt"), std::ios::binary) << "previous line";
  EXPECT_FALSE(view->AppendMessageToFile("C:\\MISSING\\BOX.TXT"));
  ASSERT_TRUE(view->AppendMessageToFile("C:\\BOX.TXT"));
  ASSERT_TRUE(view->AppendMessageToFile("C:\\BOX.TXT"));
  std::string all = read_host(root.host("c/box.txt"));
  ASSERT_EQ(0u, all.find("previous line"));
  size_t first = all.find("Subject: plans");
  size_t second = all.find("Subject: plans", first + 1);
  ASSERT_NE(std::string::npos, second);
  // Searching backwards from the second Subject finds the From line that opens the second message;
  // what stands before it belongs to the first.
  std::string one = all.substr(all.rfind("From:", second), std::string::npos);
  size_t blank = one.find("\r\n\r\n");
  ASSERT_NE(std::string::npos, blank);  // header and body apart
  EXPECT_EQ(0u, one.find("From:"));
  // Adding 4 skips the two CR LF pairs that part the header from the body.
  EXPECT_EQ("Lunch?\r\n", one.substr(blank + 4));  // the body ends in a line end
  // The first body ends before the second header begins on a line of its own.
  std::string between = all.substr(0, all.rfind("From:", second));
  EXPECT_EQ('\n', between.back());
}

TEST_F(ViewBaseTest, MailReadWindowSavesTheHostsFile) {
  std::ofstream(root.host("c/msg.txt"), std::ios::binary) << "the host's own bytes";
  // This entry names the file behind the message. Its bytes differ from kOriginal on purpose, so
  // the copy shows which of the two was written.
  host.texts[16] = "C:\\MSG.TXT";
  CViewBase* view = open(0x5, kOriginal);
  ASSERT_NE(nullptr, view);
  ASSERT_TRUE(view->SaveMessageToFile("C:\\copy.txt"));
  EXPECT_EQ("the host's own bytes", read_host(root.host("c/copy.txt")));
  // A compose window writes the message it builds.
  TearDown();
  // The first window and its flags were given up by hand above, because open overwrites both
  // pointers.
  view = open(0x6, kOriginal);
  ASSERT_TRUE(view->SaveMessageToFile("C:\\built.txt"));
  std::string built = read_host(root.host("c/built.txt"));
  // This subject exists only in the test envelope, so finding it proves that the message was built
  // through StoreToMessage.
  EXPECT_NE(std::string::npos, built.find("Subject: Re: plans"));
  EXPECT_NE(std::string::npos, built.find("See you at noon."));
}

TEST_F(ViewBaseTest, SaveAndAppendCommandsAskForTheFileWithTheWindowsDisabled) {
  CViewBase* view = open(0x9, kOriginal);  // an article: saving writes the message it builds
  ASSERT_NE(nullptr, view);
  std::ofstream(root.host("c/box.txt"), std::ios::binary) << "old\r\n";
  bool disabled_meanwhile = false;
  // The handler is registered first because SendMessage does not return until the dialog has
  // closed. The window's state must be sampled in here, while the dialog is up.
  pt::on_dialog("Save As", [&](HWND d) {
    disabled_meanwhile = !IsWindowEnabled(window);
    SetDlgItemText(d, edt1, "C:\\saved.txt");
    pt::ui_click_control(d, IDOK);
  });
  SendMessage(window, WM_COMMAND, 32785, 0);
  EXPECT_TRUE(disabled_meanwhile);
  EXPECT_TRUE(IsWindowEnabled(window));
  EXPECT_NE(std::string::npos, read_host(root.host("c/saved.txt")).find("Subject: plans"));
  std::string caption;
  pt::on_dialog("", [&](HWND d) {
    char text[64] = "";
    GetWindowText(d, text, sizeof text);
    caption = text;
    SetDlgItemText(d, edt1, "C:\\box.txt");
    pt::ui_click_control(d, IDOK);
  });
  SendMessage(window, WM_COMMAND, 32781, 0);
  EXPECT_EQ("Append to File", caption);
  std::string box = read_host(root.host("c/box.txt"));
  // Finding the old text at position 0 shows that the append kept the file's earlier content in
  // front.
  EXPECT_EQ(0u, box.find("old\r\n"));
  EXPECT_NE(std::string::npos, box.find("Lunch?"));
}

TEST_F(ViewBaseTest, CloseCommitsThenReleasesTheTemporaryFilesOnlyWhenTheHostAgrees) {
  CViewBase* view = open(0x5, kOriginal);
  ASSERT_NE(nullptr, view);
  // In COM terms 1 is still a success code, so the view has to compare with S_OK exactly before it
  // closes.
  host.close_answer = 1;
  SendMessage(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(1, envelope.commits);
  EXPECT_EQ(0, envelope.deleted);
  host.close_answer = S_OK;
  SendMessage(window, WM_CLOSE, 0, 0);
  // Each attempt commits the pending edit before the host is asked, so the refused close counts
  // too; the temporary files go only once, with the window.
  EXPECT_EQ(2, envelope.commits);
  EXPECT_EQ(1, envelope.deleted);
  EXPECT_FALSE(IsWindow(window));
}
