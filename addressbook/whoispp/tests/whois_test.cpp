// The Whois++ library against python3 peers on 127.0.0.1: the server answering scripted
// clients from an address book file, the client talking to a scripted server, the error
// mapping, registration counts and the hand-off of results to the caller's window.
#include "qvwhoispp.h"
#include "whois_peer.h"

#include <mailinfo.h>
#include <qvcore.h>

#include <platform/test_support.h>
#include <platform/testing.h>
#include <platform/textfile.h>
#include <win/kernel.h>
#include <win/sysinfo.h>
#include <win/tasks.h>
#include <win/user.h>
#include <winsock.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace {

using whois_test::Peer;

void pump_until(const std::function<bool()>& done, int seconds = 20) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  MSG m;
  while (!done() && std::chrono::steady_clock::now() < limit) {
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    usleep(2000);
  }
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

struct Note {
  WPARAM command;
  int status;
  int code;
  std::string reply;
  bool has_reply;
};
std::vector<Note> g_notes;
std::vector<std::string> g_log;

LRESULT caller_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == 1036) {
    auto* n = reinterpret_cast<const WHOISNOTIFY*>(lparam);
    g_notes.push_back({wparam, n->nStatus, n->wCode, n->lpszReply ? n->lpszReply : "", n->lpszReply != nullptr});
    return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

void log_proc(LPCSTR text) { g_log.emplace_back(text); }

class WhoisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_notes.clear();
    g_log.clear();
    platform::testing::clear_message_boxes();
    WNDCLASS wc{};
    wc.lpfnWndProc = &caller_proc;
    wc.lpszClassName = "WhoisTestCaller";
    RegisterClass(&wc);
    caller_ = CreateWindow("WhoisTestCaller", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    char path[260] = "";
    QVCfgGetName("mail.exe", "MAIL", "MAIL.CFG", path, sizeof path);
    cfg_ = path;
    WritePrivateProfileString("WhoisServer", "Port", "0", cfg_.c_str());
    ASSERT_EQ(WHOISREGISTER(), 1);
    book_ = "C:\\BOOK.ADB";
    platform::write_text_file(book_.c_str(),
                              "[Users]\r\nAnn Lee <ann@x.example>=\r\nbob@y.example=\r\nx\\;y <eq@x.example>=\r\n"
                              ".dot <dot@x.example>=\r\n"
                              "[Groups]\r\nteam=\r\nother=\r\n[team]\r\nAnn Lee <ann@x.example>=\r\nbob@y.example=\r\n");
  }
  void TearDown() override {
    while (qvwhoispp::testing::registrations() > 0) WHOISUNREGISTER();
    DestroyWindow(caller_);
  }
  WHOISCONNECTBLOCK block(const char* host, WORD port, WORD kind = 0, DWORD timeout = 0) {
    WHOISCONNECTBLOCK b{};
    b.dwCallerValue = 77;
    b.hwndCaller = caller_;
    b.wMessage = 1036;
    b.lpszHost = host;
    b.wPort = port;
    b.wKind = kind;
    b.lpfnLog = &log_proc;
    b.dwTimeout = timeout;
    return b;
  }
  void* open_server() {
    WHOISCONNECTBLOCK b = block("qvhost", 0);
    void* s = nullptr;
    EXPECT_EQ(WHOISOPENSERVER(&b, &s), WHOIS_SUCCESS);
    EXPECT_EQ(WHOISSETDFLTDATAFILE(s, book_.c_str(), nullptr), WHOIS_SUCCESS);
    return s;
  }
  std::string run_client(void* server, std::vector<std::string> args) {
    std::string out = root_.host("client.out");
    args.insert(args.begin(), {"client", std::to_string(qvwhoispp::server_port(server))});
    Peer p(args, out);
    pump_until([&] { return p.finished(); });
    return p.output();
  }

  platform::testing::TempDriveRoot root_;
  HWND caller_ = nullptr;
  std::string cfg_;
  std::string book_;
};

}  // namespace

