// MAILINFO: its export table, the users of MAIL.CFG, the consistency rules with QVCORE, the
// login user and its prompt, mail directories, configuration files, identities and passwords.
#include "mailinfo.h"
#include "outside_test_support.h"

#include <qvcore.h>

#include <platform/paths.h>
#include <platform/textfile.h>
#include <platform/ui_testing.h>
#include <win/controls.h>
#include <win/dialogs.h>
#include <win/sysinfo.h>
#include <win/user.h>
#include <win/kernel.h>
#include <win/module.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using outside_test::entry;

// Exercises the MAILINFO entries and the mailinfo functions on a temporary drive tree made anew
// for each test, so no user is listed at the start. A test lists users, makes one current and
// gives identities, or writes MAIL.CFG keys directly, then reads the result back through the
// exported functions. Ordinals 81 and 88 return nonzero on success, the others 0. Buffers are
// often filled with "junk" first, to show that a failing call empties them.
class MailinfoTest : public ::testing::Test {
 protected:
  // The hook outlives the fixture object, and the hooks set here capture a test's local variables
  // by reference. Left in place, it would reach into a finished test and also keep the login
  // dialog from appearing in a later one.
  void TearDown() override { mailinfo::testing::set_login_prompt(nullptr); }

  // Looked up on each call, because a registration can move MAIL.CFG during a test.
  static std::string cfg() { return mailinfo::mail_cfg_path(); }
  static void write_cfg(const char* section, const char* key, const char* value) {
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(WritePrivateProfileString(section, key, value, cfg().c_str()));
  }
  static std::string read_text(const std::string& dos) {
    std::string text;
    platform::read_text_file(dos.c_str(), text);
    return text;
  }
  // Alice, current, with a full identity.
  static void add_alice() {
    // Listing comes first: set_current_user and set_identity refuse a user that is not listed. The
    // name is then given as "ALICE" to show that case does not matter.
    ASSERT_TRUE(mailinfo::add_user("alice", ""));
    ASSERT_TRUE(mailinfo::set_current_user("ALICE"));
    ASSERT_TRUE(mailinfo::set_identity("alice", "FullName", "Alice Example"));
    ASSERT_TRUE(mailinfo::set_identity("alice", "Address", "alice@example.com"));
    ASSERT_TRUE(mailinfo::set_identity("alice", "MailHost", "imap.example.com"));
    ASSERT_TRUE(mailinfo::set_identity("alice", "Gateway", "smtp.example.com"));
  }

  platform::testing::TempDriveRoot root_;
};

struct NamedExport {
  WORD ordinal;
  const char* name;
};
// The ordinals are plain numbers rather than the MAILINFO_ORD_ constants, so a change to a
// constant makes the lookup below fail.
const NamedExport kExports[] = {
    {20, "QVMGETUSERGATEWAY"}, {21, "QVMGETUSERDOMAIN"},     {22, "QVMGETMAILCFGPATH"},
    {23, "QVMGETUSERCFGFILE"}, {24, "QVMGETUSERFULLNAME"},   {29, "QVMGetUserMailbox"},
    {32, "QVMGetUserFromField"}, {81, "QVMGetLoginUser"},    {88, "QVMGetActiveLoginUser"},
    {92, "QVMSETUSERPASSWORD"},
};

TEST_F(MailinfoTest, ExportsEveryEntryByOrdinalAndByNameInAnyCase) {
  HINSTANCE h = LoadLibrary("MAILINFO.DLL");
  ASSERT_TRUE(outside_test::loaded(h));
  for (const auto& e : kExports) {
    SCOPED_TRACE(e.name);
    FARPROC by_ordinal = GetProcAddress(h, MAKEINTRESOURCE(e.ordinal));
    ASSERT_NE(by_ordinal, nullptr);
    std::string upper = e.name;
    // std::toupper is undefined for negative values, hence the step through unsigned char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(GetProcAddress(h, e.name), by_ordinal);
    EXPECT_EQ(GetProcAddress(h, upper.c_str()), by_ordinal);
  }
  EXPECT_EQ(GetProcAddress(h, "qvmgetloginuser"), GetProcAddress(h, MAKEINTRESOURCE(81)));
  // The current user through the table, as the transports call it.
  add_alice();
  // GetProcAddress gives an untyped entry, so the signature here must match QVMGetActiveLoginUser
  // exactly.
  auto active = entry<WORD (*)(LPSTR, WORD)>(GetProcAddress(h, MAKEINTRESOURCE(88)));
  char user[64];
  EXPECT_NE(active(user, sizeof user), 0);
  EXPECT_STREQ(user, "alice");
  FreeLibrary(h);
}

