// From REQUESTDOC to ONENDRETRIEVAL for a 1 MB page with 50 images served by Python's
// http.server on 127.0.0.1, through the view library loaded by name, with the manual clock moved
// to the next tick whenever the loop has nothing to do (so waiting for ticks is not timed).
// Beside it, in the same run: curl fetching the same 51 files, plus the engine's own parse and
// layout of the page and decoding of the images from memory. The goal is that the view adds at
// most 30% to that sum.
#include <htmlview/document.h>
#include <htmlview/images/loader.h>
#include <htmlview/w3view.h>
#include <platform/gdi_testing.h>
#include <platform/paths.h>
#include <platform/peer_process.h>
#include <platform/testing.h>
#include <platform/ui_testing.h>
#include <retrieval/qvstring.h>
#include <windows.h>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;

namespace {

constexpr int kImages = 50;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The served folder, the server and the view, made once for the whole run.
struct Site {
  fs::path folder;
  std::unique_ptr<platform::testing::PeerProcess> server;
  unsigned port = 0;
  std::string page;
  std::vector<std::string> images;

  Site() {
    folder = fs::temp_directory_path() / ("qv_view_bench_" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::string html = "<html><body bgcolor=#FFFFFF><h1>A long page</h1>";
    for (int i = 0; i < kImages; ++i) html += "<p><img src=\"img" + std::to_string(i) + ".gif\"></p>";
    int n = 0;
    while (html.size() < (1u << 20))
      html += "<p>Paragraph " + std::to_string(n++) + " of the long page, with <b>bold</b> and <i>italic</i> "
              "words and a <a href=\"#x\">link</a> among plain text that wraps over the width.</p>\n";
    html += "</body></html>";
    page = html;
    std::ofstream(folder / "page.html", std::ios::binary) << html;
    const std::string first = (folder / "img0.gif").string();
    if (std::system(("convert -size 64x48 plasma:red-blue " + first + " 2>/dev/null").c_str()) != 0) return;
    for (int i = 0; i < kImages; ++i) {
      const fs::path p = folder / ("img" + std::to_string(i) + ".gif");
      if (i > 0) fs::copy_file(first, p, fs::copy_options::overwrite_existing);
      images.push_back(ReadAll(p));
    }
    // http.server's own server class with a listen queue long enough for the view's fifty
    // image connections at once (its default of 5 drops connections, and the connect time-out
    // runs on the manual clock far faster than the system's SYN retries).
    const char* script =
        "import functools, http.server, sys\n"
        "class S(http.server.ThreadingHTTPServer):\n"
        "    request_queue_size = 128\n"
        "h = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])\n"
        "h.func.log_message = lambda *a: None\n"
        "s = S(('127.0.0.1', 0), h)\n"
        "print(s.server_address[1], flush=True)\n"
        "s.serve_forever()\n";
    server = std::make_unique<platform::testing::PeerProcess>(
        std::vector<std::string>{"python3", "-u", "-c", script, folder.string()});
    port = static_cast<unsigned>(std::strtoul(server->first_line().c_str(), nullptr, 10));
  }
  ~Site() {
    server.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  std::string Url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port) + "/" + name;
  }
};

Site& TheSite() {
  static Site site;
  return site;
}

class EndNotify : public CQVW3NOTIFYBASE {
 public:
  int ends = 0;
  int errors = 0;
  void ONENDRETRIEVAL() override { ++ends; }
  void ONERROR(const CQVURL&, const CQVW3ELEMENTBASE&, long, const CQVSTRING&) override { ++errors; }
};

using CreateProc = CQVW3VIEWBASE* (*)();
using DestroyProc = int16_t (*)(CQVW3VIEWBASE*);

// The view library loaded, and a view made in a frame of its own on an 800x600 screen; all of
// it destroyed and the library freed when the object goes.
struct BenchView {
  explicit BenchView(const char* frame_class) {
    platform::testing::set_screen(800, 600, 24);
    lib = LoadLibrary("QVHTMLVIEW.DLL");
    auto create = reinterpret_cast<CreateProc>(reinterpret_cast<void (*)()>(GetProcAddress(lib, "W3ViewCreate")));
    destroy = reinterpret_cast<DestroyProc>(reinterpret_cast<void (*)()>(GetProcAddress(lib, "W3ViewDestroy")));
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpszClassName = frame_class;
    RegisterClass(&wc);
    frame = CreateWindow(frame_class, "bench", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr, nullptr,
                         GetModuleHandle(nullptr), nullptr);
    view = create();
    RECT r{0, 0, 780, 560};
    view->CREATE(frame, &r);
  }
  ~BenchView() {
    if (HWND window = view->GETWINDOW()) DestroyWindow(window);
    destroy(view);
    DestroyWindow(frame);
    platform::testing::ui_pump();
    FreeLibrary(lib);
  }
  BenchView(const BenchView&) = delete;
  BenchView& operator=(const BenchView&) = delete;