TEST(WhoisErrors, MapSocketErrorTable) {
  struct Case {
    int value;
    int result;
  } cases[] = {{0, 250}, {10000, 250}, {10004, 250}, {10035, 250}, {10036, 250}, {10056, 250},
               {10013, 1054}, {10022, 1054}, {10038, 1054}, {10040, 1054}, {10045, 1054}, {10047, 1054},
               {10048, 1054}, {10057, 1054}, {10014, 1004}, {10024, 1004}, {10055, 1004}, {10039, 1056},
               {10049, 1056}, {10050, 1052}, {10051, 1052}, {10052, 1053}, {10053, 1053}, {10054, 1053},
               {10058, 1053}, {10060, 1051}, {10061, 1057}, {10093, 1001}, {11001, 1055}, {11002, 1055},
               {11004, 1055}, {11003, 1013}, {10001, 1013}, {12345, 1013}};
  for (const auto& c : cases) EXPECT_EQ(qvwhoispp::MapSocketError(c.value), c.result) << c.value;
}

TEST_F(WhoisTest, RegistrationsCountAndBalanceWinsock) {
  EXPECT_EQ(qvwhoispp::testing::registrations(), 1);
  ASSERT_EQ(WHOISREGISTER(), 1);
  EXPECT_EQ(qvwhoispp::testing::registrations(), 2);
  void* s = open_server();
  EXPECT_EQ(WHOISUNREGISTER(), 1);
  EXPECT_EQ(qvwhoispp::testing::connection_count(), 1);  // one registration left
  EXPECT_EQ(WHOISGETLONGPARAM(s), 0u);                     // a server block is no client
  EXPECT_EQ(WHOISUNREGISTER(), 1);
  EXPECT_EQ(qvwhoispp::testing::registrations(), 0);
  EXPECT_EQ(WHOISCLOSESERVER(s), WHOIS_ERR_NOTREGISTERED);
  // Without a registration of its own the task's WinSock count is left alone.
  EXPECT_EQ(WHOISUNREGISTER(), 1);
  ASSERT_EQ(WHOISREGISTER(), 1);
  EXPECT_EQ(WHOISCLOSESERVER(reinterpret_cast<void*>(&g_notes)), WHOIS_ERR_BADCONNECTION);
  EXPECT_EQ(WHOISSEARCH(nullptr, "x"), WHOIS_ERR_BADPARAM);
}

TEST_F(WhoisTest, ServerAnswersHelpAndSaysBye) {
  void* s = open_server();
  std::string got = run_client(s, {"help"});
  EXPECT_EQ(got,
            "% 220 Veltrane WHOIS++ service ready\r\n% 200 Command Ok\r\n# FULL HELP qvhost\r\n"
            " Help: valid commands are\r\n-commands\r\n-constraints\r\n-describe\r\n-help\r\n-list\r\n"
            "-polled-by\r\n-polled-for\r\n-show\r\n-version\r\n# END\r\n% 226 Transaction complete\r\n"
            "% 203 Bye\r\n<CLOSED>");
  got = run_client(s, {"HELP ?"});
  EXPECT_NE(got.find("% 200 Command Ok\r\n% 500 Syntax error, command unrecognized\r\n# FULL HELP qvhost\r\n# END\r\n"
                     "% 226 Transaction complete\r\n% 203 Bye\r\n<CLOSED>"),
            std::string::npos)
      << got;
  got = run_client(s, {"help commands"});
  EXPECT_NE(got.find(" Help: commands [':' hold]\r\n"), std::string::npos) << got;
  EXPECT_EQ(qvwhoispp::testing::connection_count(), 1);  // only the listener is left
  EXPECT_EQ(WHOISCLOSESERVER(s), WHOIS_SUCCESS);
}