TEST_F(MailinfoTest, MailCfgPathEqualsTheCoreLookupForMailCfg) {
  char by_mailinfo[260], by_core[260];
  ASSERT_EQ(QVMGETMAILCFGPATH(by_mailinfo, sizeof by_mailinfo), 0);
  // The second route to the same path: the core lookup must agree with ordinal 22 both before and
  // after the file is moved.
  QVCfgGetName("MAIL.EXE", "MAIL", "MAIL.CFG", by_core, sizeof by_core);
  EXPECT_STREQ(by_mailinfo, by_core);
  EXPECT_STREQ(by_mailinfo, "C:\\QVUSER\\MAIL.CFG");
  // Moved by a registration or by the user directory setting: still one file.
  ASSERT_TRUE(QVCFGREGISTERNAME("MAIL.EXE", "C:\\SHARED\\MAIL.CFG"));
  QVMGETMAILCFGPATH(by_mailinfo, sizeof by_mailinfo);
  QVCfgGetName("MAIL.EXE", "MAIL", "MAIL.CFG", by_core, sizeof by_core);
  EXPECT_STREQ(by_mailinfo, "C:\\SHARED\\MAIL.CFG");
  EXPECT_STREQ(by_mailinfo, by_core);
  // "C:\SHARED\MAIL.CFG" has 18 characters and needs 19 bytes with its terminator, so 10 must
  // fail.
  char small[10] = "junk";
  EXPECT_NE(QVMGETMAILCFGPATH(small, sizeof small), 0);
  EXPECT_STREQ(small, "");
}

TEST_F(MailinfoTest, UserConfigurationFileReadsMailfileFirst) {
  add_alice();
  char path[260];
  // No [MAILFILE] entry exists yet, so the path is derived from the default mail directory and the
  // user name.
  ASSERT_EQ(QVMGETUSERCFGFILE("alice", path, sizeof path), 0);
  EXPECT_STREQ(path, "C:\\QVUSER\\MAIL\\alice\\alice.CFG");
  // What the transport manager registers under [MAILFILE] wins.
  write_cfg("MAILFILE", "alice", "C:\\MAIL\\ALICE\\ALICE.CFG");
  // The key was written as "alice"; asking for "ALICE" must still find it.
  ASSERT_EQ(QVMGETUSERCFGFILE("ALICE", path, sizeof path), 0);
  EXPECT_STREQ(path, "C:\\MAIL\\ALICE\\ALICE.CFG");
  ASSERT_EQ(QVMGETUSERCFGFILE(nullptr, path, sizeof path), 0);  // the current user
  EXPECT_STREQ(path, "C:\\MAIL\\ALICE\\ALICE.CFG");
  // Also for a name [Mail Users] does not list.
  write_cfg("MAILFILE", "carol", "C:\\MAIL\\CAROL.CFG");
  ASSERT_EQ(QVMGETUSERCFGFILE("carol", path, sizeof path), 0);
  EXPECT_STREQ(path, "C:\\MAIL\\CAROL.CFG");
  std::strcpy(path, "junk");
  // dave is neither registered under [MAILFILE] nor listed as a user, so there is nothing to
  // derive a path from.
  EXPECT_NE(QVMGETUSERCFGFILE("dave", path, sizeof path), 0);
  EXPECT_STREQ(path, "");
}

TEST_F(MailinfoTest, DerivedConfigurationFileUsesEightCharactersOfTheName) {
  // The directory is given with a trailing separator, which has to go before the file name is
  // joined on, or the path would hold two in a row.
  ASSERT_TRUE(mailinfo::add_user("christopher", "C:\\MAIL\\CHRIS\\"));
  char path[260], mailbox[260];
  ASSERT_EQ(QVMGetUserMailbox("christopher", mailbox, sizeof mailbox), 0);
  EXPECT_STREQ(mailbox, "C:\\MAIL\\CHRIS");
  ASSERT_EQ(QVMGETUSERCFGFILE("christopher", path, sizeof path), 0);
  // The rule the transport manager registers by: 29 + "\" + 8 characters + ".CFG".
  EXPECT_EQ(std::string(path), std::string(mailbox) + "\\christop.CFG");
  // The full path has 26 characters, so it cannot fit in 12 bytes.
  char small[12] = "junk";
  EXPECT_NE(QVMGETUSERCFGFILE("christopher", small, sizeof small), 0);
  EXPECT_STREQ(small, "");
}

