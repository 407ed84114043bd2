// Recipient hand-off: quoting tables, the hook (by absolute path, none present, traces),
// QVABAddName for groups and fax entries, transport tags, and SAVEADDRESS.
#include "contacts_fixture.h"

#include <carriermgr.h>

#include <platform/gdi_testing.h>
#include <platform/ui_testing.h>
#include <win/user.h>

#include <cstring>

using contacts_test::ContactsTest;
using namespace qvcontacts;

namespace {

// Global because the window procedure cannot reach the fixture object; SetUp empties it for each
// test.
std::vector<std::pair<WPARAM, std::string>> g_received;

LRESULT owner_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == RegisterWindowMessage(QVAB_ADDNAME_MESSAGE)) {
    g_received.emplace_back(wparam, reinterpret_cast<const char*>(lparam));
    return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

class HandOffTest : public ContactsTest {
 protected:
  void SetUp() override {
    ContactsTest::SetUp();
    g_received.clear();
    WNDCLASS wc{};
    wc.lpfnWndProc = &owner_proc;
    wc.lpszClassName = "ContactsTestOwner";
    RegisterClass(&wc);
    owner_ = CreateWindow("ContactsTestOwner", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    DestroyWindow(owner_);
    ContactsTest::TearDown();
  }
  // Names the hook by its full path in the mail configuration. Writing the setting is not enough:
  // the binding is made again by rebind_hook, so that call has to follow.
  void use_test_hook() {
    std::string hook = platform::testing::test_module_folder() + "/libtestaddrhook.so";
    WritePrivateProfileString("AddressCheck", "AddressCheckDll", hook.c_str(), mail_cfg().c_str());
    qvcontacts::testing::rebind_hook();
  }
  HWND owner_ = nullptr;
};

}  // namespace

TEST(Quoting, PersonalNamesAndEntries) {
  // A name is quoted only if it holds a comma and is not quoted yet. Quoting, and likewise
  // unquoting, drops the blank before the bracket, whereas FormatEntry below keeps it.
  EXPECT_EQ(QuotePersonalName("Lee, Ann <ann@x.example>"), "\"Lee, Ann\"<ann@x.example>");
  EXPECT_EQ(QuotePersonalName("Ann Lee <ann@x.example>"), "Ann Lee <ann@x.example>");
  EXPECT_EQ(QuotePersonalName("\"Lee, Ann\" <ann@x.example>"), "\"Lee, Ann\" <ann@x.example>");
  EXPECT_EQ(UnquotePersonalName("\"Lee, Ann\" <ann@x.example>"), "Lee, Ann<ann@x.example>");
  EXPECT_EQ(UnquotePersonalName("Ann <ann@x.example>"), "Ann <ann@x.example>");
  struct Case {
    const char *name, *address, *out;
  } cases[] = {
      {"Ann Lee", "ann@x.example", "Ann Lee <ann@x.example>"},
      {"Lee, Ann", "ann@x.example", "\"Lee, Ann\" <ann@x.example>"},
      {"Ann", "<ann@x.example>", "Ann <ann@x.example>"},
      {"Ann", "Other <ann@x.example>", "Other <ann@x.example>"},
      {"", "ann@x.example", "ann@x.example"},
  };
  // An address already in brackets gets no second pair, an address with a name of its own keeps
  // that name over the one passed in, and an empty name leaves the bare address.
  for (const auto& c : cases) EXPECT_EQ(FormatEntry(c.name, c.address), c.out) << c.name;
}

TEST_F(HandOffTest, NoHookPresentGivesZeroWithoutABox) {
  // Turns tracing on, since a hook that fails to load shows up only in the debug output. It must
  // be set before the rebind that does the loading.
  WritePrivateProfileString("AddressBook", "VossikDebug", "1", settings_.c_str());
  qvcontacts::testing::rebind_hook();
  EXPECT_FALSE(hook_bound());
  // Null means there is no checked address. The missing hook, looked for under the default name,
  // must not put up a box.
  EXPECT_EQ(ENHANCEDADDRVALIDATION(owner_, "ann", 256), nullptr);
  EXPECT_TRUE(platform::testing::message_boxes().empty());
  std::string out = platform::testing::debug_output();
  EXPECT_NE(out.find("LoadLibrary-\"addrgate.dll\" Failed!\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Invalid function pointer for Vossik address validation\n"), std::string::npos);
}

TEST_F(HandOffTest, BareNameOutsideTheLibraryFolderIsNotLoaded) {
  // Points the module path at the folder of the test module, to show that a bare name is still not
  // picked up from there; neither is a relative path.
  setenv("QV_MODULE_PATH", platform::testing::test_module_folder().c_str(), 1);
  WritePrivateProfileString("AddressCheck", "AddressCheckDll", "testaddrhook.dll", mail_cfg().c_str());
  qvcontacts::testing::rebind_hook();
  EXPECT_FALSE(hook_bound());
  WritePrivateProfileString("AddressCheck", "AddressCheckDll", "..\\testmods\\testaddrhook.dll", mail_cfg().c_str());
  qvcontacts::testing::rebind_hook();
  EXPECT_FALSE(hook_bound());
  // The environment belongs to the whole process, so it is put back for the tests that follow.
  unsetenv("QV_MODULE_PATH");
}

TEST_F(HandOffTest, HookByAbsolutePathRewritesAndTraces) {
  for (int level : {1, 2}) {
    WritePrivateProfileString("AddressBook", "VossikDebug", std::to_string(level).c_str(), settings_.c_str());
    use_test_hook();
    ASSERT_TRUE(hook_bound());
    // Drops what binding the hook has written, leaving only the traces of the calls below.
    platform::testing::clear_debug_output();
    // The last argument is a length. With 0 there is nothing to check and the result is null; with
    // 3 the hook sees "ann".
    EXPECT_EQ(ENHANCEDADDRVALIDATION(owner_, "ann", 0), nullptr);
    HGLOBAL h = ENHANCEDADDRVALIDATION(owner_, "ann", 3);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(h)), "ann@checked.example");
    GlobalUnlock(h);
    GlobalFree(h);
    std::string out = platform::testing::debug_output();
    bool detail = out.find("Address before validation-\"ann\"\n") != std::string::npos &&
                  out.find("Address after validation-\"ann@checked.example\"\n") != std::string::npos;
    // Level 1 leaves the addresses out of the trace; level 2 writes them before and after the
    // check.
    EXPECT_EQ(detail, level == 2) << out;
  }
  // A hook that empties the address makes it vanish silently.
  ASSERT_TRUE(send_name(owner_, owner_, "drop@me", QVAB_FIELD_TO, ""));
  ASSERT_TRUE(send_name(owner_, owner_, "bob", QVAB_FIELD_CC, ""));
  // Sending "drop@me" returned true although nothing arrived, so bob is the only name the owner
  // received.
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0], (std::pair<WPARAM, std::string>(QVAB_FIELD_CC, "bob@checked.example")));
}

