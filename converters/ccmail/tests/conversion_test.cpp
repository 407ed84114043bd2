// qvconvcc's folder list and conversions with the stand-in export tool "myexport" (the
// program MYEXPORT of bin/testmods, started through "myexport.pif"): the command lines, the
// wait for its window and file, the message files read back by Python's email, progress,
// abort, the time-out and the failures.
#include "ccmail_fixture.h"

#include <platform/paths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace {

using namespace qvconv::ccmail::testing;

std::string base64(const std::string& data) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Three bytes make four characters; the loop stops with zero, one or two bytes left for the
  // padded cases below.
  for (; i + 2 < data.size(); i += 3) {
    // The casts matter: a plain char above 127 may be negative, and its sign bits would spill over
    // the other bytes.
    unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8 | (unsigned char)data[i + 2];
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
  }
  // One byte left gives two characters and two equal signs. For "M", 77, the top six bits are 19,
  // "T", and the low two bits shifted up give 16, "Q": "TQ==".
  if (i + 1 == data.size()) {
    unsigned v = (unsigned char)data[i] << 16;
    out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == data.size()) {
    unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8;
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
  }
  return out;
}

// The headings and contents of one message in the export tool's files.
struct Item {
  std::string line;  // "Text item: name"
  std::string data;
};

// The given lines must bring their own line ends, since the next message is joined on directly.
std::string heading(int n, const std::string& lines) { return "Message:\r\n" + std::to_string(n) + "\r\n" + lines; }

std::string contents(int n, const std::vector<Item>& items) {
  std::string out = "Message:\r\n" + std::to_string(n) + "\r\nFrom: someone\r\nContents:\r\n" +
                    std::to_string(items.size()) + "\r\n";
  // The count covers the data alone, not the line end after it: an item "Text item:" with data "t"
  // is written as its heading, 1 and t, each on a line. The converter can therefore take data that
  // itself contains line ends.
  for (const Item& i : items) out += i.line + "\r\n" + std::to_string(i.data.size()) + "\r\n" + i.data + "\r\n";
  return out;
}

// Messages the progress window got: (message, lParam); kAbortOn makes it call ABORTCONVERSION.
constexpr UINT kProgress = WM_USER + 0x100;
constexpr UINT kAbortOn = WM_USER + 0x200;
// These are globals because the window procedure has no way to the fixture object; SetUp empties
// the list for each test.
std::vector<std::pair<UINT, LPARAM>> g_reports;
AbortFn g_abort = nullptr;

// Records the two report messages, the base number for the total and the next one for bytes done.
// An abort request is honoured only once a test has set g_abort, so the entry is called on the
// thread that runs this window.
LRESULT CALLBACK caller_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kProgress || msg == kProgress + 1) g_reports.emplace_back(msg, lparam);
  if (msg == kAbortOn && g_abort) g_abort();
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

const char* const kToolVariables[] = {"QV_MYEXPORT_FIXTURES", "QV_MYEXPORT_TRACE", "QV_MYEXPORT_HOLD_MS",
                                      "QV_MYEXPORT_NOTIFY", "QV_MYEXPORT_NOTIFY_ON"};