TEST_F(MailinfoTest, ActiveLoginUserIsTheListedCurrentUserAndNeverCut) {
  char user[64] = "junk";
  EXPECT_EQ(QVMGetActiveLoginUser(user, sizeof user), 0);
  EXPECT_STREQ(user, "");
  ASSERT_TRUE(mailinfo::add_user("Bartholomew", ""));
  EXPECT_FALSE(mailinfo::set_current_user("nobody"));
  ASSERT_TRUE(mailinfo::set_current_user("bartholomew"));
  EXPECT_NE(QVMGetActiveLoginUser(user, sizeof user), 0);
  // The answer has the spelling the user was added with, not the one passed to set_current_user.
  EXPECT_STREQ(user, "Bartholomew");
  // A 10-byte buffer would hold a cut name that names another user: fail instead.
  char small[10] = "junk";
  EXPECT_EQ(QVMGetActiveLoginUser(small, sizeof small), 0);
  EXPECT_STREQ(small, "");
  // A Current= naming no listed user is no current user.
  write_cfg("Mail Users", "Current", "ghost");
  EXPECT_EQ(QVMGetActiveLoginUser(user, sizeof user), 0);
}

TEST_F(MailinfoTest, LoginUserAnswersTheCurrentUserWithoutPrompting) {
  add_alice();
  int prompts = 0;
  // Answers with a different name, so a prompt that came up by mistake would show in the result as
  // well as in the count.
  mailinfo::testing::set_login_prompt([&](const mailinfo::testing::LoginPromptRequest&) {
    ++prompts;
    return std::optional<std::string>("bob");
  });
  char user[100];
  EXPECT_NE(QVMGetLoginUser(nullptr, nullptr, 8, "", user, sizeof user), 0);
  EXPECT_STREQ(user, "alice");
  // qvpicons passes its buffer as the text too.
  char same[32] = "";
  EXPECT_NE(QVMGetLoginUser(nullptr, nullptr, 1, same, same, sizeof same), 0);
  EXPECT_STREQ(same, "alice");
  EXPECT_EQ(prompts, 0);
}

TEST_F(MailinfoTest, LoginUserIsZeroInANonInteractiveRunWithoutAUser) {
  // Listed but not made current: being the only user is not enough to be logged in.
  ASSERT_TRUE(mailinfo::add_user("alice", ""));
  char user[100] = "junk";
  EXPECT_EQ(QVMGetLoginUser(nullptr, nullptr, 8, "", user, sizeof user), 0);
  EXPECT_STREQ(user, "");
  EXPECT_EQ(mailinfo::current_user(), "");
}

TEST_F(MailinfoTest, LoginPromptShowsTheOwnersCaptionAndLogsTheAnswerIn) {
  outside_test::OutsideRoot modules;
  HINSTANCE owner = LoadLibrary(outside_test::test_module("qvctestlib").c_str());
  ASSERT_TRUE(outside_test::loaded(owner));
  mailinfo::testing::LoginPromptRequest seen{};
  std::optional<std::string> answer = "bob";
  // Both variables are captured by reference, so assigning `answer` later changes the reply
  // without setting the hook again.
  mailinfo::testing::set_login_prompt([&](const mailinfo::testing::LoginPromptRequest& r) {
    seen = r;
    return answer;
  });
  char user[128];
  // String 85 of the owner module is the caption expected below.
  ASSERT_NE(QVMGetLoginUser(nullptr, owner, 85, "Who is sending?", user, sizeof user), 0);
  EXPECT_STREQ(user, "bob");
  EXPECT_EQ(seen.caption, "Parhelion Mail");
  EXPECT_EQ(seen.text, "Who is sending?");
  EXPECT_EQ(mailinfo::current_user(), "bob");
  // bob was never added by the test: answering the prompt both lists him and makes him current.
  EXPECT_EQ(mailinfo::users(), (std::vector<std::string>{"bob"}));
  // A mode rather than a caption id gives the default caption.
  ASSERT_TRUE(mailinfo::set_current_user(""));
  QVMGetLoginUser(nullptr, owner, 8, nullptr, user, sizeof user);
  EXPECT_EQ(seen.caption, "Mail Login");
  // Cancelled or unusable answers log nobody in.
  for (std::optional<std::string> a : {std::optional<std::string>(), std::optional<std::string>("a\\b"),
                                       std::optional<std::string>("Current"), std::optional<std::string>("")}) {
    ASSERT_TRUE(mailinfo::set_current_user(""));
    answer = a;
    std::strcpy(user, "junk");
    EXPECT_EQ(QVMGetLoginUser(nullptr, owner, 85, nullptr, user, sizeof user), 0);
    EXPECT_STREQ(user, "");
    EXPECT_EQ(mailinfo::current_user(), "");
  }
  FreeLibrary(owner);
}

