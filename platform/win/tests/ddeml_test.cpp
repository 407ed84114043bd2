// DDEML between two tasks: a server registers its service, a client connects, requests, pokes,
// executes, starts an advise loop and gets updates, runs an asynchronous request, and meets
// time-outs and missing servers with the right errors.
#include <gtest/gtest.h>
#include <platform/sched.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <windows.h>
#include <win/ddeml.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace {

using namespace testwin;
// ---- the server, on its own task ----
DWORD g_server = 0;
// The one value the server holds. Requests and advise updates read it and a poke replaces it, so
// SetUp puts it back to "first" before each test.
std::string g_value = "first";
std::vector<std::string> g_server_log;
HSZ g_topic_server, g_item_server;

// The buffer starts empty, so a handle whose query writes nothing gives "". Text over 255
// characters would be cut to fit.
std::string hsz_text(DWORD inst, HSZ h) {
  char buf[256] = "";
  DdeQueryString(inst, h, buf, sizeof buf, CP_WINANSI);
  return buf;
}

// The first DdeGetData call has no buffer and returns the size; the second copies that many bytes.
// One trailing NUL is dropped, so "first" sent as 6 bytes and a command sent without a terminator
// both compare as plain strings.
std::string data_text(HDDEDATA d) {
  DWORD n = DdeGetData(d, nullptr, 0, 0);
  std::string s(n, '\0');
  DdeGetData(d, reinterpret_cast<BYTE*>(s.data()), n, 0);
  if (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// DDEML calls this on the server's task, and the meaning of the result depends on the type: yes or
// no for a connect or an advise start, a data handle for a request, DDE_ flags for a poke or
// execute. hsz1 is the topic and hsz2 the item, except on a connect, where hsz2 is the service.
HDDEDATA server_callback(UINT type, UINT format, HCONV, HSZ hsz1, HSZ hsz2, HDDEDATA data, DWORD, DWORD) {
  switch (type) {
    case XTYP_CONNECT:
      g_server_log.push_back("connect:" + hsz_text(g_server, hsz1) + "@" + hsz_text(g_server, hsz2));
      // Zero from DdeCmpStringHandles means equal. Just the topic is checked here, because
      // APPCMD_FILTERINITS already holds back connects to services this server did not register.
      return reinterpret_cast<HDDEDATA>(DdeCmpStringHandles(hsz1, g_topic_server) == 0 ? 1 : 0);
    case XTYP_CONNECT_CONFIRM:
      g_server_log.push_back("confirm");
      return nullptr;
    case XTYP_REQUEST:
    case XTYP_ADVREQ:
      // XTYP_ADVREQ is how DDEML asks for the value after DdePostAdvise, so it shares the
      // request's answer. Null tells DDEML there is no data for this item or format.
      if (DdeCmpStringHandles(hsz2, g_item_server) != 0 || format != CF_TEXT) return nullptr;
      // The extra byte sends the string's NUL, which CF_TEXT data must end with.
      return DdeCreateDataHandle(g_server, reinterpret_cast<BYTE*>(g_value.data()),
                                 static_cast<DWORD>(g_value.size() + 1), 0, hsz2, CF_TEXT, 0);
    case XTYP_POKE:
      if (DdeCmpStringHandles(hsz2, g_item_server) != 0) return reinterpret_cast<HDDEDATA>(DDE_FNOTPROCESSED);
      // The new value must be stored before DdePostAdvise, since that call leads to the
      // XTYP_ADVREQ that reads g_value for the subscribed client.
      g_value = data_text(data);
      DdePostAdvise(g_server, g_topic_server, g_item_server);
      return reinterpret_cast<HDDEDATA>(DDE_FACK);
    case XTYP_EXECUTE:
      g_server_log.push_back("execute:" + data_text(data));
      return reinterpret_cast<HDDEDATA>(DDE_FACK);
    case XTYP_ADVSTART:
      g_server_log.push_back("advstart:" + hsz_text(g_server, hsz2));
      return reinterpret_cast<HDDEDATA>(1);
    case XTYP_ADVSTOP:
      g_server_log.push_back("advstop");
      return nullptr;
    case XTYP_DISCONNECT:
      g_server_log.push_back("disconnect");
      return nullptr;
  }
  return nullptr;
}

// ---- the client, on the test's task ----
std::vector<std::string> g_client_log;
DWORD g_client = 0;

// Turns the notifications into log lines for the tests to wait on and compare. hsz2 is the item
// for advise data but a service name for a registration, and data1 is the transaction id on a
// completion.
HDDEDATA client_callback(UINT type, UINT, HCONV, HSZ, HSZ hsz2, HDDEDATA data, DWORD data1, DWORD) {
  if (type == XTYP_ADVDATA) {
    g_client_log.push_back("advdata:" + hsz_text(g_client, hsz2) + "=" + data_text(data));
    return reinterpret_cast<HDDEDATA>(DDE_FACK);
  }
  if (type == XTYP_XACT_COMPLETE) {
    g_client_log.push_back("complete:" + std::to_string(data1) + "=" + (data ? data_text(data) : "<none>"));
  }
  if (type == XTYP_REGISTER) g_client_log.push_back("register:" + hsz_text(g_client, hsz2));
  return nullptr;
}

// The client runs on the test's own task and the server on a second one, so a test has to pump
// messages before it can see what the other side did. Server state lives in globals because the
// DDEML callback takes no user pointer.
class DdemlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::current_task();
    // Taken before any server starts, so TearDown can tell whether the test left a task behind.
    base_tasks_ = platform::task_count();
    g_server_log.clear();
    g_client_log.clear();
    g_value = "first";
  }
  void TearDown() override {
    if (g_client) DdeUninitialize(g_client);
    // DdeInitialize takes a nonzero instance as a request to change an existing registration, so
    // the next test has to find zero here.
    g_client = 0;
    if (server_task_) end_task(server_task_);
    EXPECT_EQ(platform::task_count(), base_tasks_) << "a test left a task running";
  }
  // Starts the server task: service "QvServ", topic "Topic", item "Item".
  void start_server() {
    bool ready = false;
    platform::Task* t = platform::start_task(
        [&ready] {
          // Cleared for the same reason as g_client: an instance left from an earlier test would
          // make the call below a reinitialisation.
          g_server = 0;
          ASSERT_EQ(DdeInitialize(&g_server, server_callback, APPCMD_FILTERINITS, 0), static_cast<UINT>(DMLERR_NO_ERROR));
          HSZ service = DdeCreateStringHandle(g_server, "QvServ", CP_WINANSI);
          g_topic_server = DdeCreateStringHandle(g_server, "Topic", CP_WINANSI);
          g_item_server = DdeCreateStringHandle(g_server, "Item", CP_WINANSI);
          DdeNameService(g_server, service, nullptr, DNS_REGISTER);
          ready = true;
          // Keeps the server answering until its task is told to end. The string handles are freed
          // after that and before DdeUninitialize, as they belong to the instance.
          pump_loop();
          DdeFreeStringHandle(g_server, service);
          DdeFreeStringHandle(g_server, g_topic_server);
          DdeFreeStringHandle(g_server, g_item_server);
          DdeUninitialize(g_server);
        },
        nullptr, "server");
    server_task_ = platform::task_handle(t);
    // The server task writes to the local variable ready, so this function has to wait for it. The
    // wait also means the service is registered before a test tries to connect.
    ASSERT_TRUE(pump_until([&] { return ready; }));
  }
  // The string handles are needed just for the DdeConnect call and are freed at once. Null means
  // no conversation; the test that reads DdeGetLastError afterwards relies on the two frees
  // leaving the error in place.
  HCONV connect(const char* service, const char* topic) {
    HSZ s = DdeCreateStringHandle(g_client, service, CP_WINANSI);
    HSZ t = DdeCreateStringHandle(g_client, topic, CP_WINANSI);
    HCONV c = DdeConnect(g_client, s, t, nullptr);
    DdeFreeStringHandle(g_client, s);
    DdeFreeStringHandle(g_client, t);
    return c;
  }
  size_t base_tasks_ = 0;
  HTASK server_task_ = nullptr;
  platform::testing::TempDriveRoot root_;
};