class ConversionTest : public CcMailTest {
 protected:
  void SetUp() override {
    // The base sets up the drive root and work_, which the paths below are built from.
    CcMailTest::SetUp();
    saved_tz_ = std::getenv("TZ") ? std::getenv("TZ") : "";
    // In this notation -1 means one hour ahead of UTC, with summer time from the last Sunday of
    // March to the last Sunday of October. The date tests rely on it: December gives +0100 and
    // July +0200.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    // The export tool is found on the search path: the Windows directory holds it.
    std::ofstream(platform::windows_directory_host() + "/export.exe") << "tool";
    fixtures_ = root_.path() + "/fixtures";
    fs::create_directories(fixtures_);
    // This is the folder the converter knows as C:\DEST.
    fs::create_directories(root_.host("c/dest"));
    setenv("QV_MYEXPORT_FIXTURES", fixtures_.c_str(), 1);
    setenv("QV_MYEXPORT_TRACE", (work_ + "/runs.txt").c_str(), 1);
    setenv("QV_MYEXPORT_HOLD_MS", "30", 1);
    g_reports.clear();
    WNDCLASS wc{};
    wc.lpfnWndProc = caller_proc;
    wc.lpszClassName = "QvCcCaller";
    RegisterClass(&wc);
    caller_ = CreateWindow("QvCcCaller", "caller", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    // The tool goes first, while the caller window it may notify still exists.
    close_tool();
    DestroyWindow(caller_);
    for (const char* v : kToolVariables) unsetenv(v);
    // WinExec reports success by a value above 32, so 33 undoes the failure one of the tests sets.
    platform::testing::set_winexec_result("myexport", 33);
    // The pointer leads into the converter, which the base TearDown unloads, so it is dropped
    // before that.
    g_abort = nullptr;
    CcMailTest::TearDown();
    setenv("TZ", saved_tz_.c_str(), 1);
    tzset();
  }
  // A tool still running closes before anyone looks for its window again.
  void close_tool() {
    // Up to 500 rounds with 5 ms pauses, about two and a half seconds. The thread's messages are
    // dispatched in each round so that the posted close can take effect, and the loop ends as soon
    // as the window is gone.
    for (int i = 0; i < 500; ++i) {
      HWND tool = FindWindow(nullptr, "myexport");
      if (!tool) break;
      PostMessage(tool, WM_CLOSE, 0, 0);
      MSG m;
      while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Binary mode keeps the line ends and byte counts exactly as the test built them.
  void fixture(const char* name, const std::string& data) { std::ofstream(fixtures_ + "/" + name, std::ios::binary) << data; }
  int16_t convert(const char* folder) { return reinterpret_cast<ConvertFn>(entry("CONVERT"))(folder, "C:\\DEST"); }
  std::vector<std::string> folder_walk() {
    std::vector<std::string> out;
    char buf[128];
    // The walk ends at the first code other than 0, so an empty result can mean an empty list or a
    // failure; tests tell them apart by error.
    for (int16_t r = reinterpret_cast<FolderFn>(entry("GETFIRSTFOLDER"))(buf, sizeof buf); r == 0;
         r = reinterpret_cast<FolderFn>(entry("GETNEXTFOLDER"))(buf, sizeof buf))
      out.push_back(buf);
    return out;
  }
  std::vector<std::string> runs() {
    std::vector<std::string> out;
    std::istringstream in(slurp(work_ + "/runs.txt"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::vector<std::string> dest_files() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root_.host("c/dest"))) out.push_back(e.path().filename().string());
    // A directory walk gives the names in no fixed order.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string check(const std::string& expectations) {
    std::string expected_file = work_ + "/expect.json";
    std::ofstream(expected_file) << expectations;
    // Error output is merged in, so a Python failure shows up in the text that is compared with
    // "OK".
    std::string cmd = "python3 " QV_CCMAIL_TESTS_DIR "/check_messages.py " + expected_file + " " + root_.host("c/dest") + " 2>&1";
    return platform::testing::run_command(cmd);
  }
  bool export_files_left() {
    return fs::exists(root_.host("c/expccm.hdr")) || fs::exists(root_.host("c/expccm.bdy")) ||
           fs::exists(root_.host("c/expccm.fld"));
  }

  std::string fixtures_;
  std::string saved_tz_;
  HWND caller_ = nullptr;
};

// The indented first line counts as a folder. The second Inbox right after the first and the later
// second clipboard are left out, yet the Inbox after Work Items is kept, which gives the four
// names expected below.
TEST_F(ConversionTest, FolderListIsReadOncePerLoginWithQuotedWords) {
  setenv("QV_VIM_CAPS", "1,1,1,0", 1);
  setenv("QV_VIM_DEFAULT", "C:\\PO DIR|someone", 1);
  fixture("expccm.fld",
          "Message:\r\n1\r\n  To folder: clipboard\r\nTo folder: Inbox\r\nTo folder: Inbox\r\nTo folder: Work Items\r\n"
          "To folder: clipboard\r\nTo folder: Inbox\r\n");
  load();
  ASSERT_EQ(init("-u John Smith -p se\tcret"), 0) << error();
  // A buffer one byte short refuses the name, which is taken all the same.
  char buf[16] = "untouched";
  // "clipboard" needs 10 bytes with its terminator, so 9 is one short. The refusal leaves the
  // buffer alone but still moves the walk on, and the next call is about Inbox.
  EXPECT_EQ(reinterpret_cast<FolderFn>(entry("GETFIRSTFOLDER"))(buf, 9), 6);
  EXPECT_EQ(error(), "GetFirstFolder : Buffer too small");
  EXPECT_STREQ(buf, "untouched");
  EXPECT_EQ(reinterpret_cast<FolderFn>(entry("GETNEXTFOLDER"))(buf, 5), 6);
  EXPECT_EQ(error(), "GetNextFolder : Buffer too small");
  EXPECT_EQ(reinterpret_cast<FolderFn>(entry("GETNEXTFOLDER"))(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "Work Items");
  // GETFIRSTFOLDER starts again from the top, so the names refused before are listed now.
  EXPECT_EQ(folder_walk(), (std::vector<std::string>{"clipboard", "Inbox", "Work Items", "Inbox"}));
  ASSERT_EQ(runs().size(), 1u);
  // The name and the path both contain a space and still arrive as one word each; the tab in the
  // password arrives too.
  EXPECT_EQ(runs()[0], "John Smith|se\tcret|C:\\PO DIR|@C:\\expccm.fld|HEADINGS/ALL|BATCH|FOLDER");
  EXPECT_FALSE(export_files_left());
  // The same login lists from memory; a new login reads its own list.
  EXPECT_EQ(folder_walk().size(), 4u);
  EXPECT_EQ(runs().size(), 1u);
  // The file is replaced before the new login, so a list kept from the old one would show up as
  // the four earlier names.
  fixture("expccm.fld", "To folder: Other\r\n");
  ASSERT_EQ(init("-u Ann -p x"), 0);
  EXPECT_EQ(folder_walk(), std::vector<std::string>{"Other"});
  ASSERT_EQ(runs().size(), 2u);
  EXPECT_EQ(runs()[1], "Ann|x|C:\\PO DIR|@C:\\expccm.fld|HEADINGS/ALL|BATCH|FOLDER");
  EXPECT_EQ(log().find("se\tcret"), std::string::npos);
  // A double quote cannot travel in a command line: such a login never starts the tool.
  ASSERT_EQ(init("-u Ann\"Lee -p x"), 0);
  EXPECT_TRUE(folder_walk().empty());
  EXPECT_EQ(error(), "No cc:Mail folders found.");
  // The count stays at two, which shows the refusal comes before the tool is started.
  EXPECT_EQ(runs().size(), 2u);
  EXPECT_NE(log().find("\tExport - login with a double quote refused\n"), std::string::npos);
}

TEST_F(ConversionTest, AFolderBecomesMessageFilesThatPythonReadsBack) {
  // All 256 byte values, zero and line ends among them, must come through the attachment
  // unchanged.
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  // 499 characters is the longest subject shown to pass; the failure test below uses 500 and is
  // refused.
  std::string subject499(499, 'S');
  // Larger than one write's piece of 65535 bytes.
  std::string large;
  // A fixed seed and wrapping unsigned arithmetic give the same mixed bytes in every run.
  for (unsigned v = 46; large.size() < 200000;) {
    v = v * 1103515245u + 12345u;
    large += static_cast<char>(v >> 16);
  }
  // The headings cover the variants: a "*To:" line that counts as a recipient, "New" and "new" for
  // unread, no status for read, a missing date and a missing priority, and a last line without a
  // line end.
  fixture("expccm.hdr",
          heading(1, "From: John Smith at PO\r\nTo: Ann Lee at PO\r\n*To: Bob at HQ\r\nCc: Carl at PO\r\n"
                     "Bcc: Dora at PO\r\nSubject: Christmas\r\nDate: 12/25/96 08:05AM\r\nStatus: Read\r\n"
                     "Priority: Urgent\r\nItems: 2\r\n") +
              heading(2, "From: Ann at PO\r\nTo: John at PO\r\nSubject: Two texts\r\nDate: 07/04/97 12:30PM\r\n"
                         "Status: New\r\nItems: 3\r\n") +
              heading(3, "From: Ann at PO\r\nTo: John at PO\r\nSubject: Parhelion only\r\nStatus: new\r\n") +
              heading(4, "From: Ann at PO\r\nTo: John at PO\r\nSubject: " + subject499 + "\r\nPriority: low\r\n") +
              heading(5, "From: Ann at PO\r\nTo: John at PO\r\nSubject: Large item\r\n") +
              heading(6, "From: Ann at PO\r\nTo: John at PO\r\nSubject: No final line end"));
  // The first text item becomes the body even when a file item stands before it, as in message 1.
  // In message 2 the second text turns into the attachment TxtItem and the forwarded one into
  // History. Message 4 has no items and gets an empty body.
  fixture("expccm.bdy",
          contents(1, {{"File item: blob.qvdata 256 12/24/96", binary}, {"Text item:", "Merry Christmas\r\nline two\r\n"}}) +
              contents(2, {{"Text item: Cover", "The body"}, {"Text item:", "Second text\r\n"},
                           {"Forward item:", "Earlier message\r\n"}}) +
              contents(3, {{"Text item:", "Body three"},
                           {"Text item: Parhelion Headers", "\r\nX-Mailer: Parhelion 2\r\nX-FACE: abc\r\n def\r\n"}}) +
              contents(4, {}) + contents(5, {{"Text item:", "See the file"}, {"File item: big.qvdata", large}}) +
              "Message:\r\n6\r\nContents:\r\n1\r\nText item: x\r\n3\r\nend");
  load();
  ASSERT_EQ(init(""), 0);
  reinterpret_cast<AbortFn>(entry("ABORTCONVERSION"))();  // before CONVERT: no effect
  // Hands over the window and the base message number for the reports; without this call g_reports
  // would stay empty.
  reinterpret_cast<ProgressFn>(entry("PROGRESSCONVERSION"))(caller_, kProgress);
  ASSERT_EQ(convert("Inbox"), 0) << error();
  // The fragment leaves its params object open, so each part that uses it adds its own SizeOnDisk
  // and the closing brace.
  std::string note = R"("type": "text/plain", "params": {"name": "note.txt")";
  // Several values are derived: 12:30PM stays hour 12, "Urgent" gives priority 2 and "low" 4, and
  // "Second text" with its line end is 13 bytes. The folded X-FACE line is joined to "abc def".
  // The third message expects .mg5 although its extra item ends up as header lines.
  std::string expect = R"([
    {"subject": "Christmas", "ext": ".mg3", "body": "Merry Christmas\nline two",
     "headers": {"From": "<@ccMail:John_Smith@PO>", "To": "<@ccMail:Ann_Lee@PO>, <@ccMail:Bob@HQ>",
                 "Cc": "<@ccMail:Carl@PO>", "Bcc": "<@ccMail:Dora@PO>", "Date": "25 Dec 96 08:05:00 +0100",
                 "X-PRIORITY": "2"},
     "contains": {"Message-Id": ".CCBRIDGE."},
     "parts": [{"type": "application/octet-stream", "filename": "blob.qvdata",
                "params": {"name": "blob.qvdata", "SizeOnDisk": "256"}, "data": ")" + base64(binary) + R"("}]},
    {"subject": "Two texts", "ext": ".mg5", "body": "The body",
     "headers": {"Date": "4 Jul 97 12:30:00 +0200", "X-PRIORITY": "3"},
     "parts": [{)" + note + R"(, "SizeOnDisk": "13"}, "filename": "TxtItem", "data": ")" +
                       base64("Second text\r\n") + R"("},
               {)" + note + R"(, "SizeOnDisk": "17"}, "filename": "History", "data": ")" +
                       base64("Earlier message\r\n") + R"("}]},
    {"subject": "Parhelion only", "ext": ".mg5", "body": "Body three",
     "headers": {"X-Mailer": "Parhelion 2", "X-FACE": "abc def"}, "absent": ["Date"]},
    {"subject": ")" + subject499 + R"(", "ext": ".mg2", "body": "", "headers": {"X-PRIORITY": "4"}},
    {"subject": "Large item", "ext": ".mg3", "body": "See the file",
     "parts": [{"type": "application/octet-stream", "filename": "big.qvdata", "data": ")" + base64(large) + R"("}]},
    {"subject": "No final line end", "ext": ".mg2", "body": "end"}
  ])";
  EXPECT_EQ(check(expect), "OK\n");
  EXPECT_FALSE(export_files_left());
  // Progress in header-file bytes: the total, then the bytes done after each message.
  auto total = static_cast<LPARAM>(slurp(fixtures_ + "/expccm.hdr").size());
  // One report for the total and one for each of the six messages.
  ASSERT_EQ(g_reports.size(), 7u);
  EXPECT_EQ(g_reports[0], std::make_pair(kProgress, total));
  LPARAM done = 0;
  for (size_t i = 1; i < g_reports.size(); ++i) {
    EXPECT_EQ(g_reports[i].first, kProgress + 1);
    // The value must grow with each message, and the last one must reach the total even though the
    // final heading has no line end.
    EXPECT_GT(g_reports[i].second, done);
    done = g_reports[i].second;
  }
  EXPECT_EQ(g_reports.back().second, total);
  std::string l = log();
  EXPECT_NE(l.find("- RetrieveAllContainerMessages -\n\tDest dir: C:\\DEST\n"), std::string::npos);
  EXPECT_NE(l.find("\n- GetNextMsg -  #6\n"), std::string::npos);
  // The log text is matched letter by letter, its odd spelling included, so a change of wording
  // there fails here.
  EXPECT_NE(l.find("\tcompoused date : 25 Dec 96 08:05:00 +0100\n\tpriority : 2\n"), std::string::npos) << l;
  EXPECT_NE(l.find("   RetrieveAllContainerMessages :  - OK\n"), std::string::npos);
}