TEST_F(MailinfoTest, MailboxIsTheUsersDirectoryWithoutTrailingSeparator) {
  add_alice();
  // Creates the host directory behind drive D: so that bob's mail directory can be made on it.
  std::filesystem::create_directories(root_.host("d"));
  ASSERT_TRUE(mailinfo::add_user("bob", "D:\\POST\\BOB\\"));
  char dir[200];
  ASSERT_EQ(QVMGetUserMailbox("alice", dir, sizeof dir), 0);
  EXPECT_STREQ(dir, "C:\\QVUSER\\MAIL\\alice");
  EXPECT_TRUE(std::filesystem::is_directory(platform::dos_to_host(dir)));
  ASSERT_EQ(QVMGetUserMailbox("BOB", dir, sizeof dir), 0);
  EXPECT_STREQ(dir, "D:\\POST\\BOB");
  // An empty name stands for the current user, here alice, just as a null one does.
  ASSERT_EQ(QVMGetUserMailbox("", dir, sizeof dir), 0);
  EXPECT_STREQ(dir, "C:\\QVUSER\\MAIL\\alice");
  // An unlisted name, and two that would lead to another directory if they were joined to the mail
  // path.
  for (const char* bad : {"nobody", "..", "a/b"}) {
    SCOPED_TRACE(bad);
    std::strcpy(dir, "junk");
    EXPECT_EQ(QVMGetUserMailbox(bad, dir, sizeof dir), MAILINFO_FAILURE);
    EXPECT_STREQ(dir, "");
  }
  // "C:\QVUSER\MAIL\alice" has 20 characters and needs 21 bytes.
  char small[8] = "junk";
  EXPECT_EQ(QVMGetUserMailbox("alice", small, sizeof small), MAILINFO_FAILURE);
  EXPECT_STREQ(small, "");
}

TEST_F(MailinfoTest, IdentityEntriesReadTheUsersFile) {
  add_alice();
  char text[128];
  ASSERT_EQ(QVMGETUSERFULLNAME("alice", text, sizeof text), 0);
  EXPECT_STREQ(text, "Alice Example");
  ASSERT_EQ(QVMGETUSERDOMAIN("alice", text, sizeof text), 0);
  EXPECT_STREQ(text, "example.com");
  ASSERT_EQ(QVMGetUserFromField("alice", text, sizeof text), 0);
  EXPECT_STREQ(text, "Alice Example <alice@example.com>");
  ASSERT_EQ(QVMGETUSERGATEWAY(nullptr, text, sizeof text), 0);
  EXPECT_STREQ(text, "smtp.example.com");
  // The identity lives in the user's own configuration file.
  char file[260];
  ASSERT_EQ(QVMGETUSERCFGFILE("alice", file, sizeof file), 0);
  EXPECT_NE(read_text(file).find("[Identity]"), std::string::npos);
}

