// The view fetching pages and images over HTTP from a Python server on 127.0.0.1 that the test
// starts and stops: pages with images, submissions as the server received them, redirects,
// content types, failures, and the shared proxy setting. The clock is manual: the view's ticks
// come when the test moves it, whenever the loop has nothing else to do.
#include "view_fixture.h"

#include <platform/peer_process.h>
#include <platform/testing.h>
#include <retrieval/docstream.h>

#include <sys/resource.h>
#include <fcntl.h>

#include <chrono>
#include <functional>
#include <sstream>

namespace {

// The test's own HTTP server (test_server.py) serving a folder, logging each request line; it
// prints its port first.
class Peer {
 public:
  Peer(const fs::path& root, const fs::path& log)
      : process_({"python3", "-u", std::string(QV_HTMLVIEW_TEST_DIR) + "/view/test_server.py", root.string(),
                  log.string()}) {}
  unsigned port() const { return static_cast<unsigned>(strtoul(process_.first_line().c_str(), nullptr, 10)); }

 private:
  platform::testing::PeerProcess process_;
};

class NetTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    log = folder / "requests.log";
    peer = std::make_unique<Peer>(folder, log);
    ASSERT_NE(peer->port(), 0u) << "the test's HTTP server did not start";
    platform::testing::set_manual_clock(true);
  }
  void TearDown() override {
    ViewTest::TearDown();
    peer.reset();
    platform::testing::set_manual_clock(false);
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(peer->port()) + path;
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
  // A solid picture made by ImageMagick in the served folder.
  void Picture(const std::string& name, int w, int h, const char* colour) {
    // A "FORMAT:" prefix of the name picks ImageMagick's output format.
    const size_t colon = name.find(':');
    const std::string format = colon == std::string::npos ? "" : name.substr(0, colon + 1);
    const std::string file = colon == std::string::npos ? name : name.substr(colon + 1);
    const std::string cmd = "convert -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:'" + colour +
                            "' " + format + (folder / file).string() + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // Runs the loop until done holds: messages first; when none is waiting the clock moves on
  // by 100 ms (the view's timer fires every 500) after a short real wait for the server.
  bool Run(const std::function<bool()>& done, int seconds = 30) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    MSG m;
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
        continue;
      }
      usleep(1000);
      platform::testing::advance_clock(100);
    }
    return true;
  }
  // Asks for url and runs until the view reports the end of the retrieval.
  int Fetch(const std::string& url) {
    notify.log.clear();
    int r = view->REQUESTDOC(CQVSTRING(url.c_str()));
    if (r) {
      EXPECT_TRUE(Settled()) << url;
    }
    return r;
  }
  // Runs until the retrieval ended: the host was told so, or a failure was reported (after a
  // retrieval with a known total has ended once, one that fails before its headers ends
  // quietly), then two more ticks.
  bool Settled() {
    bool ok = Run([&] { return notify.Has("end") || !Errors().empty(); });
    platform::testing::advance_clock(1000);
    return ok;
  }
  std::string Text() { return view->GETALLPLAINTEXT(0); }
  std::vector<std::string> Requests() {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  int Count(const std::string& line) {
    auto all = Requests();
    return static_cast<int>(std::count(all.begin(), all.end(), line));
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> errors;
    for (const std::string& entry : notify.log)
      if (entry.rfind("error ", 0) == 0) errors.push_back(entry);
    return errors;
  }

  fs::path log;
  std::unique_ptr<Peer> peer;
};

// Pixels of the view window near a colour (each channel within 24).
int CountNear(HWND hwnd, COLORREF colour) {
  auto image = platform::testing::window_image(hwnd);
  int n = 0;
  for (int y = 0; y < image->height(); ++y)
    for (int x = 0; x < image->width(); ++x) {
      COLORREF c = platform::colorref_of_rgb(image->pixel(x, y));
      if (std::abs(GetRValue(c) - GetRValue(colour)) < 24 && std::abs(GetGValue(c) - GetGValue(colour)) < 24 &&
          std::abs(GetBValue(c) - GetBValue(colour)) < 24)
        ++n;
    }
  return n;
}

}  // namespace

