// Scripts move files and mail through the real host-session library: FTP against pyftpdlib and
// vsftpd, mail to an SMTP sink read back with Python's email package, ASCII transfers over a
// telnet session to the test host, and WM_QUIT arriving while HSQAPI waits on the network. The
// peers run on 127.0.0.1, started and stopped by the tests.
#include "ftp_servers.h"
#include "qvscripthost_fixture.h"
#include "smtp_sink.h"
#include "telnet_host.h"
#include "test_files.h"

#include <mailinfo.h>
#include <platform/gdi_testing.h>
#include <platform/loopback_listener.h>
#include <qvcore.h>
#include <win/user.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hsqapi_test::file_text;

// Scripts leave their outcome in variables such as T and N, which the tests read back once run()
// returns. The helpers here build such scripts, make repeatable test data, set up a mail user and
// time runs that a WM_QUIT interrupts.
class TransferRoadTest : public StatementTest {
 protected:
  void SetUp() override {
    StatementTest::SetUp();
    install({"qvfile.inc", "qvsched.inc", "qvhost.inc", "qvscripthost.gbl"});
  }
  // A script of statements, each followed by appending its QV_ResultCode and a blank to T.
  static std::string with_codes(const std::vector<std::string>& statements) {
    // T is cleared first, so a second run in the same session does not add to the codes of the one
    // before. Codes then land in statement order: three statements ending with 4, 8 and 0 leave "4
    // 8 0 ", with a blank after the last one too, which the expected strings must include.
    std::string script = "T = \"\"\n";
    for (const std::string& s : statements) script += s + "\nT = T & CStr(QV_ResultCode) & \" \"\n";
    return script;
  }
  static std::string random_bytes(size_t n, unsigned seed) {
    std::string data(n, '\0');
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. Each draw is
    // cut to its low byte, which brings in zero bytes and stray CR and LF that a binary transfer
    // must leave alone.
    std::mt19937 rng(seed);
    for (auto& c : data) c = static_cast<char>(rng());
    return data;
  }
  // The ASSERT macros return from this helper only, so a failed step is recorded but the calling
  // test carries on.
  void add_mail_user(const std::string& gateway) {
    ASSERT_TRUE(mailinfo::add_user("alice", ""));
    ASSERT_TRUE(mailinfo::set_current_user("alice"));
    ASSERT_TRUE(mailinfo::set_identity("alice", "FullName", "Alice Example"));
    ASSERT_TRUE(mailinfo::set_identity("alice", "Address", "alice@example.com"));
    ASSERT_TRUE(mailinfo::set_identity("alice", "Gateway", gateway));
  }
  // Runs script while a WM_QUIT is posted once ready() holds; the seconds the run took.
  double run_quitting(const std::string& script, std::function<bool()> ready) {
    drive({[ready] {
      // The step answers false and posts nothing until ready() holds, so the condition decides how
      // far the script has got when the quit arrives.
      if (!ready()) return false;
      // The exit code 9 travels in the message's wParam, where quit_still_queued() looks for it to
      // recognise this quit.
      PostQuitMessage(9);
      return true;
    }});
    auto start = std::chrono::steady_clock::now();
    run(script);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // The WM_QUIT posted by run_quitting is still waiting for the host's loop.
  static bool quit_still_queued() {
    MSG msg;
    // PM_REMOVE takes the message off the queue, so this answers true once per posted quit. The
    // tests rely on that: the next run in the same test must start without an old WM_QUIT waiting.
    return PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) && msg.wParam == 9;
  }
};