TEST_F(MailinfoTest, FromFieldQuotesPersonalNamesWithSpecials) {
  ASSERT_TRUE(mailinfo::add_user("john", ""));
  // The address has no '@', so the whole value counts as the domain and the From field puts the
  // user name in front of it.
  ASSERT_TRUE(mailinfo::set_identity("john", "Address", "mail.example.org"));
  char text[128];
  // Without a personal name, and with an address that is only a domain.
  ASSERT_EQ(QVMGetUserFromField("john", text, sizeof text), 0);
  EXPECT_STREQ(text, "john@mail.example.org");
  ASSERT_EQ(QVMGETUSERDOMAIN("john", text, sizeof text), 0);
  EXPECT_STREQ(text, "mail.example.org");
  // The comma calls for quotes around the name, and the quotes inside it are then escaped with
  // backslashes. The colon in the next name calls for quotes too.
  ASSERT_TRUE(mailinfo::set_identity("john", "FullName", "Smith, John \"JJ\""));
  ASSERT_EQ(QVMGetUserFromField("john", text, sizeof text), 0);
  EXPECT_STREQ(text, "\"Smith, John \\\"JJ\\\"\" <john@mail.example.org>");
  ASSERT_TRUE(mailinfo::set_identity("john", "FullName", "Sales: West"));
  ASSERT_EQ(QVMGetUserFromField("john", text, sizeof text), 0);
  EXPECT_STREQ(text, "\"Sales: West\" <john@mail.example.org>");
  char small[12] = "junk";
  EXPECT_NE(QVMGetUserFromField("john", small, sizeof small), 0);
  EXPECT_STREQ(small, "");
}