TEST_F(NetTest, PageWithImagesLoadsEachUrlOnceAndShowsThem) {
  HWND hwnd = MakeView();
  ASSERT_NE(hwnd, nullptr);
  view->SETNOTIFY(&notify);
  Picture("red.gif", 40, 30, "#FF0000");
  Picture("blue.jpg", 50, 20, "#0000FF");
  Write("page.html",
        "<body bgcolor=#FFFFFF><h1>Pictures</h1><p>a red GIF twice and a blue JPEG</p>"
        "<img src=red.gif> <img src='blue.jpg'> <img src=\"red.gif\"></body>");
  ASSERT_EQ(Fetch(Url("/page.html")), 1);
  // The notifications: the host's consent, the headers, the new document, its data, then the
  // parse and layout, and the end once when the page and its images are in.
  ASSERT_GE(notify.log.size(), 6u);
  EXPECT_EQ(notify.log[0], "request " + Url("/page.html"));
  EXPECT_EQ(notify.log[1], "update");
  EXPECT_EQ(notify.log[2], "begin");
  EXPECT_TRUE(notify.Has("parsed"));
  EXPECT_TRUE(notify.Has("laidout"));
  EXPECT_EQ(std::count(notify.log.begin(), notify.log.end(), "end"), 1);
  EXPECT_EQ(notify.log.back(), "end");
  EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
  // One request per URL: the two red images share one loader.
  EXPECT_EQ(Count("GET /page.html"), 1);
  EXPECT_EQ(Count("GET /red.gif"), 1);
  EXPECT_EQ(Count("GET /blue.jpg"), 1);
  EXPECT_NE(Text().find("a red GIF twice"), std::string::npos);
  UpdateWindow(hwnd);
  const std::string png = (fs::path(QV_HTMLVIEW_TEST_OUTPUT) / "htmlview_net_images.png").string();
  platform::testing::save_window_png(hwnd, png);
  EXPECT_GE(CountNear(hwnd, RGB(255, 0, 0)), 2 * 40 * 30);
  EXPECT_GE(CountNear(hwnd, RGB(0, 0, 255)), 50 * 20 * 9 / 10);
  // Later idle ticks say nothing more.
  notify.log.clear();
  for (int i = 0; i < 4; ++i) SendMessage(hwnd, WM_TIMER, 1, 0);
  EXPECT_TRUE(notify.log.empty());
}

// Servers send BMP pictures as image/bmp; the page's UTF-8 declared in its header is shown in
// the code page.
TEST_F(NetTest, BmpSentAsImageBmpIsDecodedAndUtf8HeaderIsHonoured) {
  HWND hwnd = MakeView();
  ASSERT_NE(hwnd, nullptr);
  view->SETNOTIFY(&notify);
  Picture("BMP3:green.bmp", 40, 30, "#00FF00");  // the decoder reads the 40-byte header
  Write("bmp.html", "<body bgcolor=#FFFFFF><p>a BMP</p><img src='/as-bmp/green.bmp'></body>");
  ASSERT_EQ(Fetch(Url("/bmp.html")), 1);
  EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
  EXPECT_EQ(Count("GET /as-bmp/green.bmp"), 1);
  UpdateWindow(hwnd);
  EXPECT_GE(CountNear(hwnd, RGB(0, 255, 0)), 40 * 30);
  ASSERT_EQ(Fetch(Url("/utf8")), 1);
  EXPECT_NE(Text().find("na\xEFve caf\xE9 \x93quoted\x94"), std::string::npos) << Text();
}

TEST_F(NetTest, AnImageUrlIsShownInAGeneratedPageAndFetchedOnce) {
  HWND hwnd = MakeView();
  ASSERT_NE(hwnd, nullptr);
  view->SETNOTIFY(&notify);
  Picture("alone.gif", 60, 40, "#00FF00");
  ASSERT_EQ(Fetch(Url("/alone.gif")), 1);
  EXPECT_EQ(Count("GET /alone.gif"), 1);
  EXPECT_EQ(std::string(view->GETSOURCETEXT()), "<img src='" + Url("/alone.gif") + "'>");
  UpdateWindow(hwnd);
  EXPECT_GE(CountNear(hwnd, RGB(0, 255, 0)), 60 * 40);
}