TEST_F(HandOffTest, GroupsExpandAndFaxEntriesAreScrambled) {
  std::string book = mail_dir_ + "\\home.adb";
  WriteBookEntry(book, "Groups", "team", "");
  // Members are stored as profile keys, so they go through EscapeKey first; the third has a comma
  // in its name.
  for (const char* m : {"a@x.example", "b@x.example", "Lee, Ann <ann@x.example>"})
    WritePrivateProfileString("team", EscapeKey(m).c_str(), "", book.c_str());
  // The bracketed name stands for a group: it is replaced by its members, and the result counts
  // the three names sent, not the one passed in.
  EXPECT_EQ(send_names(owner_, owner_, {"[team]"}, QVAB_FIELD_TO, "", book), 3);
  ASSERT_EQ(g_received.size(), 3u);
  for (const auto& r : g_received) EXPECT_EQ(r.first, QVAB_FIELD_TO);
  EXPECT_EQ(g_received[2].second, "\"Lee, Ann\" <ann@x.example>");
  std::string fax = PrepareForField("Ann Lee {555-1234}", QVAB_FIELD_FAX);
  ASSERT_EQ(fax.front(), '"');
  size_t open = fax.find('{');
  // Searched from the end, so a closing brace within the scrambled text would not cut it short.
  size_t close = fax.rfind('}');
  ASSERT_NE(open, std::string::npos);
  std::string inner = fax.substr(open + 1, close - open - 1);
  EXPECT_NE(inner, "555-1234");
  char once[256], twice[256];
  // The layers are taken off in the reverse order: first the escaping of the closing brace, then
  // that of the opening one, and the scrambling last.
  ASSERT_TRUE(QVDECODECHARS(inner.c_str(), once, '}', '}'));
  ASSERT_TRUE(QVDECODECHARS(once, twice, '{', '{'));
  EXPECT_STREQ(QVSCRAMBLE(1, twice), "555-1234");
  EXPECT_EQ(fax.substr(0, open + 1), "\"Ann Lee {");
}