TEST_F(WhoisTest, ServerHoldsConstraintsAndMatchesWordsAtTheirEnd) {
  void* s = open_server();
  std::string got = run_client(s, {"version :hold", "list"});
  EXPECT_NE(got.find("# FULL VERSION qvhost\r\n Version: 1.0\r\n# END\r\n% 226 Transaction complete\r\n% 200"),
            std::string::npos)
      << got;
  EXPECT_NE(got.find("# FULL LIST qvhost\r\n Templates: USER\r\n-GROUP\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("% 203 Bye\r\n<CLOSED>"), std::string::npos);
  // The blank before ":hold" is no part of the term: "* :hold" lists everyone and holds.
  got = run_client(s, {"* :hold", "ann\t:hold", "version"});
  EXPECT_NE(got.find(" Name: Ann Lee\r\n Email: ann@x.example\r\n# END\r\n# FULL USER qvhost\r\n Name: \r\n Email: bob@y.example"),
            std::string::npos)
      << got;
  EXPECT_NE(got.find("# FULL GROUP qvhost\r\n Name: other\r\n"), std::string::npos) << got;
  EXPECT_EQ(got.find("% 203 Bye"), got.rfind("% 203 Bye")) << got;
  EXPECT_NE(got.find("% 226 Transaction complete\r\n% 200 Command Ok\r\n# FULL USER qvhost\r\n Name: Ann Lee\r\n"),
            std::string::npos)
      << got;
  EXPECT_NE(got.find("# FULL VERSION qvhost\r\n"), std::string::npos) << got;
  got = run_client(s, {"list :foo"});
  EXPECT_EQ(got, "% 220 Veltrane WHOIS++ service ready\r\n% 111 Requested constraint not supported\r\n% 203 Bye\r\n<CLOSED>");
  // "listing" is a search for "listing", which nothing matches.
  got = run_client(s, {"listing"});
  EXPECT_EQ(got.find("Templates"), std::string::npos) << got;
  EXPECT_NE(got.find("% 200 Command Ok\r\n% 226 Transaction complete\r\n"), std::string::npos) << got;
  WHOISCLOSESERVER(s);
}

TEST_F(WhoisTest, ServerSearchesTheBookUnescapedAndDotStuffed) {
  void* s = open_server();
  std::string got = run_client(s, {"*"});
  EXPECT_NE(got.find("# FULL USER qvhost\r\n Name: Ann Lee\r\n Email: ann@x.example\r\n# END\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find(" Name: \r\n Email: bob@y.example\r\n"), std::string::npos);
  EXPECT_NE(got.find(" Name: x=y\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("# FULL GROUP qvhost\r\n Name: team\r\n Members: \r\n-Ann Lee <ann@x.example>\r\n- bob@y.example\r\n# END\r\n"),
            std::string::npos)
      << got;
  EXPECT_NE(got.find("# FULL GROUP qvhost\r\n Name: other\r\n# END\r\n"), std::string::npos);
  // No line starts with a dot: the attribute lines start with a blank.
  EXPECT_NE(got.find(" Name: .dot\r\n"), std::string::npos);
  got = run_client(s, {"ANN"});
  EXPECT_NE(got.find(" Name: Ann Lee\r\n"), std::string::npos);
  EXPECT_EQ(got.find("bob@y.example"), std::string::npos) << got;  // group "team" is not matched by "ann"
  got = run_client(s, {"--split", "tea"});
  EXPECT_NE(got.find(" Name: team\r\n"), std::string::npos) << got;
  EXPECT_EQ(got.find(" Name: Ann Lee"), std::string::npos) << got;  // users are not matched by "tea"
  WHOISCLOSESERVER(s);
}

// How each book key becomes a user record: the name before '<' without its trailing blanks
// (at most 127 characters), the address up to the last '>' after the '<' (at most 255), a key
// without '<' an address alone. One book holds every case; the reply has each record whole.
TEST_F(WhoisTest, ServerSplitsEveryKindOfBookKey) {
  const std::string long_name(200, 'n'), long_address(300, 'a');
  struct Case {
    std::string key, name, address;
  } cases[] = {
      {"Ann Lee <ann@x.example>", "Ann Lee", "ann@x.example"},
      {"bare@y.example", "", "bare@y.example"},
      {"Wide   <wide@x.example>", "Wide", "wide@x.example"},
      {"a>b <after@x.example", "a>b", "after@x.example"},
      {"Open <open@x.example", "Open", "open@x.example"},
      {"Two <two@x.example> more>", "Two", "two@x.example> more"},
      {"<only@x.example>", "", "only@x.example"},
      {"x\\;y <eq@x.example>", "x=y", "eq@x.example"},
      {long_name + " <cut@x.example>", long_name.substr(0, 127), "cut@x.example"},
      {"Long <" + long_address + ">", "Long", long_address.substr(0, 255)},
      {std::string(300, 'b'), "", std::string(255, 'b')},
  };
  std::string text = "[Users]\r\n";
  for (const Case& c : cases) text += c.key + "=\r\n";
  ASSERT_TRUE(platform::write_text_file(book_.c_str(), text.c_str()));
  void* s = open_server();
  std::string got = run_client(s, {"*"});
  std::string expected = "% 220 Veltrane WHOIS++ service ready\r\n% 200 Command Ok\r\n";
  for (const Case& c : cases)
    expected += "# FULL USER qvhost\r\n Name: " + c.name + "\r\n Email: " + c.address + "\r\n# END\r\n";
  expected += "% 226 Transaction complete\r\n% 203 Bye\r\n<CLOSED>";
  EXPECT_EQ(got, expected);
  WHOISCLOSESERVER(s);
}

// The block sizes of a search are taken from what the same list took last time: a book that
// shrinks gives only its own keys (nothing of the longer list before), and one that grows past
// the last size is read whole.
TEST_F(WhoisTest, ServerSearchesAfterTheBookShrinksAndGrowsGiveOnlyItsKeys) {
  auto book_of = [](int names, const char* tag) {
    std::string text = "[Users]\r\n";
    for (int i = 0; i < names; ++i) text += std::string(tag) + std::to_string(i) + " <" + tag + std::to_string(i) + "@x.example>=\r\n";
    return text;
  };
  auto reply_of = [](int names, const char* tag) {
    std::string out = "% 220 Veltrane WHOIS++ service ready\r\n% 200 Command Ok\r\n";
    for (int i = 0; i < names; ++i)
      out += std::string("# FULL USER qvhost\r\n Name: ") + tag + std::to_string(i) + "\r\n Email: " + tag + std::to_string(i) +
             "@x.example\r\n# END\r\n";
    return out + "% 226 Transaction complete\r\n% 203 Bye\r\n<CLOSED>";
  };
  void* s = open_server();
  const struct {
    int names;
    const char* tag;
  } steps[] = {{5000, "long"}, {2, "short"}, {0, "none"}, {30000, "grown"}, {1, "one"}};
  for (const auto& step : steps) {
    ASSERT_TRUE(platform::write_text_file(book_.c_str(), book_of(step.names, step.tag).c_str()));
    std::string got = run_client(s, {"*"});
    EXPECT_TRUE(got == reply_of(step.names, step.tag)) << step.tag << ": " << got.substr(0, 400);
  }
  WHOISCLOSESERVER(s);
}

// A local book's records go out without the dot-stuffing scan, which is sound only while its
// keys never hold a line break. A book written with bare LF and lone CR line ends, a key that
// starts with a dot after a bare LF, and a CR inside a key: every line of the reply still ends
// in CR LF and none starts with a lone dot.
TEST_F(WhoisTest, ServerRepliesFromALocalBookHoldNoBareLineBreak) {
  const std::string text = "[Users]\nAnn <ann@x.example>=\n.dot <dot@x.example>=\r\nmid\rcr <cr@x.example>=\r\n"
                           "\n.lone\n";
  ASSERT_TRUE(platform::write_text_file(book_.c_str(), text.c_str()));
  void* s = open_server();
  std::string got = run_client(s, {"*"});
  EXPECT_NE(got.find(" Name: Ann\r\n Email: ann@x.example\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find(" Name: .dot\r\n Email: dot@x.example\r\n"), std::string::npos) << got;
  for (size_t i = got.find('\n'); i != std::string::npos; i = got.find('\n', i + 1)) {
    EXPECT_TRUE(i > 0 && got[i - 1] == '\r') << "bare LF at " << i << " in " << got;
    EXPECT_FALSE(i + 2 < got.size() && got[i + 1] == '.' && got[i + 2] != '.') << "lone dot at " << i + 1 << " in " << got;
  }
  WHOISCLOSESERVER(s);
}

// A reply far larger than the socket takes goes out as the client reads it (the server keeps
// its place in the book meanwhile): every record once and in order, then the command a held
// connection sent while it waited; a client that hangs up mid-reply ends its connection.
TEST_F(WhoisTest, ServerStreamsALongSearchBehindAFullSocket) {
  constexpr int kNames = 40000;
  std::string text = "[Users]\r\n";
  for (int i = 0; i < kNames; ++i) text += "Person " + std::to_string(i) + " <p" + std::to_string(i) + "@x.example>=\r\n";
  text += "[Groups]\r\nteam=\r\n[team]\r\nPerson 1 <p1@x.example>=\r\n";
  ASSERT_TRUE(platform::write_text_file(book_.c_str(), text.c_str()));
  void* s = open_server();
  std::string got = run_client(s, {"--unread", "*:hold", "version"});
  std::string expected = "% 220 Veltrane WHOIS++ service ready\r\n% 200 Command Ok\r\n";
  for (int i = 0; i < kNames; ++i)
    expected += "# FULL USER qvhost\r\n Name: Person " + std::to_string(i) + "\r\n Email: p" + std::to_string(i) +
                "@x.example\r\n# END\r\n";
  expected += "# FULL GROUP qvhost\r\n Name: team\r\n Members: \r\n-Person 1 <p1@x.example>\r\n# END\r\n"
              "% 226 Transaction complete\r\n% 200 Command Ok\r\n# FULL VERSION qvhost\r\n Version: 1.0\r\n# END\r\n"
              "% 226 Transaction complete\r\n% 203 Bye\r\n<CLOSED>";
  ASSERT_GT(expected.size(), 2000000u);
  EXPECT_TRUE(got == expected) << got.size() << " bytes, not " << expected.size() << "; ends \"" << got.substr(got.size() - std::min<size_t>(got.size(), 300)) << "\"";
  got = run_client(s, {"--hang-up", "*"});
  EXPECT_NE(got.find("<HUNG UP>"), std::string::npos) << got;
  pump_until([] { return qvwhoispp::testing::connection_count() == 1; }, 10);
  EXPECT_EQ(qvwhoispp::testing::connection_count(), 1);  // only the listener is left
  EXPECT_EQ(WHOISCLOSESERVER(s), WHOIS_SUCCESS);
}

TEST_F(WhoisTest, ServerCapsConnectionsAndEndsIdleOnes) {
  WritePrivateProfileString("WhoisServer", "MaxConnections", "1", cfg_.c_str());
  WritePrivateProfileString("WhoisServer", "IdleSeconds", "2", cfg_.c_str());
  void* s = open_server();
  std::string held_out = root_.host("held.out");
  Peer held({"client", std::to_string(qvwhoispp::server_port(s)), "version :hold"}, held_out);
  pump_until([&] { return held.output().find("226") != std::string::npos || held.finished(); }, 10);
  std::string second = run_client(s, {"help"});
  EXPECT_EQ(second.find("220"), std::string::npos) << second;  // refused without a greeting
  pump_until([&] { return held.finished(); }, 15);
  std::string got = held.output();
  EXPECT_NE(got.find("% 226 Transaction complete\r\n<CLOSED>"), std::string::npos) << got;  // ended while held
  WHOISCLOSESERVER(s);
}

TEST_F(WhoisTest, ServerListensOnLoopbackUnlessConfigured) {
  void* s = open_server();
  EXPECT_EQ(qvwhoispp::testing::listen_address(s), "127.0.0.1");
  EXPECT_NE(qvwhoispp::server_port(s), 0);
  WHOISCLOSESERVER(s);
  // A configured address that is not one gives the loopback address, never all interfaces.
  WritePrivateProfileString("WhoisServer", "Address", "not-an-address", cfg_.c_str());
  s = open_server();
  EXPECT_EQ(qvwhoispp::testing::listen_address(s), "127.0.0.1");
  WHOISCLOSESERVER(s);
}

TEST_F(WhoisTest, ClientGreetingSearchAndBye) {
  std::string reply_file = root_.host("reply.txt");
  std::ofstream(reply_file, std::ios::binary) << "# FULL USER h\r\n Name: Ann\r\n# END\r\n% 226 Transaction complete\r\n% 203 Bye\r\n";
  std::string port_file = root_.host("server.out");
  std::string line_file = root_.host("line.txt");
  Peer server({"server", "--reply", reply_file, "--pieces", "3", line_file}, port_file);
  pump_until([&] { return server.output().find('\n') != std::string::npos; }, 10);
  int port = std::atoi(server.output().c_str());
  ASSERT_GT(port, 0);
  WHOISCONNECTBLOCK b = block("127.0.0.1", static_cast<WORD>(port));
  void* c = nullptr;
  ASSERT_EQ(WHOISOPENCLIENT(&b, &c), WHOIS_SUCCESS);
  EXPECT_EQ(WHOISGETLONGPARAM(c), 77u);
  EXPECT_EQ(WHOISSETLONGPARAM(c, 5), 5u);
  pump_until([&] { return !g_notes.empty(); }, 10);
  ASSERT_EQ(g_notes.size(), 1u);
  EXPECT_EQ(g_notes[0].command, 13u);
  EXPECT_EQ(g_notes[0].status, WHOIS_SUCCESS);
  EXPECT_EQ(g_notes[0].code, 220);
  EXPECT_EQ(g_notes[0].reply, "% 220 test WHOIS++ ready\r\n");
  EXPECT_EQ(WHOISSEARCH(c, std::string(130, 'a').c_str()), WHOIS_ERR_BADPARAM);
  ASSERT_EQ(WHOISSEARCH(c, "ann"), WHOIS_SUCCESS);
  EXPECT_EQ(WHOISSEARCH(c, "again"), WHOIS_ERR_BUSY);
  pump_until([&] { return g_notes.size() >= 3; }, 15);
  ASSERT_GE(g_notes.size(), 2u);
  EXPECT_EQ(g_notes[1].command, 10u);
  EXPECT_EQ(g_notes[1].status, WHOIS_SUCCESS);
  EXPECT_EQ(g_notes[1].reply, "# FULL USER h\r\n Name: Ann\r\n# END\r\n% 226 Transaction complete\r\n% 203 Bye\r\n");
  ASSERT_EQ(g_notes.size(), 3u);
  EXPECT_EQ(g_notes[2].status, WHOIS_FAILURE);  // the server closed
  EXPECT_EQ(g_notes[2].code, 250);
  std::string sent;
  std::ifstream lf(line_file, std::ios::binary);
  std::getline(lf, sent);
  EXPECT_EQ(sent, "ann\r");
  EXPECT_EQ(WHOISCLOSECLIENT(c), WHOIS_SUCCESS);
  EXPECT_EQ(WHOISCLOSECLIENT(c), WHOIS_ERR_BADCONNECTION);
}

TEST_F(WhoisTest, ClientHelpTopicAndRefusedGreeting) {
  std::string port_file = root_.host("server.out");
  std::string line_file = root_.host("line.txt");
  {
    Peer server({"server", line_file}, port_file);
    pump_until([&] { return server.output().find('\n') != std::string::npos; }, 10);
    WHOISCONNECTBLOCK b = block("127.0.0.1", static_cast<WORD>(std::atoi(server.output().c_str())));
    void* c = nullptr;
    ASSERT_EQ(WHOISOPENCLIENT(&b, &c), WHOIS_SUCCESS);
    pump_until([&] { return !g_notes.empty(); }, 10);
    ASSERT_EQ(WHOISHELP(c, "commands"), WHOIS_SUCCESS);
    pump_until([&] { return server.finished(); }, 10);
    std::ifstream lf(line_file, std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(lf)), std::istreambuf_iterator<char>());
    EXPECT_EQ(line, "HELP commands\r\n");
    WHOISCLOSECLIENT(c);
  }
  g_notes.clear();
  Peer server({"server", "--greeting", "% 530 Authentication failed", line_file}, port_file);
  pump_until([&] { return server.output().find('\n') != std::string::npos; }, 10);
  WHOISCONNECTBLOCK b = block("127.0.0.1", static_cast<WORD>(std::atoi(server.output().c_str())));
  void* c = nullptr;
  ASSERT_EQ(WHOISOPENCLIENT(&b, &c), WHOIS_SUCCESS);
  pump_until([&] { return !g_notes.empty(); }, 10);
  ASSERT_FALSE(g_notes.empty());
  EXPECT_EQ(g_notes[0].status, WHOIS_FAILURE);
  EXPECT_EQ(g_notes[0].code, 530);
  EXPECT_FALSE(g_notes[0].has_reply);
  WHOISCLOSECLIENT(c);
}

TEST_F(WhoisTest, ClientRefusedConnectAndRawReply) {
  // A port nobody listens on: the listener is opened and closed again to find one.
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
  int len = sizeof at;
  getsockname(s, reinterpret_cast<sockaddr*>(&at), &len);
  closesocket(s);
  WHOISCONNECTBLOCK b = block("127.0.0.1", ntohs(at.sin_port));
  void* c = nullptr;
  ASSERT_EQ(WHOISOPENCLIENT(&b, &c), WHOIS_SUCCESS);
  pump_until([&] { return !g_notes.empty(); }, 10);
  ASSERT_EQ(g_notes.size(), 1u);
  EXPECT_EQ(g_notes[0].status, WHOIS_FAILURE);
  EXPECT_EQ(g_notes[0].code, WHOIS_ERR_REFUSED);
  WHOISCLOSECLIENT(c);

  g_notes.clear();
  std::string reply_file = root_.host("raw.txt");
  std::ofstream(reply_file, std::ios::binary) << "0\r\nAnn Lee ann@x.example\r\n";
  std::string port_file = root_.host("server.out");
  Peer server({"server", "--greeting", "", "--reply", reply_file, root_.host("line.txt")}, port_file);
  pump_until([&] { return server.output().find('\n') != std::string::npos; }, 10);
  b = block("127.0.0.1", static_cast<WORD>(std::atoi(server.output().c_str())), 1);
  ASSERT_EQ(WHOISOPENCLIENT(&b, &c), WHOIS_SUCCESS);
  pump_until([&] { return !g_notes.empty(); }, 10);
  ASSERT_EQ(g_notes[0].code, 250);
  EXPECT_FALSE(g_notes[0].has_reply);
  ASSERT_EQ(WHOISSEARCH(c, "-1 ann"), WHOIS_SUCCESS);
  pump_until([&] { return g_notes.size() >= 3; }, 15);
  ASSERT_EQ(g_notes.size(), 3u);
  EXPECT_EQ(g_notes[1].status, WHOIS_SUCCESS);
  EXPECT_EQ(g_notes[1].reply, "0\r\nAnn Lee ann@x.example\r\n");
  EXPECT_EQ(g_notes[2].status, WHOIS_FAILURE);
  WHOISCLOSECLIENT(c);
}

TEST_F(WhoisTest, ClientTimesOutInManualTime) {
  std::string port_file = root_.host("server.out");
  std::string line_file = root_.host("line.txt");
  // The peer never answers the search and keeps the connection open, so only the time-out can
  // end the command; the clock is manual from before the search, so no real time counts.
  Peer server({"server", "--hold", line_file}, port_file);
  pump_until([&] { return server.output().find('\n') != std::string::npos; }, 10);
  WHOISCONNECTBLOCK b = block("127.0.0.1", static_cast<WORD>(std::atoi(server.output().c_str())), 0, 30);
  void* c = nullptr;
  ASSERT_EQ(WHOISOPENCLIENT(&b, &c), WHOIS_SUCCESS);
  pump_until([&] { return !g_notes.empty(); }, 10);
  ASSERT_EQ(g_notes.size(), 1u);
  platform::testing::set_manual_clock(true);
  ASSERT_EQ(WHOISSEARCH(c, "nobody"), WHOIS_SUCCESS);
  auto received = [&] {
    std::ifstream f(line_file, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str().find("nobody") != std::string::npos;
  };
  pump_until(received, 20);
  ASSERT_TRUE(received());
  platform::testing::advance_clock(27000);
  pump_until([] { return false; }, 0);
  EXPECT_EQ(g_notes.size(), 1u);
  platform::testing::advance_clock(6000);
  pump_until([&] { return g_notes.size() >= 2; }, 20);
  platform::testing::set_manual_clock(false);
  ASSERT_GE(g_notes.size(), 2u);
  EXPECT_EQ(g_notes[1].command, 10u);
  EXPECT_EQ(g_notes[1].code, WHOIS_ERR_TIMEOUT);
  WHOISCLOSECLIENT(c);
}

namespace {

// Clients that misbehave, each followed by a normal client that is served: long input without
// a line end (answered with 500 and closed, while WinSock still has reads of it queued), a close
// right away, and a close in the middle of a long reply. No message box comes of any of it.
TEST_F(WhoisTest, RudeClientsNeverReachTheBoxAndTheNextClientIsServed) {
  // A book long enough that a search's reply outlasts the first bytes the rude client reads.
  std::string big = "[Users]\r\n";
  for (int i = 0; i < 3000; ++i) big += "Person Number" + std::to_string(i) + " <p" + std::to_string(i) + "@x.example>=\r\n";
  platform::write_text_file(book_.c_str(), big.c_str());
  void* s = open_server();
  const std::string port = std::to_string(qvwhoispp::server_port(s));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* reply;  // what the rude client must have been told ("" for nothing checked)
  };
  const std::vector<Case> cases = {
      {"100 KB without a line end", {"rude", port, "noeol", "102400"}, "% 500 Syntax error, command unrecognized"},
      {"1 MB without a line end", {"rude", port, "noeol", "1048576"}, "% 500 Syntax error, command unrecognized"},
      {"10 MB without a line end", {"rude", port, "noeol", "10485760"}, ""},
      {"closing at once", {"rude", port, "close-now"}, ""},
      {"closing mid-reply", {"rude", port, "close-mid-reply"}, ""},
  };
  for (const auto& c : cases) {
    Peer rude(c.args, root_.host("rude.out"));
    pump_until([&] { return rude.finished(); }, 60);
    EXPECT_NE(rude.output().find("<CLOSED"), std::string::npos) << c.what << ": " << rude.output().substr(0, 200);
    if (*c.reply) {
      EXPECT_NE(rude.output().find(c.reply), std::string::npos) << c.what;
    }
    // Whatever WinSock queued for the rude connection is dispatched before the next client.
    pump_until([] { return qvwhoispp::testing::connection_count() == 1; }, 20);
    std::string got = run_client(s, {"version"});
    EXPECT_NE(got.find(" Version: 1.0\r\n"), std::string::npos) << c.what << ": " << got;
    EXPECT_TRUE(platform::testing::message_boxes().empty()) << c.what << ": " << platform::testing::message_boxes()[0].text;
  }
  WHOISCLOSESERVER(s);
}

// The dispatch itself: an event queued for a socket the server closed is dropped with a trace;
// one for a socket the library never had is an inconsistency and still shows the box.
TEST_F(WhoisTest, LateEventForAClosedSocketIsDroppedAndAStrangeOneIsReported) {
  void* s = open_server();
  std::string got = run_client(s, {"version"});
  ASSERT_NE(got.find("% 203 Bye"), std::string::npos) << got;
  pump_until([] { return qvwhoispp::testing::connection_count() == 1; });
  const unsigned closed = qvwhoispp::testing::last_closed_socket();
  ASSERT_NE(closed, 0u);
  HWND window = FindWindow("WHOISServerWndClass", nullptr);
  ASSERT_NE(window, nullptr);
  platform::testing::capture_debug_output(true);
  platform::testing::clear_debug_output();
  platform::testing::answer_message_box("FindCBBySocket", IDOK);
  for (long event : {FD_READ, FD_WRITE, FD_CLOSE}) SendMessage(window, WHOIS_WM_SOCKET, closed, WSAMAKESELECTREPLY(event, 0));
  EXPECT_TRUE(platform::testing::message_boxes().empty());
  std::string trace = platform::testing::debug_output();
  EXPECT_NE(trace.find("Whois++ server: event 1 for closed socket " + std::to_string(closed) + " dropped"), std::string::npos)
      << trace;
  SendMessage(window, WHOIS_WM_SOCKET, 60000, WSAMAKESELECTREPLY(FD_READ, 0));
  platform::testing::capture_debug_output(false);
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("FindCBBySocket(wParam)) failed"), std::string::npos) << boxes[0].text;
  platform::testing::clear_message_boxes();
  // The server still serves.
  got = run_client(s, {"version"});
  EXPECT_NE(got.find(" Version: 1.0\r\n"), std::string::npos) << got;
  WHOISCLOSESERVER(s);
}

}  // namespace