TEST_F(ConversionTest, CommandLinesOfTheTwoExportsAndTheFolderOption) {
  setenv("QV_VIM_CAPS", "1,1,1,0", 1);
  setenv("QV_VIM_DEFAULT", "C:\\PO|x", 1);
  // Empty files let both exports succeed with no message to read, so only the command lines are
  // tested.
  fixture("expccm.hdr", "");
  fixture("expccm.bdy", "");
  load();
  ASSERT_EQ(init("-u Ann -p secret"), 0);
  reinterpret_cast<ProgressFn>(entry("PROGRESSCONVERSION"))(caller_, kProgress);
  ASSERT_EQ(convert("Inbox"), 0) << error();
  // Letter case decides: "Inbox" is exported without a folder option, while "inbox" is an ordinary
  // folder and gets FOLDER/inbox.
  ASSERT_EQ(convert("inbox"), 0) << error();
  ASSERT_EQ(convert("My \"Box\""), 4);
  EXPECT_EQ(error(), "The folder name My \"Box\" cannot be given to the export tool.");
  // Two runs for each accepted folder, headings first and contents second. The refused name adds
  // none.
  EXPECT_EQ(runs(), (std::vector<std::string>{
                        "Ann|secret|C:\\PO|@C:\\expccm.hdr|itemsize|HEADINGS/ALL",
                        "Ann|secret|C:\\PO|@C:\\expccm.bdy|itemsize|BATCH|MSGS/ALL",
                        "Ann|secret|C:\\PO|@C:\\expccm.hdr|itemsize|HEADINGS/ALL|FOLDER/inbox",
                        "Ann|secret|C:\\PO|@C:\\expccm.bdy|itemsize|BATCH|FOLDER/inbox|MSGS/ALL",
                    }));
  // An empty folder: the start report, no file, success.
  EXPECT_TRUE(dest_files().empty());
  // Each of the two conversions reports a total of 0 and no progress after it; the refused folder
  // reports nothing.
  EXPECT_EQ(g_reports, (std::vector<std::pair<UINT, LPARAM>>{{kProgress, 0}, {kProgress, 0}}));
  std::string l = log();
  // The logged line keeps the quotes around the folder name but has no password, unlike the words
  // the tool received.
  EXPECT_NE(l.find("\tExportCCmailMessageBody - myexport.pif Ann C:\\PO @C:\\expccm.bdy itemsize BATCH FOLDER/\"inbox\" "
                   "MSGS/ALL\n\tExportCCmailMessageBody - export ended\n"),
            std::string::npos)
      << l;
  EXPECT_EQ(l.find("secret"), std::string::npos);
}