TEST_F(HandOffTest, AddressTypesTagAndUntag) {
  std::string def = GETDEFAULTXPORTNAME();
  std::string out;
  // A transport other than the default is written in front of the address as a tag. With the
  // default transport the tag is taken off again, giving the bare address.
  ASSERT_TRUE(ApplyAddressType("ann@x.example", "Fax", out));
  EXPECT_EQ(out, "<@Fax:ann@x.example>");
  ASSERT_TRUE(ApplyAddressType("<@" + def + ":ann@x.example>", def, out));
  EXPECT_EQ(out, "ann@x.example");
  EXPECT_FALSE(ApplyAddressType("<<bad", def, out));
  EXPECT_FALSE(send_name(owner_, owner_, "<<bad", QVAB_FIELD_TO, def));
  auto boxes = platform::testing::message_boxes();
  // Only send_name reports the bad address in a box; ApplyAddressType, called with the same text
  // just before, returns false without one.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Invalid address format: <<bad");
}

TEST_F(HandOffTest, SaveAddressKeepsAQuotedCommaInOneKey) {
  char text[] = "a@x.example, \"Lee, Ann\" <ann@x.example>";
  SAVEADDRESSINFO info{};
  info.hwndOwner = owner_;
  info.lpszAddresses = text;
  info.wAsk = 1;
  std::strcpy(info.szUserName, user_.c_str());
  // One book: no dialog. The token keeps its leading blank; the profile reader trims it.
  ASSERT_EQ(SAVEADDRESS(&info), 1);
  BookList list;
  // No list is stored for this user, so the address went to the default book, whose path is worked
  // out again here.
  MakeDefaultBookList(list);
  EXPECT_EQ(BookListing(list.books[0].file),
            (std::vector<std::string>{"a@x.example", "\"Lee, Ann\" <ann@x.example>"}));
  EXPECT_EQ(SAVEADDRESS(nullptr), 0);
}