TEST_F(NetTest, ContentTypesDecideWhatIsShown) {
  ASSERT_NE(MakeView(), nullptr);
  view->SETNOTIFY(&notify);
  // A type with parameters and capitals is still HTML; a 404 page shows its body; a plain
  // text shows its markup; a type the view cannot show leaves the shown page alone.
  ASSERT_EQ(Fetch(Url("/charset")), 1);
  EXPECT_NE(Text().find("a page in latin-1"), std::string::npos) << ::testing::PrintToString(notify.log) << view->GETSOURCETEXT() << " h=" << view->GETTOTALHEIGHT() << " p=" << view->GETPARSEDONE() << " l=" << view->GETLAYOUTDONE() << " t=[" << Text() << "]" << view->GETURL()->GetURLString();
  ASSERT_EQ(Fetch(Url("/missing")), 1);
  EXPECT_NE(Text().find("no such page here"), std::string::npos);
  ASSERT_EQ(Fetch(Url("/plain")), 1);
  EXPECT_NE(Text().find("<b>not bold</b>"), std::string::npos);
  ASSERT_EQ(Fetch(Url("/binary")), 1);
  EXPECT_NE(Text().find("<b>not bold</b>"), std::string::npos);
  EXPECT_TRUE(Errors().empty());
  // View source shows an HTML answer as its markup.
  Write("page.html", "<p>marked <i>up</i></p>");
  view->SETVIEWSOURCE(1);
  ASSERT_EQ(Fetch(Url("/page.html")), 1);
  EXPECT_NE(Text().find("<p>marked <i>up</i></p>"), std::string::npos);
}

TEST_F(NetTest, RedirectsAreFollowedRelativelyAndStopped) {
  ASSERT_NE(MakeView(), nullptr);
  view->SETNOTIFY(&notify);
  Write("page.html", "<p>the end of the chain</p>");
  ASSERT_EQ(Fetch(Url("/hop/3")), 1);
  EXPECT_NE(Text().find("the end of the chain"), std::string::npos);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"GET /hop/3", "GET /hop/2", "GET /hop/1", "GET /page.html"}));
  EXPECT_TRUE(Errors().empty());

  struct Case {
    const char* path;
    const char* error;  // the start of the error the host gets
  } const cases[] = {
      {"/loop", "error 1014 The page redirects more than 10 times"},
      {"/tofile", "error 1013 A redirect to a local file is refused"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Fetch(Url(c.path)), 1) << c.path;
    ASSERT_EQ(Errors().size(), 1u) << c.path;
    EXPECT_EQ(Errors()[0].rfind(c.error, 0), 0u) << Errors()[0];
    // The page shown before stays.
    EXPECT_NE(Text().find("the end of the chain"), std::string::npos) << c.path;
  }
  EXPECT_EQ(Count("GET /loop"), 11);
}

TEST_F(NetTest, FailuresAreReportedWithTheirCodes) {
  ASSERT_NE(MakeView(), nullptr);
  view->SETNOTIFY(&notify);
  Write("page.html", "<p>still here</p>");
  ASSERT_EQ(Fetch(Url("/page.html")), 1);
  // Nothing listens on port 1: the connection is refused.
  ASSERT_EQ(Fetch("http://127.0.0.1:1/page.html"), 1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].rfind("error 1003 ", 0), 0u) << Errors()[0];
  EXPECT_GT(Errors()[0].size(), std::string("error 1003 ").size());
  // A body that stops coming ends with the receive time-out; the part that came is shown.
  ASSERT_EQ(Fetch(Url("/stall")), 1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].rfind("error 1011 ", 0), 0u) << Errors()[0];
  EXPECT_NE(Text().find("the start of a page"), std::string::npos);
  // Schemes the system lacks are refused at once.
  for (const char* url : {"https://127.0.0.1/", "ftp://127.0.0.1/file", "gopher://127.0.0.1/"}) {
    notify.log.clear();
    EXPECT_EQ(view->REQUESTDOC(CQVSTRING(url)), 0) << url;
    ASSERT_EQ(Errors().size(), 1u) << url;
    const std::string scheme = std::string(url).substr(0, std::string(url).find(':'));
    EXPECT_EQ(Errors()[0].rfind("error 1013 ", 0), 0u) << Errors()[0];
    EXPECT_NE(Errors()[0].find(scheme + ":"), std::string::npos) << Errors()[0];
  }
}