TEST_F(ConversionTest, AbortDuringAnExportWritesNothingAndSucceeds) {
  fixture("expccm.hdr", heading(1, "From: a\r\nSubject: s\r\n"));
  fixture("expccm.bdy", contents(1, {{"Text item:", "t"}}));
  // The tool is told the caller window and the message to send it, which makes caller_proc call
  // ABORTCONVERSION in the middle of an export.
  setenv("QV_MYEXPORT_NOTIFY", (std::to_string(reinterpret_cast<uintptr_t>(caller_)) + "," +
                                std::to_string(kAbortOn)).c_str(), 1);
  // The longer hold keeps the tool running while the converter waits, so that the abort arrives in
  // time.
  setenv("QV_MYEXPORT_HOLD_MS", "400", 1);
  load();
  ASSERT_EQ(init(""), 0);
  // The address can be taken only after load; until then caller_proc ignores abort requests.
  g_abort = reinterpret_cast<AbortFn>(entry("ABORTCONVERSION"));
  // During the headings: the contents are never exported.
  EXPECT_EQ(convert("Inbox"), 0) << error();
  // A single run means that the headings export was started and the contents export was not.
  EXPECT_EQ(runs().size(), 1u);
  EXPECT_TRUE(dest_files().empty());
  // The next conversion looks for a window of the same name, so the one from this run must be gone
  // first.
  close_tool();
  // During the contents: no message is read.
  setenv("QV_MYEXPORT_NOTIFY_ON", "bdy", 1);
  EXPECT_EQ(convert("Inbox"), 0) << error();
  // One run from before plus two now: with the notice limited to "bdy", the headings export
  // finishes and the abort falls into the second.
  EXPECT_EQ(runs().size(), 3u);
  EXPECT_TRUE(dest_files().empty());
  EXPECT_FALSE(export_files_left());
}

