// The cookie jar against real peers on 127.0.0.1: a Python http.server sends Set-Cookie values
// and echoes the Cookie header; files written by curl and wget load in full, and files the
// jar writes are read by curl, wget and Python's MozillaCookieJar, which then send what
// BuildHeader gives for the same URL.
#include "cookie.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Runs curl, wget and Python as child processes against a local HTTP server and compares what they
// store and send with the jar's own results. The fixture starts the server, learns its port from a
// file and removes everything afterwards. The test goes both ways: the tools' cookie files are
// loaded into jars, then the jars' saved files are handed back to the tools. Later steps reuse
// files and jars from earlier ones, so their order matters.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Runs a program found on PATH and returns its standard output. A failed pipe or start gives an
// empty string, and the child's exit status is not reported.
std::string run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipefd[2];
  if (pipe(pipefd) != 0) return "";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  posix_spawn_file_actions_addclose(&fa, pipefd[0]);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent's write end must be closed, or read would never see the end of the output.
  close(pipefd[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  if (rc == 0) {
    int st;
    // Waiting comes after the pipe is drained; a child with more output than the pipe holds would
    // otherwise block and never exit.
    waitpid(pid, &st, 0);
  }
  return out;
}

// Turns a Cookie header, or the server's echo of one, into sorted name=value texts, so that
// comparisons do not depend on the order each program sends.
std::vector<std::string> pairs(std::string h) {
  if (h.rfind("Cookie: ", 0) == 0) h = h.substr(8);
  while (!h.empty() && (h.back() == '\n' || h.back() == '\r')) h.pop_back();
  std::vector<std::string> v;
  size_t a = 0;
  while (!h.empty() && a <= h.size()) {
    size_t b = h.find("; ", a);
    v.push_back(h.substr(a, b == std::string::npos ? std::string::npos : b - a));
    if (b == std::string::npos) break;
    a = b + 2;
  }
  std::sort(v.begin(), v.end());
  return v;
}

class CookiePeers : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qvcookie-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    std::string script = std::string(QV_COOKIE_SERVER);
    std::string portfile = (dir_ / "port").string();
    std::string py = "python3";
    char* argv[] = {py.data(), script.data(), portfile.data(), nullptr};
    ASSERT_EQ(posix_spawnp(&server_, "python3", nullptr, nullptr, argv, environ), 0);
    // The server picks up its port after starting, so the file is polled for up to 200 * 25 ms, or
    // five seconds.
    for (int i = 0; i < 200 && !fs::exists(portfile); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream f(portfile);
    f >> port_;
    ASSERT_GT(port_, 0);
  }
  void TearDown() override {
    // The check matters because kill with pid 0 would signal the test's own process group if the
    // server never started.
    if (server_ > 0) {
      kill(server_, SIGTERM);
      int st;
      waitpid(server_, &st, 0);
    }
    fs::remove_all(dir_);
  }
  std::string url(const char* host, const char* path) {
    return std::string("http://") + host + ":" + std::to_string(port_) + path;
  }
  // In curl's --resolve form of host:port:address, this sends the test name to the loopback
  // address without any DNS lookup.
  std::string resolve() { return "www.example.test:" + std::to_string(port_) + ":127.0.0.1"; }
  static std::string built(CQVCookieJar& jar, const char* u) {
    CQVSTRING out;
    CQVURL url(nullptr, u);
    jar.BuildHeader(out, url, 0);
    return out.GetString();
  }

  fs::path dir_;
  pid_t server_ = 0;
  int port_ = 0;
};

TEST_F(CookiePeers, CurlAndWgetFilesLoadAndOurFilesAreReadByThem) {
  std::string curl_file = (dir_ / "curl.txt").string();
  run({"curl", "-s", "--resolve", resolve(), "-c", curl_file, url("www.example.test", "/set")});
  std::ifstream cf(curl_file);
  ASSERT_TRUE(cf.good()) << "curl wrote no file";
  CQVCookieJar jar;
  EXPECT_EQ(jar.Load(cf), 5) << "curl's file in full, its HttpOnly and session lines included";
  EXPECT_EQ(pairs(built(jar, "http://www.example.test/docs/a")),
            (std::vector<std::string>{"deep=d1", "pref=dark%20mode", "sess=only-now", "sid=abc123", "wide=w1"}));

  std::string wget_file = (dir_ / "wget.txt").string();
  run({"wget", "-q", "-O", "/dev/null", "--keep-session-cookies", "--save-cookies", wget_file,
       url("127.0.0.1", "/set")});
  std::ifstream wf(wget_file);
  ASSERT_TRUE(wf.good()) << "wget wrote no file";
  CQVCookieJar wjar;
  // wget keeps only cookies whose path covers the request ("/docs" is dropped) and writes the
  // host with its port.
  EXPECT_EQ(wjar.Load(wf), 3) << "wget's file in full";

  // Saved by the jar (persistent cookies only), read by curl, wget and Python.
  std::string ours = (dir_ / "ours.txt").string();
  {
    std::ofstream out(ours);
    // Five cookies were loaded, but "sess" is a session cookie and is not saved, which leaves
    // four.
    EXPECT_EQ(jar.Save(out), 4);
  }
  {
    std::ofstream out((dir_ / "ours_ip.txt").string());
    // One of wget's three cookies is a session cookie, so two are written.
    EXPECT_EQ(wjar.Save(out), 2);
  }
  for (const char* path : {"/docs/a", "/", "/other"}) {
    std::string sent = run({"curl", "-s", "--resolve", resolve(), "-b", ours, url("www.example.test", path)});
    CQVCookieJar saved;
    std::ifstream in(ours);
    saved.Load(in);
    // The expected side comes from a fresh jar loaded from the saved file, so it holds the same
    // cookies curl was given, without the session one.
    EXPECT_EQ(pairs(sent), pairs(built(saved, ("http://www.example.test" + std::string(path)).c_str()))) << path;
  }
  std::string wsent = run({"wget", "-q", "-O", "-", "--load-cookies", (dir_ / "ours_ip.txt").string(),
                           url("127.0.0.1", "/docs/x")});
  CQVCookieJar wsaved;
  std::ifstream win((dir_ / "ours_ip.txt").string());
  wsaved.Load(win);
  EXPECT_EQ(pairs(wsent), pairs(built(wsaved, "http://127.0.0.1/docs/x")));
  EXPECT_EQ(pairs(wsent), (std::vector<std::string>{"pref=dark%20mode", "sid=abc123"}));

  std::string py = run({"python3", "-c",
                        "import http.cookiejar,sys\n"
                        "j=http.cookiejar.MozillaCookieJar(sys.argv[1]); j.load()\n"
                        "print(sorted(c.name+'@'+c.domain+c.path for c in j))",
                        ours});
  // Python shows the stored domains: host-only cookies keep the plain host, and the domain cookie
  // has its leading dot.
  EXPECT_EQ(py, "['deep@www.example.test/docs', 'pref@www.example.test/', 'sid@www.example.test/', "
                "'wide@.example.test/']\n");
}

}  // namespace