// A TCP listener on 127.0.0.1 that never accepts: connections complete, nobody greets.
class SilentListener {
 public:
  SilentListener() {
    uint16_t port = 0;
    fd_ = platform::testing::listen_on_loopback(4, &port);
    port_ = port;
    // Without O_NONBLOCK, accept4() in connected() would hang the test when no client has come.
    fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~SilentListener() { close(fd_); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Whether a client has connected by now.
  bool connected() {
    // The kernel completes the handshake for a listening socket by itself, so a client may have
    // connected, and even given up, before this call. Each call takes one pending connection and
    // closes it; asking again needs another client to get true.
    int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return false;
    close(c);
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(TransferRoadTest, FtpFoldersListingAsciiAndTenMegabytesEachWay) {
  struct Server {
    const char* name;
    // Starting is left to a function so that each server is created only when its turn in the loop
    // comes, with the folders already in place.
    std::function<std::unique_ptr<hsqapi_test::FtpServer>(const std::string& folder, const std::string& root)> start;
    const char* ascii_stored;  // NOTE.TXT as the server keeps it after an ASCII upload
  } servers[] = {
      // pyftpdlib stores ASCII files with the system's line ends, vsftpd (as configured) as
      // they come, CR LF once per line.
      {"pyftpdlib", [](const std::string&, const std::string& root) { return std::make_unique<hsqapi_test::PyFtpServer>(root); },
       "one\ntwo\nthree\n"},
      {"vsftpd",
       [](const std::string& folder, const std::string& root) { return std::make_unique<hsqapi_test::Vsftpd>(folder, root); },
       "one\r\ntwo\r\nthree\r\n"},
  };
  const std::string big = random_bytes(10 * 1024 * 1024, 43);
  put("BIG.BIN", big);
  // The middle line ends in a bare LF on purpose: an ASCII upload has to give all three lines the
  // same ending, while a CR LF already there must not become CR CR LF.
  put("NOTE.TXT", "one\r\ntwo\nthree\r\n");
  for (const Server& s : servers) {
    SCOPED_TRACE(s.name);
    const std::string folder = root_.host(std::string("srv-") + s.name);
    const std::string root = folder + "/root";
    fs::create_directories(root);
    // This file lies one level above "work", hence the "../unix.txt" in the script. Its mixed line
    // ends test the download direction: "x\ny\r\n" must arrive as "x\r\ny\r\n".
    hsqapi_test::write_file(root + "/unix.txt", "x\ny\r\n");
    auto server = s.start(folder, root);
    ASSERT_TRUE(server->running());
    const std::string at = "\"" + server->address() + "\"";
    // The order matters, as each statement depends on the state left by those before it. The
    // refused log-in leaves no connection, so the first FTPCHANGEDIR gives 8. The second
    // FTPMAKEDIR and the second FTPDELETEFILE give 5 because the first ones worked, and the failed
    // change to "missing" must leave "work" current for the uploads that follow.
    std::string script = with_codes({
        "FTPCONNECT " + at + ", \"" + server->refused_user + "\", \"" + server->refused_password + "\"",
        "FTPCHANGEDIR \"work\"",
        "FTPCONNECT " + at + ", \"" + server->user + "\", \"" + server->password + "\"",
        "FTPMAKEDIR \"work\"",
        "FTPMAKEDIR \"work\"",
        "FTPCHANGEDIR \"work\"",
        "FTPCHANGEDIR \"missing\"",
        "FTPSEND \"C:\\WORK\\BIG.BIN\", \"big.bin\", QVHOST_FTP_BINARY, \"\"",
        "FTPSEND \"C:\\WORK\\NOTE.TXT\", \"note.txt\", \"ascii\", \"\"",
        "FTPSEND \"C:\\WORK\\NOTE.TXT\", \"gone.txt\", \"BINARY\", \"\"",
        "FTPRECEIVE \"C:\\WORK\\BACK.BIN\", \"big.bin\", \"BINARY\", \"\"",
        "FTPRECEIVE \"C:\\WORK\\BACK.TXT\", \"note.txt\", \"ASCII\", \"\"",
        "FTPRECEIVE \"C:\\WORK\\UNIX.TXT\", \"../unix.txt\", QVHOST_FTP_ASCII, \"\"",
        "FTPDIRTOFILE \"\", \"C:\\WORK\\LIST.TXT\"",
        "FTPDELETEFILE \"gone.txt\"",
        "FTPDELETEFILE \"gone.txt\"",
        "FTPSEND \"C:\\WORK\\NONE.BIN\", \"none.bin\", \"BINARY\", \"\"",
        "FTPDISCONNECT",
        "FTPDISCONNECT",
    });
    // Failing statements only set a code here, so the run itself still has to return 0 and reach
    // the last statement.
    ASSERT_EQ(run(script), 0u) << last_printed();
    EXPECT_EQ(text_of(id_, "T"), "4 8 0 0 5 0 5 0 0 0 0 0 0 0 0 5 5 0 8 ");
    // Comparing first and checking the bool keeps a mismatch from printing ten megabytes twice.
    EXPECT_EQ(file_text(root + "/work/big.bin") == big, true);
    EXPECT_EQ(bytes_of("BACK.BIN") == big, true);
    EXPECT_EQ(file_text(root + "/work/note.txt"), s.ascii_stored);
    EXPECT_FALSE(fs::exists(root + "/work/gone.txt"));
    // The expected text is the same for both servers although they store the file differently, so
    // the download must bring either form to CR LF.
    EXPECT_EQ(bytes_of("BACK.TXT"), "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(bytes_of("UNIX.TXT"), "x\r\ny\r\n");
    const std::string listing = bytes_of("LIST.TXT");
    EXPECT_NE(listing.find("big.bin"), std::string::npos) << listing;
    EXPECT_NE(listing.find("note.txt"), std::string::npos) << listing;
    // The text belongs to the last statement, the second FTPDISCONNECT with code 8.
    EXPECT_EQ(result_text(id_), "FTP Disconnect error");
  }
}

TEST_F(TransferRoadTest, MailIsDeliveredWithoutABccFieldAndFailuresAreResults) {
  const std::string sink_folder = root_.host("sink");
  fs::create_directories(sink_folder);
  // SMTP ends a message with a line holding a single dot, so a sender must double a leading dot
  // and the receiver drops one. The second line shows whether the text survives that.
  put("BODY.TXT", "Hello,\r\n.a line that starts with a dot\r\nend\r\n");
  const std::string picture = random_bytes(70000, 7);
  put("PIC.BIN", picture);
  const std::vector<std::string> mail = {
      "MAILPREPARE \"\", \"Status report\", \"C:\\WORK\\BODY.TXT\", \"\"",
      "MAILADDRESS QVHOST_MAIL_TO, \"Bob <bob@example.org>\"",
      "MAILADDRESS \"cc\", \"carol@example.net\"",
      "MAILADDRESS QVHOST_MAIL_BCC, \"dave@example.com\"",
      "MAILATTACH \"C:\\WORK\\PIC.BIN\"",
      "MAILSEND",
  };
  // No mail user: the sender cannot be filled in, so nothing is prepared.
  ASSERT_EQ(run(with_codes(mail)), 0u) << last_printed();
  // MAILPREPARE fails with 21, and each later statement then gives 11 because there is no message
  // to work on.
  EXPECT_EQ(text_of(id_, "T"), "21 11 11 11 11 11 ");

  platform::testing::RefusingPort refusing;
  ASSERT_GT(refusing.port(), 0);
  add_mail_user("127.0.0.1:" + std::to_string(refusing.port()));
  ASSERT_EQ(run(with_codes(mail)), 0u) << last_printed();
  // The same script now gets 0 up to MAILSEND, so an unreachable gateway shows only when the mail
  // is sent.
  EXPECT_EQ(text_of(id_, "T"), "0 0 0 0 0 12 ");
  EXPECT_EQ(result_text(id_), "Mail Send error");

  hsqapi_test::SmtpSink sink(sink_folder, false);
  ASSERT_GT(sink.port(), 0);
  ASSERT_TRUE(mailinfo::set_identity("alice", "Gateway", "127.0.0.1:" + std::to_string(sink.port())));
  ASSERT_EQ(run(with_codes(mail)), 0u) << last_printed();
  EXPECT_EQ(text_of(id_, "T"), "0 0 0 0 0 0 ");
  EXPECT_EQ(result_text(id_), "OK");
  // The envelope must name all three recipients, the blind copy included, or dave would get
  // nothing; the message text checked next must not mention him.
  EXPECT_EQ(file_text(sink_folder + "/1.env"),
            "MAIL FROM:<alice@example.com>\nRCPT TO:<bob@example.org>\nRCPT TO:<carol@example.net>\n"
            "RCPT TO:<dave@example.com>\n");
  EXPECT_EQ(file_text(sink_folder + "/1.eml").find("dave@"), std::string::npos);
  const std::string seen = platform::testing::run_command(hsqapi_test::read_mail_command(sink_folder + "/1.eml"));
  for (const char* line : {"From: Alice Example <alice@example.com>\n", "To: Bob <bob@example.org>\n", "Cc: carol@example.net\n",
                           "Subject: Status report\n", "Bcc present: False\n", "Attachment: PIC.BIN\n"})
    EXPECT_NE(seen.find(line), std::string::npos) << line << seen;
  EXPECT_NE(seen.find(".a line that starts with a dot"), std::string::npos) << seen;
  EXPECT_EQ(file_text(sink_folder + "/PIC.BIN.out") == picture, true);
}

// The log-in part of the telnet scripts.
std::string telnet_login(const hsqapi_test::Host& host) {
  // Each WAITTEXT holds the script until the host has shown its prompt, so keys are not sent too
  // early. The port is written as a signed 16-bit number with the same bits: 50000 becomes -15536.
  // The Dim line supplies r and c, which statements appended by the tests use as well.
  return "Dim r As Integer, c As Integer\n"
         "HIDE \"Timer\"\n"
         "SETTELNET \"127.0.0.1\", " + std::to_string(static_cast<int16_t>(host.port())) + "\n"
         "ACTIVATE \"A\"\n"
         "WAITTEXT 10, \"login:\", 1, 1, r, c\n"
         "SENDKEY \"tester@E\"\n"
         "WAITTEXT 10, \"Password:\", 1, 1, r, c\n"
         "SENDKEYPASSWORD \"" + QVSCRAMBLE(0, "s3cret") + "\"\n"
         "SENDKEY \"@E\"\n"
         "WAITTEXT 10, \"READY\", 1, 1, r, c\n";
}

TEST_F(TransferRoadTest, AsciiTransfersOverATelnetSessionAndItsColouredScreen) {
  hsqapi_test::Host host(true);
  // In SENDKEY "@E" presses Enter, but in a file it is plain text. The host must therefore receive
  // "alpha @E" as one line with those characters intact.
  put("UP.TXT", "alpha @E\r\nbeta\r\nlast\r\n");
  std::string script = telnet_login(host) + with_codes({
                                                "FTASCIISEND \"C:\\WORK\\UP.TXT\", \"store\"",
                                                "FTASCIIRECEIVE \"C:\\WORK\\DOWN.TXT\", \"show\"",
                                                "FTASCIIRECEIVE \"C:\\WORK\\NO\\DOWN.TXT\", \"show\"",
                                                "SENDKEY \"say \" & Chr(27) & \"[1;31mred\" & Chr(27) & \"[0m done@E\"",
                                                "WAITTEXT 10, \"done\", 1, 1, r, c",
                                            });
  ASSERT_EQ(run(script), 0u) << last_printed();
  // The 18 comes from the third statement, whose target folder NO does not exist; the session
  // stays usable for the two statements after it.
  EXPECT_EQ(text_of(id_, "T"), "0 0 18 0 0 ");
  EXPECT_NE(host.lines().find("store\nalpha @E\nbeta\nlast\n"), std::string::npos) << host.lines();
  // The escape sequences of the host's output are kept in the file as they came, not stripped or
  // interpreted.
  EXPECT_EQ(bytes_of("DOWN.TXT"), "first line\r\n\x1b[1msecond\x1b[0m line\r\n");

  // The session outlives the run; its window shows the host's colours.
  HWND window = FindWindow("TelnetClass", nullptr);
  ASSERT_NE(window, nullptr);
  fs::create_directories(platform::testing::program_folder() + "/../screenshots");
  InvalidateRect(window, nullptr, FALSE);
  // UpdateWindow paints at once instead of waiting for a message loop, so the picture saved next
  // shows the current screen.
  UpdateWindow(window);
  EXPECT_TRUE(platform::testing::save_window_png(window, platform::testing::program_folder() +
                                                             "/../screenshots/qvscripthost_telnet_statements.png"));
  // Adding 1 tells success from a statement that never finished: code 0 gives N = 1, while a
  // script stopped early leaves N at 0.
  ASSERT_EQ(run("DISCONNECTEXIT \"A\"\nN = QV_ResultCode + 1\n"), 0u) << last_printed();
  EXPECT_EQ(long_of(id_, "N"), 1);
  EXPECT_EQ(FindWindow("TelnetClass", nullptr), nullptr);
}

// WM_QUIT met by HSQAPI while it waits on the network ends the statement as failed, stops the
// script as the executer's pump would, and stays queued for the host.
TEST_F(TransferRoadTest, QuitDuringATransferStopsTheScriptAndStaysQueued) {
  SilentListener ftp;
  // The quit need not wait for anything here, since the silent listener never sends the greeting
  // the client waits for.
  double took = run_quitting("FTPCONNECT \"" + ftp.address() + "\", \"u\", \"p\"\nN = 1\n", [&] { return true; });
  EXPECT_LT(took, 10.0);
  EXPECT_TRUE(ftp.connected());
  // N = 1 follows the interrupted statement, so 0 shows that the script went no further.
  EXPECT_EQ(long_of(id_, "N"), 0);
  EXPECT_EQ(result_code(id_), 4);
  // This check also clears the queue for the mail run below.
  EXPECT_TRUE(quit_still_queued());

  SilentListener relay;
  add_mail_user(relay.address());
  put("BODY.TXT", "hi\r\n");
  took = run_quitting("MAILPREPARE \"\", \"s\", \"C:\\WORK\\BODY.TXT\", \"\"\nMAILADDRESS \"TO\", \"b@example.org\"\n"
                      "MAILSEND\nN = 2\n",
                      [&] { return true; });
  EXPECT_LT(took, 10.0);
  EXPECT_TRUE(relay.connected());
  EXPECT_EQ(long_of(id_, "N"), 0);
  EXPECT_EQ(result_code(id_), 12);
  EXPECT_TRUE(quit_still_queued());

  hsqapi_test::Host host(true);
  took = run_quitting(telnet_login(host) + "FTASCIIRECEIVE \"C:\\WORK\\D.TXT\", \"show\"\nN = 3\n",
                      [&] { return host.lines().find("show\n") != std::string::npos; });
  EXPECT_LT(took, 10.0);
  EXPECT_EQ(long_of(id_, "N"), 0);
  EXPECT_EQ(result_code(id_), 18);
  EXPECT_TRUE(quit_still_queued());
  // The telnet session outlives the stopped script, so it is closed by a run of its own, after the
  // quit has been taken off the queue.
  run("DISCONNECTEXIT \"A\"\n");
}

}  // namespace