  HINSTANCE lib = nullptr;
  DestroyProc destroy = nullptr;
  HWND frame = nullptr;
  CQVW3VIEWBASE* view = nullptr;
};

void BM_ViewPageWithImages(benchmark::State& state) {
  Site& site = TheSite();
  if (site.port == 0 || site.images.size() != kImages) {
    state.SkipWithError("the served folder or python3 -m http.server is missing");
    return;
  }
  EndNotify notify;  // outlives the view, which may still tell it something as it goes
  BenchView bench("ViewBenchFrame");
  CQVW3VIEWBASE* view = bench.view;
  view->SETNOTIFY(&notify);
  platform::testing::set_manual_clock(true);
  const CQVSTRING url(site.Url("page.html").c_str());
  bool ok = true;
  // Counters: the clock steps and the short waits per page (each step costs the loop its naps
  // first, so a view that waits for its timer shows here).
  int64_t steps = 0, naps = 0;
  for (auto _ : state) {
    notify.ends = 0;
    view->REQUESTDOC(url);
    MSG m;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int idle = 0;
    while (notify.ends == 0 && std::chrono::steady_clock::now() < limit) {
      if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessage(&m);
        idle = 0;
        continue;
      }
      // Nothing to do: a moment for the server's answer, then on to the next tick.
      if (++idle < 8) {
        usleep(250);
        ++naps;
        continue;
      }
      idle = 0;
      platform::testing::advance_clock(500);
      ++steps;
    }
    ok = ok && notify.ends > 0 && notify.errors == 0 && view->GETTOTALHEIGHT() > 100000;
  }
  platform::testing::set_manual_clock(false);
  state.counters["clock_steps"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
  state.counters["naps"] = static_cast<double>(naps) / static_cast<double>(state.iterations());
  if (!ok) state.SkipWithError("the page did not arrive whole");
}

// Runs curl with the arguments and waits for it; false when it could not be started. `ok` is
// cleared when curl fails.
bool RunCurl(const std::vector<const char*>& argv, bool& ok) {
  pid_t pid;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return true;
}

// What the view's work is measured against: the transfers by curl, and the engine's own parse,
// layout and image decoding of the same bytes from memory.
struct MemoryLoader : CHtmlImageLoader {
  explicit MemoryLoader(CHtmlImage* image, HDC dc) : CHtmlImageLoader(image), dc(dc) {}
  HDC GetDrawDC() override { return dc; }
  HDC dc;
};

void BM_CurlPlusEngineFromMemory(benchmark::State& state) {
  Site& site = TheSite();
  if (site.port == 0 || site.images.size() != kImages) {
    state.SkipWithError("the served folder or python3 -m http.server is missing");
    return;
  }
  platform::testing::set_screen(800, 600, 24);
  std::vector<std::string> urls{site.Url("page.html")};
  for (int i = 0; i < kImages; ++i) urls.push_back(site.Url("img" + std::to_string(i) + ".gif"));
  std::vector<const char*> argv{"curl", "-s", "-f"};
  for (const std::string& u : urls) {
    argv.push_back("-o");
    argv.push_back("/dev/null");
    argv.push_back(u.c_str());
  }
  argv.push_back(nullptr);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  bool ok = true;
  for (auto _ : state) {
    if (!RunCurl(argv, ok)) {
      state.SkipWithError("curl could not be started (Debian package curl)");
      break;
    }
    CHtmlDocument doc(nullptr, FALSE, nullptr);
    CQVBUFFER block(site.page.data(), static_cast<uint32_t>(site.page.size()), FALSE);
    doc.ONPROCESSDATA(block);
    doc.ONENDDATA();
    RECT area{0, 0, 760, 560};
    doc.Layout(dc, &area, TRUE, TRUE);
    for (const std::string& bytes : site.images) {
      auto* image = new CHtmlImage;
      auto* loader = new MemoryLoader(image, screen);
      image->Release();
      loader->SetContentType(HTML_IMAGE_GIF);
      loader->ONBEGINDATA();
      CQVBUFFER data(bytes.data(), static_cast<uint32_t>(bytes.size()), FALSE);
      loader->ONPROCESSDATA(data);
      loader->ONENDDATA();
      ok = ok && (loader->GetFlags() & 2);
      loader->Release();
    }
    ok = ok && doc.GetLayoutHeight() > 100000;
  }
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  if (!ok) state.SkipWithError("the baseline did not get the same page and images");
}

// A local page of the given size through the view on the real clock (no manual clock: the
// view's own timer paces it), from REQUESTDOC to ONENDRETRIEVAL, beside curl reading the same
// file. Counters: the process CPU time of the view's run and the wall time beyond it (goal: at
// most 50 ms).
struct LocalPage {
  fs::path file;
  std::string url;
  std::string host_path;
  size_t size = 0;
  // A page of text of the given size in MB; or, with fields > 0, a form of that many fields;
  // or, with depth > 0, tables nested that deep.
  explicit LocalPage(size_t mb, int fields = 0, int depth = 0) {
    // Under the C: drive of the layer, so that a file: URL names it.
    const fs::path folder = fs::path(platform::drive_root()) / "c" / ("viewlocal" + std::to_string(getpid() % 100000));
    fs::create_directories(folder);
    file = folder / ("page" + std::to_string(mb) + ".html");
    std::string html = "<html><body bgcolor=#FFFFFF><h1>A long local page</h1>";
    if (fields > 0) {
      html += "<form action=x>";
      for (int i = 0; i < fields; ++i)
        html += i % 4 == 3 ? "<br>\n" : "<input name=f" + std::to_string(i) + " size=10 value=v" + std::to_string(i) + ">\n";
      html += "<input type=submit></form>";
    }
    for (int i = 0; i < depth; ++i) html += "<table border=1><tr><td>" + std::to_string(i);
    for (int i = 0; i < depth; ++i) html += "</td></tr></table>";
    int n = 0;
    while (html.size() < mb * (1u << 20))
      html += "<p>Paragraph " + std::to_string(n++) + " of the long page, with <b>bold</b> and <i>italic</i> "
              "words and a <a href=\"#x\">link</a> among plain text that wraps over the width.</p>\n";
    html += "</body></html>";
    size = html.size();
    std::ofstream(file, std::ios::binary) << html;
    std::string dos = platform::host_to_dos(file.string());
    url = "file:///";
    for (char c : dos) url += c == ':' ? '|' : c == '\\' ? '/' : c;
    host_path = file.string();
  }
  ~LocalPage() {
    std::error_code ec;
    fs::remove_all(file.parent_path(), ec);
  }
};

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void ViewLocalPage(benchmark::State& state, const LocalPage& page, int min_height) {
  EndNotify notify;  // outlives the view, which may still tell it something as it goes
  BenchView bench("ViewLocalFrame");
  CQVW3VIEWBASE* view = bench.view;
  view->SETNOTIFY(&notify);
  const CQVSTRING url(page.url.c_str());
  bool ok = true;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    notify.ends = 0;
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    view->REQUESTDOC(url);
    // The host's pump: wait for a message (the view's timer among them), dispatch it.
    MSG m;
    while (notify.ends == 0 && GetMessage(&m, nullptr, 0, 0) > 0) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += CpuSeconds() - cpu0;
    ok = ok && notify.ends > 0 && notify.errors == 0 && view->GETTOTALHEIGHT() > min_height;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["cpu_ms"] = 1000.0 * cpu / n;
  state.counters["wall_over_cpu_ms"] = 1000.0 * (wall - cpu) / n;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size));
  if (!ok) state.SkipWithError("the page did not arrive whole");
}

