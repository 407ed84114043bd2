// Queueing to the Outbox program: the notice to a running program, the start of a program
// that is not running (minimised, "/F", from beside the caller or the installation directory,
// never PATH or the current directory), the 20-second wait, the record written and removed.
#include "outbox_fixture.h"

#include <qvsmtp.h>

#include <platform/clock.h>

#include <cstdio>
#include <cstring>

namespace outboxtest {
namespace {

class QueueTest : public OutboxFixture {
 protected:
  // The Outbox program's command lines this case asked WinExec for, one a line.
  std::string outbox_commands() const {
    // The match ignores case because the program may be found as "Outbox.exe" or "OUTBOX.EXE".
    // Other programs that a case starts, such as MAILER, are left out, so a test can compare the
    // whole string.
    std::string all;
    for (const std::string& c : commands_run())
      if (strcasestr(c.c_str(), "outbox.exe")) all += c + "\n";
    return all;
  }
};

// start_outbox() accounts for the single start, so a count that is still 1 after queueing shows
// that the call used the running program. The id in the notice must be the one that the send queue
// lists.
TEST_F(QueueTest, RunningOutboxGetsTheQueueNoticeWithTheId) {
  ASSERT_NE(start_outbox(), nullptr);
  MessageRecord* msg = build_message("a@x.example", "", "", "ann@home.example", "Hi", "Body\r\n");
  WORD r = api.QueueOutMail(msg, nullptr, 0, nullptr, "Internet", "joe", 0);
  EXPECT_EQ(r, 0);
  ASSERT_EQ(outbox_standin().notices.size(), 1u);
  EXPECT_EQ(outbox_standin().notice_wparams[0], 1u);
  DWORD id = outbox_standin().notices[0];
  EXPECT_NE(id, 0u);
  EXPECT_EQ(send_queue(), std::vector<DWORD>{id});
  EXPECT_EQ(outbox_standin().starts, 1);
  mail_free_message(msg);
}

// The program is told of the message by a notice only when it was already running. Here the record
// is in the send queue, yet the list of notices stays empty.
TEST_F(QueueTest, StartsTheOutboxMinimisedWithSlashFAndSendsNoNotice) {
  register_outbox_standin("C:\\QVSUITE");
  MessageRecord* msg = build_message("a@x.example", "", "", "", "Hi", "Body\r\n");
  EXPECT_EQ(api.QueueOutMail(msg, nullptr, 0, nullptr, nullptr, nullptr, 0), 0);
  mail_free_message(msg);
  EXPECT_EQ(outbox_standin().starts, 1);
  ASSERT_EQ(outbox_standin().command_lines.size(), 1u);
  EXPECT_EQ(outbox_standin().command_lines[0], "/F");
  EXPECT_EQ(outbox_standin().shows[0], SW_MINIMIZE);
  EXPECT_EQ(outbox_commands(), "C:\\QVSUITE\\Outbox.exe /F\n");
  // Nothing pumps messages between the queue call and this check, so the call itself must have
  // waited until the window was there.
  ASSERT_NE(outbox_standin().window, nullptr);
  EXPECT_TRUE(IsIconic(outbox_standin().window));
  EXPECT_TRUE(outbox_standin().notices.empty());
  EXPECT_EQ(send_queue().size(), 1u);
}

TEST_F(QueueTest, ProgramBesideTheCallerIsStartedFromTheCallersFolder) {
  // The calling program's file lies in a folder of its own (a copy of a small module), with
  // an "Outbox.exe" beside it; the installation directory has one too and is not used.
  std::string caller_dir = root.host("c/MAILPROG");
  std::filesystem::create_directories(caller_dir);
  std::filesystem::copy_file(platform::testing::test_module_folder() + "/libkmodbase.so",
                             caller_dir + "/libkmodbase.so");
  // Loading the copied module gives an instance whose file lies in the caller's folder. As in
  // 16-bit Windows, values up to 32 are error codes, not handles.
  HINSTANCE caller = LoadLibrary((caller_dir + "/libkmodbase.so").c_str());
  ASSERT_GT(reinterpret_cast<uintptr_t>(caller), 32u);
  platform::Task* task = platform::current_task();
  HINSTANCE old = platform::task_instance(task);
  // The library looks for the program beside the module of the current task's instance, so lending
  // the task this instance moves the caller to MAILPROG. It must be put back before FreeLibrary,
  // or the task would be left with the instance of a freed module.
  platform::set_task_instance(task, caller);
  register_outbox_standin("C:\\QVSUITE");
  // The name is in capitals, so the search beside the caller must find it regardless of case.
  spit(caller_dir + "/OUTBOX.EXE", "stand-in");
  MessageRecord* msg = build_message("a@x.example", "", "", "", "Hi", "Body\r\n");
  EXPECT_EQ(api.QueueOutMail(msg, nullptr, 0, nullptr, nullptr, nullptr, 0), 0);
  mail_free_message(msg);
  platform::set_task_instance(task, old);
  FreeLibrary(caller);
  std::string cmds = outbox_commands();
  // Position 0 means that the first command is the one from the caller's folder, and the single
  // start below shows that the copy in the installation directory wasn't run as well.
  EXPECT_EQ(cmds.find(caller_dir + "/OUTBOX.EXE /F"), 0u) << cmds << " caller " << caller_dir;
  EXPECT_EQ(outbox_standin().starts, 1);
}

TEST_F(QueueTest, NoProgramFileGivesTwoAndLeavesNothingBehind) {
  // A stand-in is registered, but no "Outbox.exe" lies beside the caller or in the
  // installation directory; one in the current directory or on PATH is not looked for.
  register_outbox_standin(nullptr);
  spit(root.host("c/Outbox.exe"), "x");
  // Drives count from 0 for A, so 2 is C. With the root as its current directory, the "Outbox.exe"
  // just written lies in the current directory and must still be passed over.
  ASSERT_TRUE(platform::set_current_drive(2));
  ASSERT_TRUE(platform::set_current_directory("\\"));
  MessageRecord* msg = build_message("a@x.example", "b@y.example", "", "", "Hi", "Body\r\n");
  EXPECT_EQ(api.QueueOutMail(msg, nullptr, 0, nullptr, nullptr, nullptr, 0), 2);
  mail_free_message(msg);
  EXPECT_EQ(outbox_standin().starts, 0);
  // The search fails before WinExec is asked. In the next test the program file is found and the
  // command does appear, yet the caller gets 2 in both cases.
  EXPECT_EQ(outbox_commands(), "");
  EXPECT_TRUE(db_keys("SEND QUE").empty());
  EXPECT_TRUE(record_files().empty());
}

TEST_F(QueueTest, ProgramThatCannotStartGivesTwoAndLeavesNothingBehind) {
  // "Outbox.exe" is there but is no program (and no stand-in is registered).
  spit(root.host("c/QVSUITE/Outbox.exe"), "not a program");
  MessageRecord* msg = build_message("a@x.example", "", "", "", "Hi", "Body\r\n");
  EXPECT_EQ(api.QueueOutMail(msg, nullptr, 0, nullptr, nullptr, nullptr, 0), 2);
  mail_free_message(msg);
  // The layer records a command even when it can't be run, which shows that the start was tried
  // and then failed.
  EXPECT_EQ(outbox_commands(), "C:\\QVSUITE\\Outbox.exe /F\n");
  EXPECT_TRUE(db_keys("SEND QUE").empty());
  EXPECT_TRUE(record_files().empty());
}

// Missing arguments give 1: a null message, a message without envelope, a null envelope or a null
// file name. An envelope without recipients gives 10. The program is running throughout, so a call
// that queued something by mistake would show up as a notice at the end.
TEST_F(QueueTest, BadArgumentsAndNoRecipients) {
  ASSERT_NE(start_outbox(), nullptr);
  EXPECT_EQ(api.QueueOutMail(nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0), 1);
  MessageRecord* bare = mail_newmessage();
  EnvelopeRecord* keep = bare->envelope;
  // The envelope is only lent out of the message. Putting it back lets the same message serve for
  // the case without recipients, and lets mail_free_message release the whole of it.
  bare->envelope = nullptr;
  EXPECT_EQ(api.QueueOutMail(bare, nullptr, 0, nullptr, nullptr, nullptr, 0), 1);
  bare->envelope = keep;
  EXPECT_EQ(api.QueueOutMail(bare, nullptr, 0, nullptr, nullptr, nullptr, 0), 10);
  mail_free_message(bare);
  EXPECT_EQ(api.QueueOutMailFile(nullptr, "C:\\X.TXT", nullptr, 0, nullptr, nullptr, nullptr, 0), 1);
  EnvelopeRecord* env = QVNewEnvelope();
  EXPECT_EQ(api.QueueOutMailFile(env, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0), 1);
  // The file must exist here, so that the 10 can only come from the missing recipients.
  spit(root.host("c/TEMP/M.TXT"), "Subject: x\r\n\r\nbody\r\n");
  EXPECT_EQ(api.QueueOutMailFile(env, "C:\\TEMP\\M.TXT", nullptr, 0, nullptr, nullptr, nullptr, 0), 10);
  // A successful call takes the caller's file away, so a refused one has to leave it in place.
  EXPECT_TRUE(std::filesystem::exists(root.host("c/TEMP/M.TXT")));
  // A file form whose file is missing: 13, and nothing left.
  env->to = QVParseAddressList(nullptr, "a@x.example", nullptr, 0);
  EXPECT_EQ(api.QueueOutMailFile(env, "C:\\TEMP\\NONE.TXT", nullptr, 0, nullptr, nullptr, nullptr, 0), 13);
  QVFreeEnvelope(env);
  EXPECT_TRUE(db_keys("SEND QUE").empty());
  EXPECT_TRUE(record_files().empty());
  EXPECT_TRUE(outbox_standin().notices.empty());
}

// A blind recipient alone is enough to pass the check that otherwise returns 10, and reading the
// envelope back must leave it under Bcc, with To still empty.
TEST_F(QueueTest, BccOnlyEnvelopeIsQueued) {
  ASSERT_NE(start_outbox(), nullptr);
  MessageRecord* msg = build_message("", "", "hidden@x.example", "", "Blind", "Body\r\n");
  DWORD id = queue(msg);
  mail_free_message(msg);
  ASSERT_NE(id, 0u);
  EnvelopeRecord* env = api.GetEnvelope(id, 0);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env->to, nullptr);
  ASSERT_NE(env->bcc, nullptr);
  EXPECT_STREQ(env->bcc->mailbox, "hidden");
  api.FreeEnvelope(env);
}

TEST_F(QueueTest, ParameterFileIsWrittenByteForByte) {
  // The owner's program name and the class of its window are what the library writes to OWNER
  // APPLICATION and NOTIFY WND CLASS, so the window has to exist before the message is queued.
  OwnerStandin& owner = register_owner_standin("OWNERAPP", "TestOwnerWnd");
  ASSERT_TRUE(start_owner(owner));
  ASSERT_NE(start_outbox(), nullptr);
  // The clock must stand still before the date is taken: the DATE line can then be compared
  // exactly, and both records are queued at the same instant.
  platform::testing::set_manual_clock(true);
  MessageRecord* msg = build_message("a@x.example, Bee <b@x.example>", "c@y.example", "<@news:d@z.example>",
                                     "Ann <ann@home.example>", "Hello there", "Body\r\n");
  std::string date = SMTPTimeToDateText(static_cast<LONG>(platform::desktop_time()));
  DWORD id = queue(msg, owner.window, 0, "OWNERAPP -notify");
  DWORD second = queue(msg, owner.window, OBQ_FLAG_NEVER_NOTIFY, "OWNERAPP -notify");
  mail_free_message(msg);
  ASSERT_NE(id, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_NE(id, second);  // the clock stood still: the next number is taken
  EXPECT_NE(mgo_host(id), mgo_host(second));
  std::string recipients =
      "TO:<a@x.example>;Not sent\r\n"
      "TO:<b@x.example>;Not sent\r\n"
      "CC:<c@y.example>;Not sent\r\n"
      "BCC:<@news:d@z.example>;Not sent\r\n";
  std::string expected =
      "[PARAMETER]\r\n"
      "OWNER APPLICATION=OWNERAPP\r\n"
      "USER NAME=joe\r\n"
      "GATEWAY=Internet\r\n"
      "NOTIFY WND CLASS=TestOwnerWnd\r\n"
      "COMMAND LINE=OWNERAPP -notify\r\n"
      "NOTIFY TYPE=0\r\n"
      "FLAGS=0\r\n"
      "DATE=" + date + "\r\n"
      "FROME=<ann@home.example>\r\n"
      "SUBJECT=Hello there\r\n"
      "\r\n"
      "[RECIPIENT]\r\n" + recipients + "\r\n[ORIGINAL RECIPIENT LIST]\r\n" + recipients;
  EXPECT_EQ(slurp(param_host(id)), expected);
  // Flags 4 never notify: type 3 and no command line kept.
  std::string never = slurp(param_host(second));
  // Searching for the three lines as one piece proves both that the command line is empty and that
  // the order is right.
  EXPECT_NE(never.find("COMMAND LINE=\r\nNOTIFY TYPE=3\r\nFLAGS=4\r\n"), std::string::npos) << never;
  // The stem is at most 8 digits, the message file its ".mgo".
  std::string name = std::filesystem::path(mgo_host(id)).filename().string();
  // Eight characters for the stem and four for ".mgo" make 12.
  EXPECT_LE(name.size(), 12u);
  EXPECT_EQ(name.substr(name.size() - 4), ".mgo");
  EXPECT_EQ(db_value("SEND QUE", id).find("C:\\QVUSER\\outbox\\"), 0u);
}

TEST_F(QueueTest, MessageFileReadsBackThroughTheHeaderLibraryAndPython) {
  ASSERT_NE(start_outbox(), nullptr);
  MessageRecord* msg = build_message("a@x.example", "c@y.example", "", "Ann <ann@home.example>",
                                     "Round trip", "Line one\r\nLine two\r\n");
  DWORD id = queue(msg);
  mail_free_message(msg);
  ASSERT_NE(id, 0u);
  MessageRecord* back = mail_newmessage();
  // mgo_host() gives a host path, but the library expects a DOS one, so the name is turned back
  // before the call.
  std::string dos = platform::host_to_dos(mgo_host(id));
  ASSERT_TRUE(api.ReadMessage(back, dos.c_str(), 0));
  ASSERT_NE(back->envelope, nullptr);
  EXPECT_STREQ(back->envelope->subject, "Round trip");
  ASSERT_NE(back->envelope->to, nullptr);
  EXPECT_STREQ(back->envelope->to->mailbox, "a");
  EXPECT_NE(std::string(back->raw).find("Line two"), std::string::npos);
  mail_free_message(back);
  // Python's email package reads the file as a second parser that shares no code with the library,
  // so an error common to the library's writer and reader would still show. The test needs python3
  // on the PATH.
  std::string cmd = "python3 -c \"import email,sys; m=email.message_from_binary_file(open(sys.argv[1],'rb'));"
                    "print(m['Subject']); print(m['To']); print(m['Cc']); print(m.get_payload().strip())\" " +
                    mgo_host(id);
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[512];
  std::string out;
  while (fgets(buf, sizeof buf, p)) out += buf;
  // The output has been read to its end by now, so the child isn't stuck on a full pipe. A status
  // of 0 also means that the script raised no exception.
  EXPECT_EQ(pclose(p), 0);
  EXPECT_NE(out.find("Round trip\n"), std::string::npos) << out;
  EXPECT_NE(out.find("a@x.example"), std::string::npos) << out;
  EXPECT_NE(out.find("c@y.example"), std::string::npos) << out;
  EXPECT_NE(out.find("Line one"), std::string::npos) << out;
}

// The text has its own headers and the envelope is passed beside it. The stored message file must
// equal the given text byte for byte, so nothing from the envelope is merged into it, and the
// caller's file must be gone.
TEST_F(QueueTest, FileFormMovesTheCallersFile) {
  ASSERT_NE(start_outbox(), nullptr);
  std::string text = "From: ann@home.example\r\nTo: a@x.example\r\nSubject: Filed\r\n\r\nAs given.\r\n";
  spit(root.host("c/TEMP/OUT1.TXT"), text);
  EnvelopeRecord* env = QVNewEnvelope();
  env->to = QVParseAddressList(nullptr, "a@x.example", nullptr, 0);
  env->subject = QVCopyText("Filed");
  EXPECT_EQ(api.QueueOutMailFile(env, "C:\\TEMP\\OUT1.TXT", nullptr, 0, nullptr, "Internet", "joe", 0), 0);
  QVFreeEnvelope(env);
  EXPECT_FALSE(std::filesystem::exists(root.host("c/TEMP/OUT1.TXT")));
  ASSERT_EQ(outbox_standin().notices.size(), 1u);
  EXPECT_EQ(slurp(mgo_host(outbox_standin().notices[0])), text);
}

// Queueing starts the program minimised, which gives the iconic window this test needs.
// SW_SHOWMINIMIZED leaves it so, SW_SHOW restores it, and both return the window of the one
// program already running.
TEST_F(QueueTest, ShowOutboxKeepsOrRestoresTheIconicWindow) {
  register_outbox_standin();
  MessageRecord* msg = build_message("a@x.example", "", "", "", "Hi", "Body\r\n");
  ASSERT_EQ(api.QueueOutMail(msg, nullptr, 0, nullptr, nullptr, nullptr, 0), 0);
  mail_free_message(msg);
  HWND w = outbox_standin().window;
  ASSERT_TRUE(IsIconic(w));
  EXPECT_EQ(api.ShowOutbox(SW_SHOWMINIMIZED), w);
  EXPECT_TRUE(IsIconic(w));
  EXPECT_EQ(api.ShowOutbox(SW_SHOW), w);
  EXPECT_FALSE(IsIconic(w));
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(outbox_standin().starts, 1);
}

// A start by ShowOutbox uses "/P" and a normal window, whereas a start by QueueOutMail uses "/F"
// and a minimised one.
TEST_F(QueueTest, ShowOutboxStartsTheProgramWithSlashP) {
  register_outbox_standin();
  HWND w = api.ShowOutbox(SW_SHOWNORMAL);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(outbox_standin().command_lines, std::vector<std::string>{"/P"});
  EXPECT_FALSE(IsIconic(w));
}

TEST_F(QueueTest, RefCountIsTheModuleUsage) {
  EXPECT_EQ(api.GetRefCount(), 1);
  ASSERT_NE(start_outbox(), nullptr);  // the stand-in loads the library too
  EXPECT_EQ(api.GetRefCount(), 2);
}

// ---- the wait, driven from a caller task under the manual clock ----

OutboxApi* g_caller_api = nullptr;
// The caller runs as a program of its own and is handed just a command line, so its results come
// back through these globals. -1 means that the call hasn't returned yet, and each test sets it
// again before starting the program.
int g_caller_result = -1;
int g_nested_result = -1;
HWND g_caller_window = nullptr;

// The private message makes a second queue call from inside the window procedure, so it runs while
// the first call is still waiting further up the same stack.
LRESULT CALLBACK caller_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_USER + 5) {
    MessageRecord* m = build_message("second@x.example", "", "", "", "Second", "Body\r\n");
    g_nested_result = g_caller_api->QueueOutMail(m, nullptr, 0, nullptr, nullptr, nullptr, 0);
    mail_free_message(m);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

// A task of its own is needed because QueueOutMail doesn't return during the wait, and the test
// has to go on advancing the clock meanwhile.
int WINAPI caller_main(HINSTANCE, HINSTANCE, LPSTR cmd_line, int) {
  WNDCLASS wc{};
  wc.lpfnWndProc = caller_proc;
  wc.lpszClassName = "OutboxCallerWnd";
  RegisterClass(&wc);
  g_caller_window = CreateWindow("OutboxCallerWnd", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // The message is posted before the first queue call and this program has no message loop of its
  // own. It can thus be delivered only by the wait inside QueueOutMail, which makes the second
  // call a nested one.
  if (std::string(cmd_line) == "nested") PostMessage(g_caller_window, WM_USER + 5, 0, 0);
  MessageRecord* m = build_message("first@x.example", "", "", "", "First", "Body\r\n");
  g_caller_result = g_caller_api->QueueOutMail(m, nullptr, 0, nullptr, nullptr, nullptr, 0);
  mail_free_message(m);
  DestroyWindow(g_caller_window);
  return 0;
}

TEST_F(QueueTest, WaitEndsAfterTwentySecondsOnTheDesktopClock) {
  register_outbox_standin();
  // The program starts but never shows a window, so only the time limit can end the wait.
  outbox_standin().create_window = false;
  g_caller_api = &api;
  g_caller_result = -1;
  platform::testing::register_program("MAILER", caller_main);
  platform::testing::set_manual_clock(true);
  ASSERT_GT(WinExec("MAILER", SW_SHOW), 31u);
  platform::testing::run_until_idle();
  platform::testing::advance_clock(10);
  platform::testing::run_until_idle();
  EXPECT_EQ(outbox_standin().starts, 1);
  EXPECT_EQ(g_caller_result, -1) << "still waiting";
  // This brings the clock to 19,010 ms after the start, still short of the limit.
  platform::testing::advance_clock(19000);
  platform::testing::run_until_idle();
  EXPECT_EQ(g_caller_result, -1) << "still waiting after 19 s";
  // Now 20,110 ms have passed, just beyond 20 seconds, so the call must give up with 2 and take
  // its record back out of the queue.
  platform::testing::advance_clock(1100);
  platform::testing::run_until_idle();
  pump_until([] { return g_caller_result != -1; }, 1000);
  EXPECT_EQ(g_caller_result, 2);
  EXPECT_TRUE(db_keys("SEND QUE").empty());
  EXPECT_TRUE(record_files().empty());
  platform::testing::unregister_program("MAILER");
}

TEST_F(QueueTest, QueueCallDuringTheWaitJoinsIt) {
  register_outbox_standin();
  // The window comes after 5 seconds, well within the 20-second limit, which leaves time for the
  // second call to arrive while the first is waiting.
  outbox_standin().window_delay_ms = 5000;
  g_caller_api = &api;
  g_caller_result = g_nested_result = -1;
  platform::testing::register_program("MAILER", caller_main);
  platform::testing::set_manual_clock(true);
  ASSERT_GT(WinExec("MAILER nested", SW_SHOW), 31u);
  platform::testing::run_until_idle();
  platform::testing::advance_clock(1000);
  platform::testing::run_until_idle();
  // After one second the posted message has been handled, but there is still no window, so neither
  // call may have returned.
  EXPECT_EQ(g_nested_result, -1) << "the nested call waits too";
  // At 6,000 ms the window is there, and both calls can finish with 0.
  platform::testing::advance_clock(5000);
  platform::testing::run_until_idle();
  pump_until([] { return g_caller_result != -1; }, 1000);
  EXPECT_EQ(g_nested_result, 0);
  EXPECT_EQ(g_caller_result, 0);
  // One start and one command line for two calls show that the second joined the wait instead of
  // starting the program again, while both records are in the queue.
  EXPECT_EQ(outbox_standin().starts, 1);
  EXPECT_EQ(outbox_commands(), "C:\\QVSUITE\\Outbox.exe /F\n");
  EXPECT_EQ(send_queue().size(), 2u);
  platform::testing::unregister_program("MAILER");
}

}  // namespace
}  // namespace outboxtest