TEST_F(NetTest, LocalFilesAreRefusedToRemotePages) {
  ASSERT_NE(MakeView(), nullptr);
  view->SETNOTIFY(&notify);
  const std::string local = FileUrl(folder / "secret.gif");
  Picture("secret.gif", 10, 10, "#FF00FF");
  Write("remote.html", "<p>remote</p><img src=\"" + local + "\"><form action=\"" + FileUrl(folder / "x.html") +
                           "\"><input type=submit name=go value=Go></form>");
  ASSERT_EQ(Fetch(Url("/remote.html")), 1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].rfind("error 1013 A local file cannot be opened", 0), 0u) << Errors()[0];
  notify.log.clear();
  EXPECT_EQ(view->GETFORM(static_cast<short>(1))->REQUESTSUBMIT(), 1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Text().find("remote"), std::string::npos);
}

TEST_F(NetTest, SubmissionsReachTheServerAsEncoded) {
  HWND hwnd = MakeView();
  ASSERT_NE(hwnd, nullptr);
  view->SETNOTIFY(&notify);
  Write("form.html",
        "<form name=g action=/echo method=get><input name=q value=\"two words\"><input type=submit name=go value=Go>"
        "</form><form name=p action=/post method=post><input name=a value=1&amp;2>"
        "<input type=submit value=Send></form><form name=e action=/echo/empty></form>");
  struct Case {
    const char* form;
    const char* logged;  // the server's request line
    const char* shown;   // what the answer page shows
  } const cases[] = {
      {"g", "GET /echo?q=two+words", "GET /echo?q=two+words"},
      {"p", "POST /post a=1%262", "POST /post a=1%262"},
      {"e", "GET /echo/empty?", "GET /echo/empty?"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Fetch(Url("/form.html")), 1);
    const CQVW3FORMBASE* form = view->GETFORM(CQVSTRING(c.form));
    ASSERT_NE(form, nullptr) << c.form;
    notify.log.clear();
    ASSERT_EQ(form->REQUESTSUBMIT(), 1);
    ASSERT_TRUE(Settled()) << c.form;
    EXPECT_EQ(Requests().back(), c.logged);
    EXPECT_NE(Text().find(c.shown), std::string::npos) << Text();
  }
}

TEST_F(NetTest, HostVetoesOfEmbeddedRequestsAndElements) {
  ASSERT_NE(MakeView(), nullptr);
  view->SETNOTIFY(&notify);
  Picture("one.gif", 8, 8, "#FF0000");
  Write("page.html", "<p>page</p><img src=one.gif>");
  struct TakingNotify : LoggingNotify {
    std::vector<CQVDOCINPUT*> taken;
    void DOREQUESTEMBEDDED(const CQVURL& url, const CQVW3ELEMENTBASE&, CQVDOCINPUT& input, int16_t& proceed) override {
      log.push_back("embedded " + std::string(url.GetURLString()));
      taken.push_back(&input);
      proceed = 0;
    }
  } taking;
  view->SETNOTIFY(&taking);
  taking.log.clear();
  ASSERT_EQ(view->REQUESTDOC(CQVSTRING(Url("/page.html").c_str())), 1);
  ASSERT_TRUE(Run([&] { return taking.Has("end"); }));
  EXPECT_TRUE(taking.Has("embedded " + Url("/one.gif")));
  EXPECT_EQ(Count("GET /one.gif"), 0);
  EXPECT_EQ(taking.taken.size(), 1u);
  view->SETNOTIFY(&notify);
}

TEST_F(NetTest, ProxyModeOfOneViewSendsAnotherViewsRequestsThroughTheProxy) {
  ASSERT_NE(MakeView(), nullptr);
  view->SETNOTIFY(&notify);
  CQVW3VIEWBASE* other = create();
  ASSERT_NE(other, nullptr);
  other->SETHTTPPROXYHOST(CQVSTRING("127.0.0.1"));
  other->SETHTTPPROXYPORT(static_cast<short>(peer->port()));
  other->SETPROXYMODE(1);
  // Nothing listens on port 1: only the proxy can answer.
  ASSERT_EQ(Fetch("http://127.0.0.1:1/elsewhere.html"), 1);
  EXPECT_NE(Text().find("through the proxy http://127.0.0.1:1/elsewhere.html"), std::string::npos) << Text();
  EXPECT_EQ(Count("GET http://127.0.0.1:1/elsewhere.html"), 1);
  other->SETPROXYMODE(0);
  EXPECT_EQ(destroy(other), 1);
}