void BM_ViewLocalPageRealClock(benchmark::State& state) {
  ViewLocalPage(state, LocalPage(static_cast<size_t>(state.range(0))), 10000);
}

// 10,000 form fields (three in four are text inputs with their controls; goal: under 1 s).
void BM_ViewFormFields(benchmark::State& state) {
  ViewLocalPage(state, LocalPage(0, static_cast<int>(state.range(0))), 1000);
}

// Tables nested to the given depth (goal: time linear in the depth).
void BM_ViewNestedTables(benchmark::State& state) {
  ViewLocalPage(state, LocalPage(0, 0, static_cast<int>(state.range(0))), 10);
  state.SetComplexityN(state.range(0));
}

void BM_CurlLocalPage(benchmark::State& state) {
  LocalPage page(static_cast<size_t>(state.range(0)));
  const std::string url = "file://" + page.host_path;
  std::vector<const char*> argv{"curl", "-s", "-f", "-o", "/dev/null", url.c_str(), nullptr};
  bool ok = true;
  for (auto _ : state) {
    if (!RunCurl(argv, ok)) {
      state.SkipWithError("curl could not be started (Debian package curl)");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size));
  if (!ok) state.SkipWithError("curl did not read the page");
}

}  // namespace

BENCHMARK(BM_ViewLocalPageRealClock)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ViewFormFields)->Arg(1000)->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ViewNestedTables)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Complexity(benchmark::oN);
BENCHMARK(BM_CurlLocalPage)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ViewPageWithImages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CurlPlusEngineFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
