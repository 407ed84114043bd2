// Remote directories: the Whois++ and ODS reply parsers as tables, local copy names, and the
// main dialog searching and downloading against scripted python3 servers on 127.0.0.1 (every
// ODS status, a refused connect), and PROFS books fetched through profslink.
#include "dialog_fixture.h"
#include "whois_peer.h"

#include <chrono>
#include <ctime>

using contacts_test::DialogTest;
using namespace qvcontacts;

namespace {

// RFC 1835's USER template example, a group with a continued member, and the reply lines
// around them.
const char kWhoisReply[] =
    "% 200 Search is executing\r\n"
    "# FULL USER CNRI.1\r\n"
    " Name: Jeff Smith\r\n"
    " Organization-Name: CNRI\r\n"
    " Email: jsmith@cnri.reston.va.us\r\n"
    "# END\r\n"
    "# FULL GROUP CNRI.2\r\n"
    " Name: staff\r\n"
    " Members: \r\n"
    "-Ann Lee <ann@x.example>\r\n"
    "-Bob Stone <bob@x.exa\r\n"
    "+mple>\r\n"
    "# END\r\n"
    "% 226 Transaction complete\r\n"
    "% 203 Bye\r\n";

// Flattens the records to one string that a table row can hold: "staff" as a group and "A" as a
// user give "[staff];A;". No records give an empty string.
std::string users_of(const std::vector<DirectoryRecord>& records) {
  std::string out;
  for (const auto& r : records) out += (r.group ? "[" + r.name + "]" : r.name) + ";";
  return out;
}

}  // namespace

TEST(DirectoryReplies, WhoisRecordsAndTheirWalkStops) {
  auto records = ParseWhoisRecords(kWhoisReply);
  ASSERT_EQ(records.size(), 2u);
  // Name and Email are joined into one entry, and Organization-Name is not mistaken for the name.
  EXPECT_EQ(records[0].name, "Jeff Smith <jsmith@cnri.reston.va.us>");
  EXPECT_TRUE(records[1].group);
  EXPECT_EQ(records[1].name, "staff");
  EXPECT_EQ(records[1].members, (std::vector<std::string>{"Ann Lee <ann@x.example>", "Bob Stone <bob@x.example>"}));
  // The first two rows hold the same users in opposite order. A bad record in front leaves
  // nothing, while a bad one at the end leaves the records already read.
  struct Case {
    const char* reply;
    const char* expected;
  } cases[] = {
      // A user without an address ends the walk: it and all after it are dropped.
      {"# FULL USER a\r\n Name: A\r\n# END\r\n# FULL USER b\r\n Name: B\r\n Email: b@x\r\n# END\r\n", ""},
      {"# FULL USER b\r\n Name: B\r\n Email: b@x\r\n# END\r\n# FULL USER a\r\n Name: A\r\n# END\r\n", "B <b@x>;"},
      // A group without its members line ends the walk too.
      {"# FULL GROUP g\r\n Name: g\r\n# END\r\n# FULL USER b\r\n Name: B\r\n Email: b@x\r\n", ""},
      // A group without its "# END" fails.
      {"# FULL GROUP g\r\n Name: g\r\n Members: \r\n-a@x\r\n", ""},
      // An empty line ends a user record; bare LF line ends are read too.
      {"# FULL USER b\n email: b@x\n NAME: B, Jr\n\n", "\"B, Jr\" <b@x>;"},
      {"% 200 Command Ok\r\n% 226 Transaction complete\r\n% 203 Bye\r\n", ""},
  };
  // The fifth row also shows that field names match in either case and in either order, and that a
  // name containing a comma is put in quotes.
  for (const auto& c : cases) EXPECT_EQ(users_of(ParseWhoisRecords(c.reply)), c.expected) << c.reply;
}

TEST(DirectoryReplies, OdsStatusAndEntries) {
  // The first line is the status and an empty line ends the entries, so "after the end" is not
  // read. The delimiter becomes a tab, and a line without one is kept whole.
  OdsReply r = ParseOdsRecords("0\r\nAnn Lee|ann@x.example\r\nno delimiter\r\n\r\nafter the end|x\r\n", "|");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.entries, (std::vector<std::string>{"Ann Lee\tann@x.example", "no delimiter"}));
  // With status 3 the second line is the server's error text, so it must not turn up as an entry.
  r = ParseOdsRecords("3\r\nDisk full\r\n", " ");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.error_line, "Disk full");
  EXPECT_TRUE(r.entries.empty());
  EXPECT_EQ(TextBefore("Ann Lee\tann@x", "\t", 256), "Ann Lee");
  // The last argument is a buffer size that counts the terminator: size 3 leaves room for two
  // characters, "wh".
  EXPECT_EQ(TextBefore("whole", "\t", 3), "wh");
}