TEST_F(NetTest, DeferredImagesWaitForRequestAllEmbeddedAndTheBackImageComesWithThePage) {
  HWND hwnd = MakeView();
  ASSERT_NE(hwnd, nullptr);
  view->SETNOTIFY(&notify);
  Picture("one.gif", 30, 20, "#FF0000");
  Picture("back.gif", 16, 16, "#00FF00");
  Write("page.html", "<body bgcolor=#FFFFFF><p>held back</p><img src=one.gif></body>");
  view->SETDEFERRETRIEVAL(1);
  ASSERT_EQ(Fetch(Url("/page.html")), 1);
  EXPECT_EQ(Count("GET /one.gif"), 0);
  view->REQUESTALLEMBEDDED();
  EXPECT_TRUE(Run([&] { return Count("GET /one.gif") == 1; }));
  platform::testing::advance_clock(2000);
  Run([] { return false; }, 1);
  EXPECT_EQ(Count("GET /one.gif"), 1);
  UpdateWindow(hwnd);
  EXPECT_GE(CountNear(hwnd, RGB(255, 0, 0)), 30 * 20);

  // The host's back image is fetched for a page that does not use its own colours.
  view->SETDEFERRETRIEVAL(0);
  view->SETUSEDOCCOLORS(0);
  view->SETBACKIMAGE(CQVSTRING(Url("/back.gif").c_str()));
  ASSERT_EQ(Fetch(Url("/page.html")), 1);
  EXPECT_EQ(Count("GET /back.gif"), 1);
  EXPECT_EQ(Count("GET /one.gif"), 2);
}

// Hostile servers: Content-Length values that are no length, on a page and on its picture.
// Each is taken as no length: the body runs to the close, the end is reported, no overflow.
TEST_F(NetTest, InvalidContentLengthsAreNoLength) {
  HWND hwnd = MakeView();
  ASSERT_NE(hwnd, nullptr);
  view->SETNOTIFY(&notify);
  Picture("dot.gif", 10, 10, "#FF0000");
  for (const char* kind : {"negative", "huge", "text"}) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(Fetch(Url(std::string("/len/") + kind + "/page")), 1);
    EXPECT_TRUE(notify.Has("end"));
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
    EXPECT_NE(Text().find("after"), std::string::npos);
    EXPECT_EQ(Count(std::string("GET /len/") + kind + "/pic.gif"), 1);
  }
  UpdateWindow(hwnd);
  EXPECT_GE(CountNear(hwnd, RGB(255, 0, 0)), 100);
}

// A server that accepts and never answers is ended by the view's own time-out.
TEST_F(NetTest, SilentServerIsEndedByTheViewsTimeOut) {
  HWND hwnd = MakeView();
  ASSERT_NE(hwnd, nullptr);
  view->SETNOTIFY(&notify);
  view->SETTIMEOUT(3);
  const DWORD start = GetTickCount();
  view->REQUESTDOC(CQVSTRING(Url("/silent").c_str()));
  ASSERT_TRUE(Run([&] { return !Errors().empty(); }));
  const DWORD waited = GetTickCount() - start;  // on the manual clock
  EXPECT_GE(waited, 3000u);
  EXPECT_LT(waited, 10000u) << "the client's own default time-out ran instead";
}