TEST_F(DdemlTest, RequestPokeExecuteAndAdviseBetweenTwoTasks) {
  // The client initialises before the server starts, so that it is there to hear the registration.
  ASSERT_EQ(DdeInitialize(&g_client, client_callback, APPCMD_CLIENTONLY, 0), static_cast<UINT>(DMLERR_NO_ERROR));
  start_server();
  pump_until([] { return !g_client_log.empty(); });
  EXPECT_EQ(g_client_log, (std::vector<std::string>{"register:QvServ"})) << "the client hears of the new service";
  g_client_log.clear();

  // Names match without regard to case; a global atom keeps the spelling it was first made with.
  HCONV conv = connect("qvserv", "TOPIC");
  ASSERT_NE(conv, nullptr);
  // DdeConnect is synchronous, so both server entries are in the log on return, without further
  // pumping.
  EXPECT_EQ(g_server_log, (std::vector<std::string>{"connect:Topic@QvServ", "confirm"}));
  HSZ item = DdeCreateStringHandle(g_client, "Item", CP_WINANSI);

  DWORD status = 0;
  HDDEDATA d = DdeClientTransaction(nullptr, 0, conv, item, CF_TEXT, XTYP_REQUEST, 5000, &status);
  ASSERT_NE(d, nullptr) << DdeGetLastError(g_client);
  EXPECT_EQ(data_text(d), "first");
  DdeFreeDataHandle(d);

  // An advise loop: each poke makes the server post the new value.
  ASSERT_NE(DdeClientTransaction(nullptr, 0, conv, item, CF_TEXT, XTYP_ADVSTART, 5000, nullptr), nullptr);
  std::string poked = "second & \"third\"";
  // Sends the terminating NUL too. The server stores the text, posts the advise and then
  // acknowledges.
  ASSERT_NE(DdeClientTransaction(reinterpret_cast<BYTE*>(poked.data()), static_cast<DWORD>(poked.size() + 1), conv, item,
                                 CF_TEXT, XTYP_POKE, 5000, &status),
            nullptr);
  // The bit is masked out because the status word can carry other flags beside the
  // acknowledgement.
  EXPECT_EQ(status & DDE_FACK, static_cast<DWORD>(DDE_FACK));
  // The poke's acknowledgement does not mean the update has arrived: advise data is a message of
  // its own, so the client has to pump for it.
  ASSERT_TRUE(pump_until([] { return !g_client_log.empty(); }));
  EXPECT_EQ(g_client_log, (std::vector<std::string>{"advdata:Item=second & \"third\""}));

  d = DdeClientTransaction(nullptr, 0, conv, item, CF_TEXT, XTYP_REQUEST, 5000, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(data_text(d), "second & \"third\"");
  DdeFreeDataHandle(d);

  std::string command = "[Open(\"x\")]";
  // An execute has neither item nor format. The command goes without its NUL here, which data_text
  // on the server copes with.
  EXPECT_NE(DdeClientTransaction(reinterpret_cast<BYTE*>(command.data()), static_cast<DWORD>(command.size()), conv,
                                 nullptr, 0, XTYP_EXECUTE, 5000, nullptr),
            nullptr);
  EXPECT_NE(DdeClientTransaction(nullptr, 0, conv, item, CF_TEXT, XTYP_ADVSTOP, 5000, nullptr), nullptr);

  // A poke of an item the server does not know is refused.
  HSZ other = DdeCreateStringHandle(g_client, "Other", CP_WINANSI);
  // Only 3 bytes are offered, but the length plays no part: the server compares the item name
  // first and returns DDE_FNOTPROCESSED.
  EXPECT_EQ(DdeClientTransaction(reinterpret_cast<BYTE*>(poked.data()), 3, conv, other, CF_TEXT, XTYP_POKE, 5000, nullptr),
            nullptr);
  EXPECT_EQ(DdeGetLastError(g_client), static_cast<UINT>(DMLERR_NOTPROCESSED));
  EXPECT_EQ(DdeGetLastError(g_client), static_cast<UINT>(DMLERR_NO_ERROR)) << "reading the error clears it";

  EXPECT_TRUE(DdeDisconnect(conv));
  EXPECT_FALSE(DdeDisconnect(conv));
  // The server hears of the disconnect on its own task, so the log is complete only after pumping.
  // If the wait runs out, the comparison below shows what is missing.
  pump_until([] { return !g_server_log.empty() && g_server_log.back() == "disconnect"; });
  EXPECT_EQ(g_server_log, (std::vector<std::string>{"connect:Topic@QvServ", "confirm", "advstart:Item",
                                                    "execute:[Open(\"x\")]", "advstop", "disconnect"}));
  DdeFreeStringHandle(g_client, item);
  DdeFreeStringHandle(g_client, other);
}

TEST_F(DdemlTest, AsynchronousRequestCompletesThroughTheCallback) {
  // As a URL hand-over does it: client only, every server transaction failed, notifications off.
  ASSERT_EQ(DdeInitialize(&g_client, client_callback,
                          APPCMD_CLIENTONLY | CBF_FAIL_ALLSVRXACTIONS | CBF_SKIP_REGISTRATIONS, 0),
            static_cast<UINT>(DMLERR_NO_ERROR));
  start_server();
  HCONV conv = connect("QvServ", "Topic");
  ASSERT_NE(conv, nullptr);
  HSZ item = DdeCreateStringHandle(g_client, "Item", CP_WINANSI);
  DWORD id = 0;
  // With TIMEOUT_ASYNC the call returns at once: a nonzero result means the request was accepted,
  // and the last argument receives a transaction id instead of status flags.
  HDDEDATA r = DdeClientTransaction(nullptr, 0, conv, item, CF_TEXT, XTYP_REQUEST, TIMEOUT_ASYNC, &id);
  EXPECT_NE(r, nullptr);
  EXPECT_NE(id, 0u);
  ASSERT_TRUE(pump_until([] { return !g_client_log.empty(); }));
  // The id ties the completion to its request. CBF_SKIP_REGISTRATIONS matters here, since a
  // "register:" entry would end the wait early and spoil the comparison.
  EXPECT_EQ(g_client_log, (std::vector<std::string>{"complete:" + std::to_string(id) + "=first"}));
  DdeDisconnect(conv);
  DdeFreeStringHandle(g_client, item);
}

TEST_F(DdemlTest, MissingServerAndUnknownTopicGiveNoConversation) {
  ASSERT_EQ(DdeInitialize(&g_client, client_callback, APPCMD_CLIENTONLY, 0), static_cast<UINT>(DMLERR_NO_ERROR));
  // No server task runs yet, so nobody answers the initiate and the connect ends in an error.
  EXPECT_EQ(connect("IExplore", "WWW_Activate"), nullptr);
  EXPECT_EQ(DdeGetLastError(g_client), static_cast<UINT>(DMLERR_NO_CONV_ESTABLISHED));
  start_server();
  // The two refusals come from different places: the server callback turns down the topic, while
  // the service filter turns down the unknown name before the callback is asked.
  EXPECT_EQ(connect("QvServ", "NoSuchTopic"), nullptr);
  EXPECT_EQ(connect("Netscape", "Topic"), nullptr) << "a filtering server answers only its own service";
  EXPECT_EQ(DdeClientTransaction(nullptr, 0, nullptr, nullptr, CF_TEXT, XTYP_REQUEST, 100, nullptr), nullptr);
}

TEST_F(DdemlTest, SilentServerMakesASynchronousRequestTimeOut) {
  ASSERT_EQ(DdeInitialize(&g_client, client_callback, APPCMD_CLIENTONLY, 0), static_cast<UINT>(DMLERR_NO_ERROR));
  // A raw DDE server that accepts the conversation and never answers anything.
  HWND silent;
  // Kept in the fixture's member so that TearDown ends this task like an ordinary server.
  server_task_ = start_window_task(
      [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == WM_DDE_INITIATE) {
          // The low word of lParam is the application atom and the high word the topic atom.
          // Acknowledging with the same lp hands both back, so any topic is accepted. WM_DDE_ACK
          // has to be sent, not posted, while the client is still inside its initiate.
          char app[64] = "";
          GlobalGetAtomName(LOWORD(lp), app, sizeof app);
          if (lstrcmpi(app, "Silent") == 0) SendMessage(reinterpret_cast<HWND>(wp), WM_DDE_ACK, reinterpret_cast<WPARAM>(h), lp);
          return 0;
        }
        // Requests and pokes end here unanswered, which is what makes the client's transactions
        // time out.
        return DefWindowProc(h, msg, wp, lp);
      },
      &silent);
  HCONV conv = connect("Silent", "Any");
  ASSERT_NE(conv, nullptr);
  HSZ item = DdeCreateStringHandle(g_client, "Item", CP_WINANSI);
  // The wait is 30 milliseconds. Each kind of transaction has its own time-out error, so the
  // request and the poke are checked separately.
  EXPECT_EQ(DdeClientTransaction(nullptr, 0, conv, item, CF_TEXT, XTYP_REQUEST, 30, nullptr), nullptr);
  EXPECT_EQ(DdeGetLastError(g_client), static_cast<UINT>(DMLERR_DATAACKTIMEOUT));
  std::string v = "x";
  EXPECT_EQ(DdeClientTransaction(reinterpret_cast<BYTE*>(v.data()), 2, conv, item, CF_TEXT, XTYP_POKE, 30, nullptr), nullptr);
  EXPECT_EQ(DdeGetLastError(g_client), static_cast<UINT>(DMLERR_POKEACKTIMEOUT));
  DdeDisconnect(conv);
  DdeFreeStringHandle(g_client, item);
}