// In the first row, message 1 is saved before message 2 finds no contents, so one file remains.
// The third row announces 99 bytes but holds only "short". The last has a heading and an empty
// contents file.
TEST_F(ConversionTest, FailuresEndTheConversionWithTheirTexts) {
  load();
  ASSERT_EQ(init(""), 0);
  struct Case {
    std::string hdr, bdy;
    // The number of message files expected in the destination after the failure.
    size_t files;
    const char* text;
  } cases[] = {
      // Contents of another message number are never given to this one.
      {heading(1, "Subject: one\r\n") + heading(2, "Subject: two\r\n"),
       contents(1, {{"Text item:", "first"}}) + contents(3, {{"Text item:", "third"}}), 1,
       "Failed to read cc:mail message."},
      {heading(1, "Subject: " + std::string(500, 'x') + "\r\n"), contents(1, {}), 0, "Failed to read message header"},
      {heading(1, "Subject: big\r\n"), "Message:\r\n1\r\nContents:\r\n1\r\nFile item: f\r\n99\r\nshort", 0,
       "Failed to read cc:mail message."},
      {heading(1, "Subject: no contents\r\n"), "", 0, "Failed to read cc:mail message."},
  };
  for (const Case& c : cases) {
    // Files written before a failure stay, so the folder is emptied to keep the counts of the rows
    // apart.
    fs::remove_all(root_.host("c/dest"));
    fs::create_directories(root_.host("c/dest"));
    fixture("expccm.hdr", c.hdr);
    fixture("expccm.bdy", c.bdy);
    EXPECT_EQ(convert("Inbox"), 4) << c.text;
    EXPECT_EQ(error(), c.text);
    EXPECT_EQ(dest_files().size(), c.files) << c.text;
    // The export files are removed after a failure as well as after a success.
    EXPECT_FALSE(export_files_left());
  }
  // A destination that cannot take a file.
  fixture("expccm.hdr", heading(1, "Subject: s\r\n"));
  fixture("expccm.bdy", contents(1, {}));
  EXPECT_EQ(reinterpret_cast<ConvertFn>(entry("CONVERT"))("Inbox", "C:\\NO\\SUCH"), 4);
  EXPECT_EQ(error(), "Can't create file or save to file");
  // The tool cannot be started.
  platform::testing::set_winexec_result("myexport", 2);
  EXPECT_EQ(convert("Inbox"), 4);
  EXPECT_EQ(error(), "failed to export messages");
  EXPECT_NE(log().find("\tExportCCmailInbox - failed to run export\n"), std::string::npos);
}