// The digits are cut to an 8.3 file name: the last three go behind the dot. A number of more than
// eleven digits loses its tail first, so 123456789012345 is cut to 12345678901 and gives
// "12345678.901".
TEST(DirectoryReplies, LocalCopyStems) {
  EXPECT_EQ(LocalCopyStem(123456789), "123456.789");
  EXPECT_EQ(LocalCopyStem(1766800000), "1766800.000");
  EXPECT_EQ(LocalCopyStem(123456789012345LL), "12345678.901");
}

TEST_F(DialogTest, TwoLocalCopiesWithinOneSecondGetNamesOneSecondApart) {
  std::string first = MakeLocalCopyName();
  ASSERT_FALSE(first.empty());
  // The file has to exist before the second call, because a name counts as taken when its file is
  // on disk.
  platform::write_text_file(first.c_str(), "");
  std::string second = MakeLocalCopyName();
  ASSERT_NE(first, second);
  // Turns a path back into its number by dropping the folder and the dot: "1766800.000" becomes
  // 1766800000.
  auto number = [](const std::string& p) {
    std::string stem = p.substr(p.find_last_of('\\') + 1);
    stem.erase(stem.find('.'), 1);
    return std::stoll(stem);
  };
  long long a = number(first), b = number(second);
  EXPECT_GE(b, a + 1);
  EXPECT_LE(b, a + 2);  // the clock may have moved on by one second between the calls
}