namespace {

// Lowers the soft limit on open descriptors for the scope of a test, and restores it.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ok_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

// Descriptors open now.
int OpenDescriptors() {
  int n = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

int Peak(const std::vector<std::string>& lines) {
  int peak = 0;
  for (const std::string& line : lines)
    if (line.rfind("peak ", 0) == 0) peak = std::max(peak, std::stoi(line.substr(5)));
  return peak;
}

}  // namespace

// A page of 2,000 pictures under a limit of 256 descriptors: the view holds at most four
// picture connections at once, so every picture loads and nothing runs out.
TEST_F(NetTest, TwoThousandPicturesUnderALowDescriptorLimit) {
  HWND hwnd = MakeView();
  ASSERT_NE(hwnd, nullptr);
  view->SETNOTIFY(&notify);
  Picture("dot.gif", 4, 4, "#0000FF");
  ASSERT_LT(OpenDescriptors(), 200);
  DescriptorLimit limit(256);
  ASSERT_TRUE(limit.ok());
  ASSERT_EQ(view->REQUESTDOC(CQVSTRING(Url("/many/2000").c_str())), 1);
  ASSERT_TRUE(Run([&] { return notify.Has("end"); }, 300));
  EXPECT_TRUE(Errors().empty()) << Errors().size() << " " << (Errors().empty() ? "" : Errors()[0]);
  EXPECT_NE(Text().find("the end"), std::string::npos);
  int pictures = 0;
  for (const std::string& line : Requests()) pictures += line.rfind("GET /pic/", 0) == 0 ? 1 : 0;
  EXPECT_EQ(pictures, 2000);
  EXPECT_LE(Peak(Requests()), static_cast<int>(4));
  EXPECT_LT(OpenDescriptors(), 200);
}

// With no descriptor left for a picture's socket, that picture fails with an error of its own
// and the page is still shown.
TEST_F(NetTest, ASocketThatCannotBeMadeIsThatPicturesError) {
  HWND hwnd = MakeView();
  ASSERT_NE(hwnd, nullptr);
  view->SETNOTIFY(&notify);
  Picture("dot.gif", 4, 4, "#0000FF");
  // The same page once with descriptors to spare, and pictures whose connection is refused:
  // UBSan's type check opens a pipe to probe memory, which a process out of descriptors
  // cannot (it then calls a valid object one with an invalid vptr), so the classes on both
  // roads are checked, and remembered, first.
  ASSERT_EQ(Fetch(Url("/many/8")), 1);
  ASSERT_TRUE(Errors().empty());
  Write("refused.html", "<p>refused</p><img src=http://127.0.0.1:1/a.gif><img src=http://127.0.0.1:1/b.gif>");
  ASSERT_EQ(Fetch(Url("/refused.html")), 1);
  Run([&] { return Errors().size() >= 2; });
  notify.log.clear();
  // Descriptors are filled up so that the page's own connection is the last one free.
  std::vector<int> filler;
  DescriptorLimit limit(static_cast<rlim_t>(OpenDescriptors() + 40));
  ASSERT_TRUE(limit.ok());
  for (;;) {
    int fd = ::open("/dev/null", O_RDONLY);
    if (fd < 0) break;
    filler.push_back(fd);
  }
  ASSERT_FALSE(filler.empty());
  ::close(filler.back());
  filler.pop_back();
  view->REQUESTDOC(CQVSTRING(Url("/many/8?again").c_str()));
  const bool settled = Run([&] { return notify.Has("end"); });
  for (int fd : filler) ::close(fd);
  EXPECT_TRUE(settled);
  EXPECT_NE(Text().find("the end"), std::string::npos);
  // Each picture whose socket could not be made reported its own error; none reached the
  // server.
  const std::vector<std::string> errors = Errors();
  int fetched = 0;
  for (const std::string& line : Requests()) fetched += line.rfind("GET /pic/", 0) == 0 ? 1 : 0;
  EXPECT_GE(errors.size(), 1u);
  EXPECT_EQ(static_cast<int>(errors.size()) + (fetched - 8), 8) << ::testing::PrintToString(errors);
}

// A page's pictures go to their decoders as their bytes arrive, and the end of one picture's
// transfer starts the next one waiting for a connection: once the page is parsed, all twelve
// are fetched, four at a time, with the clock standing still (no tick of the view's timer).
TEST_F(NetTest, PicturesArriveWithoutTicksAndTheNextStartsWhenOneEnds) {
  HWND hwnd = MakeView();
  ASSERT_NE(hwnd, nullptr);
  view->SETNOTIFY(&notify);
  Picture("dot.gif", 4, 4, "#0000FF");
  ASSERT_EQ(view->REQUESTDOC(CQVSTRING(Url("/many/12").c_str())), 1);
  ASSERT_TRUE(Run([&] { return notify.Has("parsed"); }));
  auto pictures = [&] {
    int n = 0;
    for (const std::string& line : Requests()) n += line.rfind("GET /pic/", 0) == 0 ? 1 : 0;
    return n;
  };
  const DWORD clock = GetTickCount();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  MSG m;
  while (pictures() < 12 && std::chrono::steady_clock::now() < limit) {
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessage(&m);
      continue;
    }
    usleep(1000);
  }
  EXPECT_EQ(GetTickCount(), clock);
  EXPECT_EQ(pictures(), 12);
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
  EXPECT_EQ(std::count(notify.log.begin(), notify.log.end(), "end"), 1);
  EXPECT_LE(Peak(Requests()), 4);
  EXPECT_NE(Text().find("the end"), std::string::npos);
}