TEST_F(ConversionTest, AToolThatNeverWritesTimesOutAndOldFilesAreNotTaken) {
  // Shortens the wait; no heading file is given to the tool, so the conversion can end only by
  // this limit.
  WriteProfileString("QVCONVCC", "ExportTimeout", "1");
  // An earlier run's file is gone before the tool starts, so it cannot pass for this run's.
  std::ofstream(root_.host("c/expccm.hdr")) << heading(1, "Subject: stale\r\n");
  load();
  ASSERT_EQ(init(""), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(convert("Inbox"), 4);
  EXPECT_EQ(error(), "The cc:Mail export tool did not finish in time.");
  // A generous bound: it only has to show that the setting above was used, not how exact the wait
  // is.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(dest_files().empty());
  // Without the tool on the path.
  fs::remove(platform::windows_directory_host() + "/export.exe");
  EXPECT_EQ(convert("Inbox"), 4);
  EXPECT_EQ(error(), "CCmail export file \"export.exe\" could not be found.\nThe file should be on path.");
  EXPECT_NE(log().find(" - ExportCCmailInbox - \"export.exe\" not found \n"), std::string::npos);
  char buf[64];
  EXPECT_EQ(reinterpret_cast<FolderFn>(entry("GETFIRSTFOLDER"))(buf, sizeof buf), 1);
  EXPECT_EQ(error(), "No cc:Mail folders found.");
  auto boxes = platform::testing::message_boxes();
  ASSERT_FALSE(boxes.empty());
  // The folder walk reports no folders in its error text and names the missing tool in a message
  // box; the last box is the one it showed.
  EXPECT_EQ(boxes.back().text, "Missing or corrupt EXPORT.EXE. Please install Lotus VIM");
}

}  // namespace