namespace {

// Provides a remote book, a scripted server to answer it and a way to wait for the dialog. A test
// starts the server first, because the book needs its port.
class DirectoryTest : public DialogTest {
 protected:
  // Adds a remote book as the open one (the list's third, LastOpen 2).
  void add_remote(int protocol, int port, int search_mode, const char* delimiter = " ") {
    BookList list;
    ASSERT_EQ(ReadBookList(cfg_, ReadPurpose::All, list), ReadResult::Ok);
    AppendBook(list, BookChoice::Remote, "Dir", "", "127.0.0.1", protocol, port, search_mode, delimiter);
    // Index 2 is the new book only while the base fixture supplies exactly two others.
    list.current = 2;
    WriteBookList(list, cfg_);
  }
  // A scripted server for one connection: its port, or 0.
  int start_server(std::unique_ptr<whois_test::Peer>& server, const std::string& reply, bool greeting) {
    std::string reply_file = root_.host("reply.txt");
    // The temporary stream closes at the end of this statement, so the reply is complete on disk
    // before the server starts. Binary mode keeps the line ends exactly as written.
    std::ofstream(reply_file, std::ios::binary) << reply;
    std::vector<std::string> args = {"server", "--reply", reply_file};
    // The ODS tests pass false here, so their server sends no greeting before the reply; the Whois
    // tests leave the script's own greeting in place.
    if (!greeting) args.insert(args.end(), {"--greeting", ""});
    args.push_back(line_file());
    server = std::make_unique<whois_test::Peer>(args, root_.host("server.out"));
    // The server prints its port as a line. Waiting for the line end avoids reading half a number;
    // the limit is 500 waits of 10 ms, about five seconds. With no output atoi gives 0, which the
    // callers reject.
    for (int i = 0; i < 500 && server->output().find('\n') == std::string::npos; ++i) usleep(10000);
    return std::atoi(server->output().c_str());
  }
  std::string line_file() { return root_.host("line.txt"); }
  // Returns the bytes the server received, line end included. A file that is not there gives an
  // empty string, so a query that was not sent fails the comparison.
  std::string line_sent() {
    std::ifstream f(line_file(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  // Lets the dialog's loop run until done() or ten seconds.
  static bool pump_until(const std::function<bool()>& done) {
    // A steady clock keeps the limit at ten seconds even if the system time is changed.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < limit) {
      platform::testing::ui_pump();
      usleep(2000);
    }
    // Asks once more, so a condition met during the last pump still counts.
    return done();
  }
  // The dialog holds the mouse capture while a query runs, which makes the capture the sign of a
  // busy dialog.
  static bool idle(HWND d) { return GetCapture() != d; }
};

}  // namespace

// Follows a search from the typed pattern to the listed records, and checks both ends: the line
// the server received and the fate of the local copy.
TEST_F(DirectoryTest, SearchRemoteFillsASearchCopyFromAWhoisServer) {
  std::unique_ptr<whois_test::Peer> server;
  int port = start_server(server, kWhoisReply, true);
  ASSERT_GT(port, 0);
  add_remote(BOOK_PROTO_WHOIS, port, 1);
  std::string copy;
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    EXPECT_TRUE(list_items(d, 3809).empty());  // search mode: nothing until a search
    SendMessage(d, WM_COMMAND, 1082, 0);       // an empty pattern does nothing
    EXPECT_TRUE(idle(d));
    OUTLOGPROC("before any window");  // no log window yet: nothing happens
    SendMessage(d, WM_COMMAND, 150, 0);
    HWND log = FindWindow(QVLOGWINDOW_CLASS, nullptr);
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(IsWindowVisible(log));
    OUTLOGPROC("search starts");
    SetDlgItemText(d, 3808, "smith");
    EXPECT_TRUE(enabled(d, 1082));
    // Enter in the edit of a search-mode directory starts the search.
    SetFocus(GetDlgItem(d, 3808));
    SendMessage(d, WM_COMMAND, IDOK, 0);
    // The query goes on after IDOK returns, so the test waits for the capture to be released and
    // for names to be listed.
    EXPECT_TRUE(pump_until([&] { return idle(d) && !list_items(d, 3809).empty(); }));
    EXPECT_EQ(list_items(d, 3809), (std::vector<std::string>{"[staff]", "Jeff Smith <jsmith@cnri.reston.va.us>"}));
    auto lines = qvcore::log_lines(log);
    ASSERT_GE(lines.size(), 2u);
    // Being first in the log, this line also proves that the text sent before the window existed
    // was dropped and not kept for later.
    EXPECT_EQ(lines[0], "search starts");
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    EXPECT_NE(all.find("smith"), std::string::npos) << all;  // the client's log of the query
    char caption[300] = "";
    GetWindowText(d, caption, sizeof caption);
    // The caption carries the path of the search copy after a fixed prefix. It has to be saved
    // now, because the caption is gone once the dialog closes.
    copy = std::string(caption).substr(std::string("Address Book: ").size());
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
  // A Whois query is the bare pattern and a line end, while an ODS query puts "-1 " in front of
  // it.
  EXPECT_EQ(line_sent(), "smith\r\n");
  ASSERT_FALSE(copy.empty());
  // A search-mode copy goes when the dialog closes.
  EXPECT_LT(QV_SIZEOFFILE(copy.data()), 0);
}

TEST_F(DirectoryTest, DownloadAllOdsBookIsQueriedOnOpenAndKeepsItsCopy) {
  std::unique_ptr<whois_test::Peer> server;
  int port = start_server(server, "0\r\nAnn Lee|ann@x.example\r\nBob Stone|bob@x.example\r\n", false);
  ASSERT_GT(port, 0);
  add_remote(BOOK_PROTO_ODS, port, 0, "|");
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    // No search command is sent here: with search mode 0, opening the book starts the query by
    // itself.
    EXPECT_TRUE(pump_until([&] { return idle(d) && list_items(d, 3809).size() == 2; }));
    EXPECT_EQ(list_items(d, 3809), (std::vector<std::string>{"Ann Lee\tann@x.example", "Bob Stone\tbob@x.example"}));
    // The edit shows only the name part of an ODS entry.
    SendDlgItemMessage(d, 3809, LB_SETSEL, TRUE, 1);
    // LB_SETSEL does not notify the dialog, so the selection change is sent by hand; the edit is
    // filled in response to it.
    SendMessage(d, WM_COMMAND, 3809, MAKELPARAM(0, LBN_SELCHANGE));
    EXPECT_EQ(dlg_text(d, 3808), "Bob Stone");
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
  // The query made on opening uses the pattern ".*", which asks for all names.
  EXPECT_EQ(line_sent(), "-1 .*\r\n");
  BookList list;
  ASSERT_EQ(ReadBookList(cfg_, ReadPurpose::All, list), ReadResult::Ok);
  // The book list is read again from disk, since the dialog recorded the new copy there and not in
  // this test's variables. The unary plus passes a plain int to the macro instead of the field
  // itself.
  EXPECT_EQ(+list.books[2].local_copy, 1);
  // The copy stores each entry as one whole key, with the tab between name and address.
  EXPECT_EQ(keys(list.books[2].file, "Users"),
            (std::vector<std::string>{"Ann Lee\tann@x.example", "Bob Stone\tbob@x.example"}));
}

TEST_F(DirectoryTest, EveryOdsStatusShowsItsMessage) {
  struct Case {
    const char* reply;
    const char* message;
  } cases[] = {
      {"1\r\n", "Corvell remote execution failed!"},
      {"2\r\n", "Too many matches, try being more specific."},
      {"3\r\nindex locked\r\n", "ODS server error: index locked"},
      {"4\r\n", "No match found for string smith!"},
      {"9\r\n", "An unexpected server error occurred!"},
  };
  // Port 1 is not contacted: each pass below writes the real port into the list before it opens
  // the dialog.
  add_remote(BOOK_PROTO_ODS, 1, 1);
  for (const auto& c : cases) {
    // A server handles one connection, so each status needs a new one, on a port of its own.
    std::unique_ptr<whois_test::Peer> server;
    int port = start_server(server, c.reply, false);
    ASSERT_GT(port, 0);
    // Read again on each pass, because closing the dialog in the pass before wrote the list back.
    BookList list;
    ASSERT_EQ(ReadBookList(cfg_, ReadPurpose::All, list), ReadResult::Ok);
    list.books[2].port = static_cast<uint16_t>(port);
    list.current = 2;
    WriteBookList(list, cfg_);
    // Removes the message of the previous pass, so that the count of 1 below belongs to this reply
    // alone.
    platform::testing::clear_message_boxes();
    platform::testing::on_dialog_template("#3800", [&](HWND d) {
      SetDlgItemText(d, 3808, "smith");
      SendMessage(d, WM_COMMAND, 1082, 0);
      EXPECT_TRUE(pump_until([&] { return idle(d); }));
      EXPECT_TRUE(list_items(d, 3809).empty());
      SendMessage(d, WM_COMMAND, IDCANCEL, 0);
    });
    ADDRBOOKDLG(owner_, user_.c_str());
    EXPECT_EQ(line_sent(), "-1 smith\r\n");
    ASSERT_EQ(platform::testing::message_boxes().size(), 1u) << c.reply;
    // Two messages are built from the query: status 3 adds the server's second line, and status 4
    // adds the pattern that was searched for.
    EXPECT_EQ(platform::testing::message_boxes()[0].text, c.message);
  }
}

// Covers two failures in one dialog: an answer with status lines but no records, and then the same
// search after the server has gone. The second search also shows that a failed one leaves the
// dialog usable.
TEST_F(DirectoryTest, WhoisReplyWithoutRecordsAndARefusedConnect) {
  std::unique_ptr<whois_test::Peer> server;
  int port = start_server(server, "% 226 Transaction complete\r\n% 203 Bye\r\n", true);
  ASSERT_GT(port, 0);
  add_remote(BOOK_PROTO_WHOIS, port, 1);
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    SetDlgItemText(d, 3808, "nobody");
    SendMessage(d, WM_COMMAND, 1082, 0);
    EXPECT_TRUE(pump_until([&] { return idle(d); }));
    // A port nobody listens on now.
    server.reset();
    SendMessage(d, WM_COMMAND, 1082, 0);
    // The message is part of the condition, so the wait cannot end just because the dialog is
    // idle.
    EXPECT_TRUE(pump_until([&] { return idle(d) && box_shown("not responding"); }));
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
  EXPECT_TRUE(box_shown("No match found for string nobody!"));
  EXPECT_TRUE(box_shown("Directory server on host \"127.0.0.1\" not responding; verify address book properties: host, "
                        "protocol, and port."));
}

TEST_F(DirectoryTest, ProfsBookIsFetchedThroughProfslinkAndAFailureIsRemembered) {
  char mail_cfg_path[260] = "";
  QVCfgGetName("mail.exe", "MAIL", "MAIL.CFG", mail_cfg_path, sizeof mail_cfg_path);
  // The first line is a person and the second a group that lists the nickname ANN. The person's
  // address is built from userid and node, which gives ALEE@VMA.
  platform::write_text_file("C:\\ALL.NAMES", ":nick.ANN :userid.ALEE :node.VMA :name.Ann Lee\n:nick.T :list.ANN\n");
  // Maps the host VMA to the file. VMZ gets no such entry yet, so fetching the book "Gone" must
  // fail.
  WritePrivateProfileString("PROFS", "VMA", "C:\\ALL.NAMES", mail_cfg_path);
  BookList list;
  ASSERT_EQ(ReadBookList(cfg_, ReadPurpose::All, list), ReadResult::Ok);
  AppendBook(list, BookChoice::Profs, "Host", "", "VMA", 0, 43, 0, " ");
  AppendBook(list, BookChoice::Profs, "Gone", "", "VMZ", 0, 43, 0, " ");
  list.current = 2;
  WriteBookList(list, cfg_);
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    // Unlike the directory servers, a PROFS fetch is finished by the time the dialog is up, so the
    // list is read without waiting.
    EXPECT_EQ(list_items(d, 3809), (std::vector<std::string>{"[T]", "Ann Lee <ALEE@VMA>"}));
    SendDlgItemMessage(d, 1049, LB_SETCURSEL, 3, 0);
    SendMessage(d, WM_COMMAND, 134, 0);  // VMZ has no NAMES file
    EXPECT_TRUE(list_items(d, 3809).empty());
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
  // Each result is kept under the book's name in a section of its own, and a later open looks
  // there before it fetches.
  EXPECT_EQ(value("PROFSAddressBook", "Host", cfg_), "SUCCESS");
  EXPECT_EQ(value("PROFSAddressBook", "Gone", cfg_), "FAIL");
  ASSERT_EQ(ReadBookList(cfg_, ReadPurpose::All, list), ReadResult::Ok);
  EXPECT_EQ(+list.books[2].local_copy, 1);
  EXPECT_STREQ(list.books[3].file, "");
  // Opening the failed book again does not fetch it; Update Remote does.
  WritePrivateProfileString("PROFS", "VMZ", "C:\\ALL.NAMES", mail_cfg_path);
  list.current = 3;
  WriteBookList(list, cfg_);
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    EXPECT_TRUE(list_items(d, 3809).empty());
    SendDlgItemMessage(d, 1049, LB_SETCURSEL, 3, 0);
    // Command 139 fetches whatever the remembered result is, and a success replaces the FAIL.
    SendMessage(d, WM_COMMAND, 139, 0);
    EXPECT_EQ(list_items(d, 3809).size(), 2u);
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
  EXPECT_EQ(value("PROFSAddressBook", "Gone", cfg_), "SUCCESS");
}

TEST_F(DirectoryTest, MembersOfADirectoryCopyCannotBeEdited) {
  std::string copy = mail_dir_ + "\\1766.001";
  // A copy has one section for users, one for the names of groups, and one per group, titled with
  // its name, that lists the members.
  platform::write_text_file(copy.c_str(), "[Users]\r\nann@x=\r\n[Groups]\r\nstaff=\r\n[staff]\r\nann@x=\r\n");
  BookList list;
  ASSERT_EQ(ReadBookList(cfg_, ReadPurpose::All, list), ReadResult::Ok);
  AppendBook(list, BookChoice::Remote, "Dir", copy, "127.0.0.1", BOOK_PROTO_WHOIS, 43, 0, " ");
  list.current = 2;
  WriteBookList(list, cfg_);
  // Registered ahead of the main dialog's handler because it runs inside it, when command 292
  // opens the members of the group named in the edit.
  platform::testing::on_dialog_template("#3900", [&](HWND m) {
    EXPECT_EQ(list_items(m, 3905), std::vector<std::string>{"ann@x"});
    SetDlgItemText(m, 3906, "ann@x");  // an exact address would enable Add in a local book
    EXPECT_FALSE(enabled(m, 291));
    SendDlgItemMessage(m, 3905, LB_SETSEL, TRUE, 0);
    // Sent by hand so that the dialog sets its buttons for the new selection; without it the
    // disabled Delete button would prove nothing about a selected member.
    SendMessage(m, WM_COMMAND, 3905, MAKELPARAM(0, LBN_SELCHANGE));
    EXPECT_FALSE(enabled(m, 276));
    platform::testing::ui_click_control(m, IDCANCEL);
  });
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    EXPECT_FALSE(enabled(d, 291));  // a directory's names are not edited
    SetDlgItemText(d, 3808, "staff");
    SendMessage(d, WM_COMMAND, 292, 0);
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
}

TEST_F(DirectoryTest, ClosingDuringAQueryEndsTheBusyState) {
  std::unique_ptr<whois_test::Peer> server;
  // A server that greets and then never answers the search.
  int port = start_server(server, "", true);
  ASSERT_GT(port, 0);
  add_remote(BOOK_PROTO_WHOIS, port, 1);
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    SetDlgItemText(d, 3808, "smith");
    SendMessage(d, WM_COMMAND, 1082, 0);
    // The command returns with the query under way. This check makes sure that the close really
    // interrupts something.
    EXPECT_FALSE(idle(d));
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
  // The next dialog opens books again: no query is left running.
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    // The remote book is still the open one, but in search mode it starts no query, so a capture
    // here could come only from the interrupted one.
    EXPECT_NE(GetCapture(), d);
    SendDlgItemMessage(d, 1049, LB_SETCURSEL, 0, 0);
    SendMessage(d, WM_COMMAND, 134, 0);
    // "Home" has four entries: one group and three names. Listing them shows that opening a book
    // works again.
    EXPECT_EQ(list_items(d, 3809).size(), 4u);
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
}