TEST_F(DdemlTest, StringAndDataHandlesKeepTheirContents) {
  ASSERT_EQ(DdeInitialize(&g_client, client_callback, APPCMD_CLIENTONLY, 0), static_cast<UINT>(DMLERR_NO_ERROR));
  HSZ a = DdeCreateStringHandle(g_client, "WWW_OpenURL", CP_WINANSI);
  HSZ b = DdeCreateStringHandle(g_client, "www_openurl", CP_WINANSI);
  EXPECT_EQ(DdeCmpStringHandles(a, b), 0);
  // With no buffer the call returns the length without the NUL: "WWW_OpenURL" has 11 characters.
  EXPECT_EQ(DdeQueryString(g_client, a, nullptr, 0, CP_WINANSI), 11u);
  char small[5];
  // Five bytes hold four characters and the NUL, and the result counts the characters copied.
  EXPECT_EQ(DdeQueryString(g_client, a, small, sizeof small, CP_WINANSI), 4u);
  EXPECT_STREQ(small, "WWW_");
  EXPECT_EQ(DdeCreateStringHandle(g_client, "", CP_WINANSI), nullptr);
  EXPECT_EQ(DdeCreateStringHandle(0x1234, "x", CP_WINANSI), nullptr);

  BYTE bytes[] = {1, 2, 3, 4};
  // Four bytes placed at offset 2 make an object of 2 + 4 = 6 bytes, so the value 1 is read back
  // at index 2 and the value 4 at index 5.
  HDDEDATA d = DdeCreateDataHandle(g_client, bytes, 4, 2, a, CF_TEXT, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(DdeGetData(d, nullptr, 0, 0), 6u) << "the offset leaves room before the bytes";
  BYTE back[6] = {};
  EXPECT_EQ(DdeGetData(d, back, 6, 0), 6u);
  EXPECT_EQ(back[2], 1);
  EXPECT_EQ(back[5], 4);
  DWORD size = 0;
  BYTE* p = DdeAccessData(d, &size);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(size, 6u);
  DdeUnaccessData(d);
  EXPECT_TRUE(DdeFreeDataHandle(d));
  // The handle is dead after the first free: a second free fails and a read copies 0 bytes.
  EXPECT_FALSE(DdeFreeDataHandle(d));
  EXPECT_EQ(DdeGetData(d, back, 6, 0), 0u);
  DdeFreeStringHandle(g_client, a);
  DdeFreeStringHandle(g_client, b);
  EXPECT_EQ(DdeInitialize(nullptr, client_callback, 0, 0), static_cast<UINT>(DMLERR_INVALIDPARAMETER));
  EXPECT_FALSE(DdeUninitialize(0x4242));
}

}  // namespace