TEST_F(MailinfoTest, MissingIdentityValuesFailWithAnEmptyBuffer) {
  ASSERT_TRUE(mailinfo::add_user("eve", ""));
  ASSERT_TRUE(mailinfo::set_current_user("eve"));
  using Entry = WORD (*)(LPCSTR, LPSTR, WORD);
  // The four entries share one signature, so a single loop covers them: eve is listed but has no
  // identity values, stranger is not listed at all.
  for (Entry e : {&QVMGETUSERFULLNAME, &QVMGETUSERDOMAIN, &QVMGetUserFromField, &QVMGETUSERGATEWAY}) {
    char text[128] = "junk";
    EXPECT_NE(e("eve", text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    std::strcpy(text, "junk");
    EXPECT_NE(e("stranger", text, sizeof text), 0);
    EXPECT_STREQ(text, "");
  }
  // The gateway falls back to the mail host.
  ASSERT_TRUE(mailinfo::set_identity("eve", "MailHost", "mail.example.net"));
  char text[128];
  ASSERT_EQ(QVMGETUSERGATEWAY("eve", text, sizeof text), 0);
  EXPECT_STREQ(text, "mail.example.net");
  // Accepting this key would put clear text in the file; QVMSETUSERPASSWORD is the way to set a
  // password.
  EXPECT_FALSE(mailinfo::set_identity("eve", "Password", "clear"));
  // A line break in a value would carry on as a separate line of the configuration file.
  EXPECT_FALSE(mailinfo::set_identity("eve", "FullName", "two\r\nlines"));
  EXPECT_FALSE(mailinfo::set_identity("stranger", "FullName", "x"));
}

TEST_F(MailinfoTest, PasswordIsKeptOnlyInItsStoredForm) {
  add_alice();
  EXPECT_EQ(QVMSETUSERPASSWORD("alice", nullptr, "open sesame;1"), 0);
  char file[260];
  ASSERT_EQ(QVMGETUSERCFGFILE("alice", file, sizeof file), 0);
  std::string text = read_text(file);
  // Looks for a fragment, so clear text that was only partly kept would be noticed too.
  EXPECT_EQ(text.find("sesame"), std::string::npos);
  EXPECT_NE(text.find("Password="), std::string::npos);
  // value_or turns a missing password into an empty string, which fails the comparison instead of
  // reading an empty optional.
  EXPECT_EQ(mailinfo::user_password("alice").value_or(""), "open sesame;1");
  // The stored value is what QVCORE 16 then 2 read back.
  char stored[128], decoded[64];
  GetPrivateProfileString("Identity", "Password", "", stored, sizeof stored, file);
  ASSERT_NE(QVDECODECHARS(stored, decoded, 59, 32), 0);
  EXPECT_STREQ(QVSCRAMBLE(1, decoded), "open sesame;1");
  // Too long for the stored form, no user or no text: refused, the old password stays.
  EXPECT_NE(QVMSETUSERPASSWORD("alice", nullptr, std::string(70, 'p').c_str()), 0);
  EXPECT_NE(QVMSETUSERPASSWORD("nobody", nullptr, "x"), 0);
  EXPECT_NE(QVMSETUSERPASSWORD("alice", nullptr, nullptr), 0);
  // Read again after the three refusals, to show that none of them touched the stored value.
  EXPECT_EQ(mailinfo::user_password("alice").value_or(""), "open sesame;1");
}

TEST_F(MailinfoTest, UserNamesThatNameOtherFilesOrKeysAreRefused) {
  // Separators, colons and ".." would change a path built from the name; "=", brackets and a
  // leading ";" have a meaning in the profile file, and "Current" is itself a key of [Mail Users].
  for (const char* bad : {"", " lead", "trail ", "a\\b", "a/b", "c:x", "a=b", "[x]", "Current", "..", ";x",
                          "tab\tname"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(mailinfo::valid_user_name(bad));
    EXPECT_FALSE(mailinfo::add_user(bad, ""));
  }
  // The limit lies between these two lengths: 63 characters pass, 64 do not.
  EXPECT_FALSE(mailinfo::valid_user_name(std::string(64, 'x')));
  EXPECT_TRUE(mailinfo::valid_user_name(std::string(63, 'x')));
  EXPECT_TRUE(mailinfo::valid_user_name("Ann Lee"));
  // No refused add_user call may have left an entry behind.
  EXPECT_TRUE(mailinfo::users().empty());
}

}  // namespace

// Without a testing hook, 81 asks through its login dialog: a name typed and OK logs it in;
// an unusable name keeps the dialog up; Cancel logs nobody in.
TEST_F(MailinfoTest, LoginDialogLogsTheTypedUserInAndCancelLogsNobodyIn) {
  outside_test::OutsideRoot modules;
  HINSTANCE owner = LoadLibrary(outside_test::test_module("qvctestlib").c_str());
  ASSERT_TRUE(outside_test::loaded(owner));
  std::string label;
  bool up_after_bad_name = false;
  // Has to be set before the login call, which does not return until the dialog has been answered.
  // Control 101 shows the prompt text and 102 takes the name.
  platform::testing::on_dialog("Parhelion Mail", [&](HWND dlg) {
    char text[128] = "";
    GetDlgItemText(dlg, 101, text, sizeof text);
    label = text;
    SetFocus(GetDlgItem(dlg, 102));
    platform::testing::ui_type("a\\b");
    platform::testing::ui_click_control(dlg, IDOK);
    // Noted between the two attempts, because the second OK closes the dialog.
    up_after_bad_name = IsWindow(dlg) && IsWindowVisible(dlg);
    SetFocus(GetDlgItem(dlg, 102));
    // Selects the whole field so that typing replaces the refused name; otherwise "carol" would be
    // added to it.
    SendDlgItemMessage(dlg, 102, EM_SETSEL, 0, MAKELPARAM(0, -1));
    platform::testing::ui_type("carol");
    platform::testing::ui_click_control(dlg, IDOK);
  });
  char user[128] = "junk";
  ASSERT_NE(QVMGetLoginUser(nullptr, owner, 85, "Who is sending?", user, sizeof user), 0);
  EXPECT_STREQ(user, "carol");
  EXPECT_EQ(label, "Who is sending?");
  EXPECT_TRUE(up_after_bad_name);
  EXPECT_EQ(mailinfo::current_user(), "carol");

  // With a user configured, no dialog comes up.
  platform::testing::clear_shown_dialogs();
  ASSERT_NE(QVMGetLoginUser(nullptr, owner, 85, nullptr, user, sizeof user), 0);
  EXPECT_TRUE(platform::testing::shown_dialogs().empty());

  // Logging out lets the dialog come up again, but carol stays listed, as the last check shows.
  ASSERT_TRUE(mailinfo::set_current_user(""));
  platform::testing::on_dialog("Mail Login", [](HWND dlg) {
    platform::testing::ui_type("dave");
    platform::testing::ui_click_control(dlg, IDCANCEL);
  });
  std::strcpy(user, "junk");
  EXPECT_EQ(QVMGetLoginUser(nullptr, owner, 8, nullptr, user, sizeof user), 0);
  EXPECT_STREQ(user, "");
  EXPECT_EQ(mailinfo::current_user(), "");
  // The name typed before Cancel must not have been added.
  EXPECT_EQ(mailinfo::users(), (std::vector<std::string>{"carol"}));
  FreeLibrary(owner);
}