TEST_F(HandOffTest, SaveAddressAsksWhichBookWhenThereAreSeveral) {
  WritePrivateProfileString("AddressBook", "NumberOfAddrBook", "2", cfg_.c_str());
  WritePrivateProfileString("AddressBook", "version", "2", cfg_.c_str());
  std::string one = mail_dir_ + "\\one.adb", two = mail_dir_ + "\\two.adb";
  WritePrivateProfileString("AddressBook", "1", ("2,One," + one + ",null").c_str(), cfg_.c_str());
  WritePrivateProfileString("AddressBook", "2", ("2,Two," + two + ",null").c_str(), cfg_.c_str());
  char text[] = "c@x.example";
  SAVEADDRESSINFO info{};
  info.hwndOwner = owner_;
  info.lpszAddresses = text;
  info.wAsk = 1;
  std::strcpy(info.szUserName, user_.c_str());
  platform::testing::on_dialog_template("#141", [&](HWND dialog) {
    platform::testing::save_window_png(dialog, std::string(QV_CONTACTS_SHOT_DIR) + "/addressbook_141_save.png");
    // Row 1 is the second book, so a save that ignored the choice would show up in the first one.
    SendDlgItemMessage(dialog, 1049, LB_SETCURSEL, 1, 0);
    platform::testing::ui_click_control(dialog, IDOK);
  });
  EXPECT_EQ(SAVEADDRESS(&info), 1);
  EXPECT_EQ(BookListing(two), std::vector<std::string>{"c@x.example"});
  EXPECT_TRUE(BookListing(one).empty());
  // Cancelling the choice of book gives 0, the same result as a null argument.
  platform::testing::answer_dialog("Save Address", IDCANCEL);
  EXPECT_EQ(SAVEADDRESS(&info), 0);
}

TEST_F(HandOffTest, AddrgateSampleCanonicalisesAndAddsTheDefaultDomain) {
  std::string hook = platform::testing::program_folder() + "/sitehooks/libaddrgate.so";
  WritePrivateProfileString("AddressCheck", "AddressCheckDll", hook.c_str(), mail_cfg().c_str());
  WritePrivateProfileString("AddressCheck", "DefaultDomain", "site.example", mail_cfg().c_str());
  qvcontacts::testing::rebind_hook();
  ASSERT_TRUE(hook_bound());
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"ann", "ann@site.example"},
      {"bob@x.example", "bob@x.example"},
      {"<<bad", "<<bad"},  // not parsable: left as it stands, never emptied
  };
  for (const auto& c : cases) {
    // The length passed is that of the text without its terminating zero.
    HGLOBAL h = ENHANCEDADDRVALIDATION(owner_, c.in, static_cast<WORD>(std::strlen(c.in)));
    ASSERT_NE(h, nullptr) << c.in;
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(h)), c.out) << c.in;
    GlobalUnlock(h);
    GlobalFree(h);
  }
  // The default build binds no hook: the sample is not in the library folder.
  WritePrivateProfileString("AddressCheck", nullptr, nullptr, mail_cfg().c_str());
  qvcontacts::testing::rebind_hook();
  EXPECT_FALSE(hook_bound());
}

TEST_F(HandOffTest, SaveAddressWithOnlyRemoteBooksUsesTheDefaultBook) {
  WritePrivateProfileString("AddressBook", "NumberOfAddrBook", "1", cfg_.c_str());
  WritePrivateProfileString("AddressBook", "version", "2", cfg_.c_str());
  // The only entry is a remote book, which cannot take a saved address, so the user's default book
  // file is used although the list does not name it.
  WritePrivateProfileString("AddressBook", "1", "3,Dir,null,dir.example:0:43:1:\" \"", cfg_.c_str());
  char text[] = "d@x.example";
  SAVEADDRESSINFO info{};
  info.lpszAddresses = text;
  info.wAsk = 1;
  std::strcpy(info.szUserName, user_.c_str());
  ASSERT_EQ(SAVEADDRESS(&info), 1);
  BookList list;
  MakeDefaultBookList(list);
  EXPECT_EQ(BookListing(list.books[0].file), std::vector<std::string>{"d@x.example"});
}

TEST_F(HandOffTest, LoginUserKeepsSixtyThreeCharacters) {
  // Seventy characters go in and 63 are kept; the rest is cut off without an error. Null leaves
  // the current user as it is, while an empty string clears it.
  std::string long_name(70, 'u');
  SETLOGINUSER(long_name.c_str());
  EXPECT_EQ(current_user(), std::string(63, 'u'));
  SETLOGINUSER(nullptr);  // no change
  EXPECT_EQ(current_user().size(), 63u);
  SETLOGINUSER("");
  EXPECT_EQ(current_user(), "");
}
