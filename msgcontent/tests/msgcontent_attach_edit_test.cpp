// Attaching and editing in the attachment pane: both forms of the open dialog's multiple
// selection and the 200-position limit, the description dialog (107) answered through the
// layer's dialog hooks, groups of files, editing in modify mode, deleting rows and groups,
// and the rows that belong to an HTML body.
#include <platform/ui_testing.h>
#include <win/commdlg.h>
#include <win/controls.h>

#include <memory>

#include "pane_fixture.h"
#include "msgcontent/attach_desc_dlg.h"
#include "msgcontent/attach_list.h"
#include "msgcontent/module_host.h"
#include "msgcontent_fixture.h"

using namespace mctest;
namespace pt = platform::testing;

namespace {

// Copies into a std::string so that EXPECT_EQ compares contents, not pointers, and can print both
// sides.
std::string text_of(const CString& s) { return static_cast<LPCSTR>(s); }

// Covers ParseMultiSelectResult with the two layouts of a multiple selection: directory and names
// separated by NULs, or by blanks when old_shell is set. The directory is joined to each name, and
// a buffer with one full path comes back unchanged.
TEST(MultiSelect, SplitsBothShellFormsIntoPaths) {
  struct Case {
    // A std::string with an explicit length keeps the embedded NULs; built from a plain literal it
    // would end at the first one, leaving just the directory.
    std::string buffer;
    bool old_shell;
    std::vector<std::string> paths;
  } cases[] = {
      {std::string("C:\\DIR\0a.txt\0b.txt\0c.txt\0\0", 27), false, {"C:\\DIR\\a.txt", "C:\\DIR\\b.txt", "C:\\DIR\\c.txt"}},
      {"C:\\DIR a.txt b.txt c.txt", true, {"C:\\DIR\\a.txt", "C:\\DIR\\b.txt", "C:\\DIR\\c.txt"}},
      // A drive root already ends with its separator.
      {std::string("C:\\\0a.txt\0b.txt\0\0", 17), false, {"C:\\a.txt", "C:\\b.txt"}},
      {"C:\\ a.txt b.txt", true, {"C:\\a.txt", "C:\\b.txt"}},
      // One file: the buffer holds its full path.
      {std::string("C:\\DIR\\only.txt\0\0", 17), false, {"C:\\DIR\\only.txt"}},
      {"C:\\DIR\\only.txt", true, {"C:\\DIR\\only.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buffer);
    // The buffer is zero-filled and much longer than any case, so the blank-separated texts,
    // copied without their terminator, still end in NUL.
    std::vector<char> buf(4096, '\0');
    memcpy(buf.data(), c.buffer.data(), c.buffer.size());
    std::vector<CString> paths;
    ASSERT_EQ(0, ParseMultiSelectResult(buf.data(), buf.size(), c.old_shell, paths));
    std::vector<std::string> got;
    for (const CString& p : paths) got.push_back(text_of(p));
    EXPECT_EQ(c.paths, got);
  }
}

// The directory takes 6 bytes. file0.txt to file9.txt then take 10 bytes each with their
// separator, so they start at 7, 17 and so on up to 97; from file10.txt at 107 the step is 11.
// file18.txt starts at 195 and file19.txt at 206, which is the first name past the limit.
TEST(MultiSelect, ANameBeyondPosition200IsRefused) {
  for (bool old_shell : {false, true}) {
    std::vector<char> buf(4096, '\0');
    std::string text = "C:\\DIR";
    char sep = old_shell ? ' ' : '\0';
    size_t at = text.size();
    memcpy(buf.data(), text.data(), text.size());
    int names = 0;
    // The loop tests the end of the last name: it still runs with at equal to 227 and stops at
    // 238, so the selection goes well past position 200.
    while (at < 230) {
      buf[at++] = sep;
      std::string name = "file" + std::to_string(names++) + ".txt";
      memcpy(buf.data() + at, name.data(), name.size());
      at += name.size();
    }
    std::vector<CString> paths;
    EXPECT_EQ(-1, ParseMultiSelectResult(buf.data(), buf.size(), old_shell, paths)) << old_shell;
    // One name out of range refuses the whole selection; the names before it are not handed out as
    // a partial result.
    EXPECT_TRUE(paths.empty());
    // The same selection cut to names that start by position 200 is taken.
    std::vector<char> fits(buf.begin(), buf.begin() + 195);
    // The cut keeps bytes 0 to 194, that is file0.txt to file17.txt and the separator before
    // file18.txt. Padding with zeros ends the list again and restores the full buffer size, so in
    // the blank-separated form the parser also meets a trailing blank.
    fits.resize(4096, '\0');
    EXPECT_EQ(0, ParseMultiSelectResult(fits.data(), fits.size(), old_shell, paths));
    EXPECT_GT(paths.size(), 10u);
  }
}

// Joins the working directory helpers of Fixture with the pane, flags and frame of PaneHolder. In
// these tests work() names a file for the host's own file calls, while dos() gives the path that
// the code under test receives.
class AttachEdit : public Fixture, public PaneHolder {
 protected:
  // The module entry is written before the module host is set up, and the pane is opened after
  // both. The two files must exist before a test attaches them, and their exact lengths are
  // checked as size texts further down.
  void SetUp() override {
    // No attachment module for these cases: the list names none that loads.
    std::string cfg = FindModuleConfigPath();
    WritePrivateProfileString("Message Processor Modules", "NOMODULE.DLL", "OFF", cfg.c_str());
    msgcontent::set_up_processor_module_host(false);
    ASSERT_TRUE(open(0x2));
    write_host(work("notes.txt"), "some notes\r\n");
    write_host(work("pic.gif"), "GIF89a....");
  }
  // The pane is closed first and the module host set up again afterwards, so that the next test
  // does not start with this one's host.
  void TearDown() override {
    close();
    msgcontent::set_up_processor_module_host(false);
  }
  // Answers the next description dialog: the handler may change it, then OK is clicked.
  void answer_description(std::function<void(HWND)> change = nullptr) {
    // The handler runs later, inside the modal call and after this function has returned, so
    // change is captured by value. A handler serves one dialog: a test that opens the dialog again
    // has to register again, before the call that opens it.
    pt::on_dialog_template("#107", [change](HWND d) {
      if (change) change(d);
      pt::ui_click_control(d, IDOK);
    });
  }
  static std::string item_text(HWND d, int id) {
    char buf[256] = "";
    GetDlgItemText(d, id, buf, sizeof buf);
    return buf;
  }
  // Reads the selected list entry, not the edit text. With no selection CB_GETCURSEL gives CB_ERR,
  // which is negative, and the result is an empty string.
  static std::string combo_text(HWND d, int id) {
    char buf[64] = "";
    LRESULT sel = SendDlgItemMessage(d, id, CB_GETCURSEL, 0, 0);
    if (sel >= 0) SendDlgItemMessage(d, id, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(buf));
    return buf;
  }
  static void choose(HWND d, int id, const char* text) {
    // Starting at -1 searches the list from its top. CB_SELECTSTRING matches by prefix and ignores
    // case.
    SendDlgItemMessage(d, id, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
    // A selection made by message sends no notification to the parent, so CBN_SELCHANGE is sent by
    // hand; without it the dialog would not react to the new type or subtype.
    SendMessage(d, WM_COMMAND, static_cast<WPARAM>(id), MAKELPARAM(0, CBN_SELCHANGE));
  }
};

// Two dialogs follow each other inside OnAttachFile: the file dialog picks the path, then the
// description dialog opens already filled from that file. Both handlers are registered beforehand
// because the call does not return until both dialogs are closed.
TEST_F(AttachEdit, PickedFileIsDescribedAndAppended) {
  std::string seen_description, seen_type, seen_subtype;
  bool options_enabled = false;
  pt::on_dialog("Attach file", [this](HWND d) {
    SetDlgItemText(d, edt1, dos("notes.txt").c_str());
    pt::ui_click_control(d, IDOK);
  });
  answer_description([&](HWND d) {
    seen_description = item_text(d, IDC_AD_DESCRIPTION);
    seen_type = combo_text(d, IDC_AD_TYPE);
    seen_subtype = combo_text(d, IDC_AD_SUBTYPE);
    // Read while the type is still TEXT; this is the counterpart of the external-body case, where
    // the same control must be disabled.
    options_enabled = IsWindowEnabled(GetDlgItem(d, IDC_AD_NORMAL)) != 0;
    SetDlgItemText(d, IDC_AD_DESCRIPTION, "My notes");
  });
  // Cleared first so that finding the bit set after the call proves that attaching set it.
  flags_->CLEAREDITVIEWFLAG(5, 0x1);
  ASSERT_TRUE(CAttachList::OnAttachFile(pane_.get()));
  EXPECT_EQ("notes.txt", seen_description);
  EXPECT_EQ("TEXT", seen_type);
  EXPECT_EQ("plain", seen_subtype);
  EXPECT_TRUE(options_enabled);
  ASSERT_EQ(1, pane_->GetRowCount());
  CAttachItem* node = pane_->GetRow(0);
  EXPECT_EQ("My notes", text_of(node->GetDescription()));
  EXPECT_EQ("TEXT/plain", text_of(node->GetContentTypeText()));
  EXPECT_EQ("notes.txt", text_of(node->GetFileName()));
  // "some notes" is 10 bytes and CR LF adds 2.
  EXPECT_EQ("12", text_of(node->GetSizeText()));
  EXPECT_EQ(0u, node->GetOptionFlags());
  EXPECT_TRUE(flags_->ISEDITVIEWFLAG(5, 0x1));
  // The list box must hold as many entries as the pane counts rows; the two are separate records
  // of the same list.
  EXPECT_EQ(1, SendMessage(pane_->m_hWnd, LB_GETCOUNT, 0, 0));
}

// The blank-separated form of a selection would cut this path at its blank and give two names. A
// single picked path has to come through whole, as one row.
TEST_F(AttachEdit, PickedFileWithBlanksInItsNameIsOneFile) {
  write_host(work("odd name.txt"), "x");
  pt::on_dialog("Attach file", [this](HWND d) {
    SetDlgItemText(d, edt1, dos("odd name.txt").c_str());
    pt::ui_click_control(d, IDOK);
  });
  answer_description();
  ASSERT_TRUE(CAttachList::OnAttachFile(pane_.get()));
  ASSERT_EQ(1, pane_->GetRowCount());
  EXPECT_EQ("odd name.txt", text_of(pane_->GetRow(0)->GetFileName()));
}

TEST_F(AttachEdit, MissingFileAndCancelAttachNothing) {
  // No description handler is registered yet: the missing file is reported by the box, and the
  // call fails without one.
  EXPECT_FALSE(CAttachList::AttachFileWithDialog(dos("gone.txt").c_str(), pane_.get()));
  auto boxes = pt::message_boxes();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("File does not exist!", boxes[0].text);
  // The file exists this time, so the description dialog does open, and Cancel must leave the pane
  // without a new row.
  pt::on_dialog_template("#107", [](HWND d) { pt::ui_click_control(d, IDCANCEL); });
  EXPECT_FALSE(CAttachList::AttachFileWithDialog(dos("notes.txt").c_str(), pane_.get()));
  EXPECT_EQ(0, pane_->GetRowCount());
  // A path typed into the dialog that names no file keeps it open with the same box.
  pt::clear_message_boxes();
  pt::on_dialog_template("#107", [this](HWND d) {
    SetDlgItemText(d, IDC_AD_PATH, dos("nowhere.txt").c_str());
    pt::ui_click_control(d, IDOK);
    EXPECT_TRUE(IsWindow(d));
    // The refused OK leaves the dialog running, so the handler has to end it itself; otherwise the
    // modal call would not return.
    pt::ui_click_control(d, IDCANCEL);
  });
  EXPECT_FALSE(CAttachList::AttachFileWithDialog(dos("notes.txt").c_str(), pane_.get()));
  ASSERT_EQ(1u, pt::message_boxes().size());
  EXPECT_EQ("File does not exist!", pt::message_boxes()[0].text);
}

// Walks the type lists through three states in one dialog: the file's own type, then
// MESSAGE/external-body, then the refused MULTIPART. OK is clicked after the last, so the row
// shows what the dialog held once the change had been refused.
TEST_F(AttachEdit, ExternalBodyDisablesOptionsAndMultipartIsRefused) {
  bool normal_checked = false, options_disabled = false;
  std::string type_after;
  answer_description([&](HWND d) {
    choose(d, IDC_AD_TYPE, "MESSAGE");
    choose(d, IDC_AD_SUBTYPE, "external-body");
    // Must be read here, before the next choose() moves the type away from external-body again.
    options_disabled = !IsWindowEnabled(GetDlgItem(d, IDC_AD_NORMAL));
    normal_checked = IsDlgButtonChecked(d, IDC_AD_NORMAL) == 1;
    // The dialog stands at MESSAGE/external-body at this point. The refusal goes back to the type
    // found for the file, TEXT/plain, and not to this previous choice.
    choose(d, IDC_AD_TYPE, "MULTIPART");
    type_after = combo_text(d, IDC_AD_TYPE) + "/" + combo_text(d, IDC_AD_SUBTYPE);
  });
  ASSERT_TRUE(CAttachList::AttachFileWithDialog(dos("notes.txt").c_str(), pane_.get()));
  EXPECT_TRUE(options_disabled);
  EXPECT_TRUE(normal_checked);
  // The refused type change puts the file's type and subtype back together.
  EXPECT_EQ("TEXT/plain", type_after);
  auto boxes = pt::message_boxes();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("Can't modify attachment type to multipart message type", boxes[0].text);
  EXPECT_EQ("TEXT/plain", text_of(pane_->GetRow(0)->GetContentTypeText()));
}

TEST_F(AttachEdit, ModifyKeepsOptionsAndDisablesPathAndTypes) {
  answer_description();
  ASSERT_TRUE(CAttachList::AttachFileWithDialog(dos("notes.txt").c_str(), pane_.get()));
  CAttachItem* node = pane_->GetRow(0);
  // Options are set straight on the node, with values that differ from the 0 a new attachment
  // gets, so an edit that wrote the defaults back would show.
  node->SetOptionFlags(7);
  node->SetOptionText("kept");
  bool path_off = false, type_off = false;
  // This handler changes just the description; type, flags and option text checked below must
  // survive the OK untouched.
  answer_description([&](HWND d) {
    path_off = !IsWindowEnabled(GetDlgItem(d, IDC_AD_PATH));
    type_off = !IsWindowEnabled(GetDlgItem(d, IDC_AD_TYPE)) && !IsWindowEnabled(GetDlgItem(d, IDC_AD_SUBTYPE));
    SetDlgItemText(d, IDC_AD_DESCRIPTION, "Renamed");
  });
  flags_->CLEAREDITVIEWFLAG(5, 0x1);
  // EditSelected takes its row from the list's selection, so a row must be selected first.
  pane_->SelectRow(0);
  CAttachList::EditSelected(pane_.get());
  EXPECT_TRUE(path_off);
  EXPECT_TRUE(type_off);
  EXPECT_EQ("Renamed", text_of(node->GetDescription()));
  EXPECT_EQ("TEXT/plain", text_of(node->GetContentTypeText()));
  EXPECT_EQ(7u, node->GetOptionFlags());
  EXPECT_EQ("kept", text_of(node->GetOptionText()));
  EXPECT_TRUE(flags_->ISEDITVIEWFLAG(5, 0x1));
  // Modify mode does not check the file: it may be gone by now.
  std::filesystem::remove(work("notes.txt"));
  answer_description([](HWND d) { SetDlgItemText(d, IDC_AD_DESCRIPTION, "Again"); });
  // Sets the same path again, which now names no file. AttachFileWithDialog would refuse it with a
  // box, while EditItemAt still opens the dialog and stores the new description.
  node->SetPath(dos("notes.txt").c_str());
  EXPECT_TRUE(CAttachList::EditItemAt(0, pane_.get()));
  EXPECT_EQ("Again", text_of(node->GetDescription()));
  EXPECT_TRUE(pt::message_boxes().empty());
  // Row -1, the value a list box reports for no selection, is refused; no handler is registered
  // for it.
  EXPECT_FALSE(CAttachList::EditItemAt(-1, pane_.get()));
}

TEST_F(AttachEdit, GroupsOfFilesAndDeletingRowsAndGroups) {
  CAttachItem* group = CAttachList::AddMultipartGroup(pane_.get());
  ASSERT_NE(nullptr, group);
  EXPECT_EQ(ATTACH_ICON_FOLDER, group->GetIconId());
  EXPECT_EQ("MULTIPART/mixed", text_of(group->GetContentTypeText()));
  // AddFile asks nothing: it appends to the group without a description dialog, so no handler is
  // needed here.
  CAttachItem* a = CAttachList::AddFile(group, dos("notes.txt").c_str(), pane_.get());
  CAttachItem* b = CAttachList::AddFile(group, dos("pic.gif").c_str(), pane_.get());
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  // A missing file gives a null node and adds no child. The row count after expanding confirms it:
  // the group and two files make 3, not 4.
  EXPECT_EQ(nullptr, CAttachList::AddFile(group, dos("gone.txt").c_str(), pane_.get()));
  EXPECT_EQ(1, pane_->GetRowCount());  // a new group stays collapsed
  EXPECT_EQ(1, a->GetLevel());
  EXPECT_EQ("IMAGE/gif", text_of(b->GetContentTypeText()));
  // "GIF89a" is 6 bytes and the four dots make 10.
  EXPECT_EQ("10", text_of(b->GetSizeText()));
  pane_->ExpandGroup(group);
  ASSERT_EQ(3, pane_->GetRowCount());
  // Deleting both children one by one takes the group's row with the last.
  EXPECT_TRUE(CAttachList::DeleteItemAt(2, pane_.get()));
  // The rows go from 3 to 2 with the first child, then from 2 to 0, because the second deletion
  // also removes the emptied group. The higher row is deleted first so that the index of the other
  // stays valid.
  EXPECT_EQ(2, pane_->GetRowCount());
  EXPECT_TRUE(CAttachList::DeleteItemAt(1, pane_.get()));
  EXPECT_EQ(0, pane_->GetRowCount());
  EXPECT_EQ(0, SendMessage(pane_->m_hWnd, LB_GETCOUNT, 0, 0));
  // A group with its subtree goes at once; several selected rows go from the last up.
  CAttachItem* g2 = CAttachList::AddMultipartGroup(pane_.get());
  CAttachList::AddFile(g2, dos("notes.txt").c_str(), pane_.get());
  pane_->ExpandGroup(g2);
  // Needed for pic.gif alone, which is attached through the dialog as a top-level row after the
  // group.
  answer_description();
  ASSERT_TRUE(CAttachList::AttachFileWithDialog(dos("pic.gif").c_str(), pane_.get()));
  ASSERT_EQ(3, pane_->GetRowCount());
  // Deleting row 0 takes the group and its child, so 3 rows become 1 and pic.gif moves up to row
  // 0.
  EXPECT_TRUE(CAttachList::DeleteItemAt(0, pane_.get()));
  ASSERT_EQ(1, pane_->GetRowCount());
  EXPECT_EQ("pic.gif", text_of(pane_->GetRow(0)->GetFileName()));
  // With no row selected there is nothing to delete, which is reported as failure; the same call
  // succeeds after SelectRow.
  EXPECT_FALSE(CAttachList::DeleteSelected(pane_.get()));
  pane_->SelectRow(0);
  EXPECT_TRUE(CAttachList::DeleteSelected(pane_.get()));
  EXPECT_EQ(0, pane_->GetRowCount());
  EXPECT_FALSE(CAttachList::DeleteItemAt(-1, pane_.get()));
}

// Of the four rows, "page" goes with its subtype html and "image" with its source URL cid:1.
// "keep" stays although its URL is not empty, so having some URL is not enough to be removed.
TEST_F(AttachEdit, RemovesRowsOfAnHtmlBody) {
  auto add = [this](const char* name, const char* subtype, const char* url) {
    auto* n = new CAttachItem(name, 138, 0);
    n->SetType("TEXT");
    n->SetSubtype(subtype);
    n->SetSourceUrl(url);
    pane_->AppendRow(n);
  };
  add("page", "html", "");
  add("keep", "plain", "x");
  add("image", "gif", "cid:1");
  add("last", "plain", "");
  EXPECT_TRUE(CAttachList::RemoveHtmlItems(pane_.get()));
  ASSERT_EQ(2, pane_->GetRowCount());
  EXPECT_EQ("keep", text_of(pane_->GetRow(0)->GetDescription()));
  EXPECT_EQ("last", text_of(pane_->GetRow(1)->GetDescription()));
  // The result tells whether a row was removed, so a second run over the remaining two rows
  // returns FALSE.
  EXPECT_FALSE(CAttachList::RemoveHtmlItems(pane_.get()));
}

// The row must point to the encoded copy, not to the picked pic.gif; the path is turned into a
// host path so that the test can read the copy's first bytes.
TEST_F(AttachEdit, UuencodedCopyIsAttached) {
  std::string picked;
  pt::on_dialog("File to uuencode", [this](HWND d) {
    SetDlgItemText(d, edt1, dos("pic.gif").c_str());
    pt::ui_click_control(d, IDOK);
  });
  answer_description();
  ASSERT_TRUE(CAttachList::UuencodeAndAttach(pane_.get()));
  ASSERT_EQ(1, pane_->GetRowCount());
  std::string host = platform::dos_to_host(pane_->GetRow(0)->GetPath());
  // Position 0 means that the file starts with the uuencode header line; a match further in would
  // not do.
  EXPECT_EQ(0u, read_host(host).find("begin "));
  EXPECT_FALSE(CAttachList::UuencodeAndAttach(pane_.get()));  // no handler: Cancel
}

// A host that also offers the help interface and records the calls to it, so that a test can see
// whether the Help button reached it and with which context.
class HelpHost : public FakeHost, public IEDITVIEWHELP {
 public:
  int helps = 0;
  // Starts at a value other than the expected 0, so reading 0 later proves that ONHELP delivered
  // it.
  DWORD context = 99;
  // The cast to IEDITVIEWHELP matters: with two interface bases the object has more than one
  // interface pointer, and the caller needs the one for the requested interface. Other interfaces
  // are refused.
  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    if (IsEqualGUID(iid, IID_IEDITVIEWHELP)) {
      *out = static_cast<IEDITVIEWHELP*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  // Fixed counts, because the host lives on the test's stack and must never delete itself on
  // Release.
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(RESERVED1)() override { return S_OK; }
  STDMETHOD(RESERVED2)() override { return S_OK; }
  STDMETHOD(ONHELP)(DWORD c) override {
    ++helps;
    context = c;
    return S_OK;
  }
};

TEST_F(AttachEdit, HelpGoesToTheHostsHelpInterfaceExceptInADocumentSend) {
  HelpHost host;
  bool help_enabled = false;
  pt::on_dialog_template("#107", [&](HWND d) {
    help_enabled = IsWindowEnabled(GetDlgItem(d, IDC_AD_HELP)) != 0;
    // Help leaves the dialog open, so Cancel is needed to end it.
    pt::ui_click_control(d, IDC_AD_HELP);
    pt::ui_click_control(d, IDCANCEL);
  });
  CAttachDescDlg dialog("d", dos("notes.txt").c_str(), &frame_);
  // The host must be set before DoModal. The cast names which of the two interface bases is
  // passed.
  dialog.SetHost(static_cast<IEDITVIEWBASIC*>(&host), flags_);
  EXPECT_EQ(IDCANCEL, dialog.DoModal());
  EXPECT_TRUE(help_enabled);
  EXPECT_EQ(1, host.helps);
  EXPECT_EQ(0u, host.context);
  // With this bit set the same host, which still offers the help interface, must no longer get an
  // enabled Help button. The bit is set between two dialog objects, and the second one is built
  // afterwards.
  flags_->SETEDITVIEWFLAG(0, 0x100);
  pt::on_dialog_template("#107", [&](HWND d) {
    help_enabled = IsWindowEnabled(GetDlgItem(d, IDC_AD_HELP)) != 0;
    pt::ui_click_control(d, IDCANCEL);
  });
  CAttachDescDlg again("d", dos("notes.txt").c_str(), &frame_);
  again.SetHost(static_cast<IEDITVIEWBASIC*>(&host), flags_);
  again.DoModal();
  EXPECT_FALSE(help_enabled);
}

}  // namespace
