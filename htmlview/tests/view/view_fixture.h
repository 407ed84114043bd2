// What the view tests share: the library loaded by name with its entry points, a top-level
// frame with a view in it, a host notification object that writes down every call, and local
// pages shown through file: URLs.
#pragma once

#include <htmlview/w3view.h>
#include <retrieval/url.h>
#include <platform/gdi_testing.h>
#include <platform/paths.h>
#include <platform/ui_testing.h>
#include <retrieval/qvstring.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using CreateProc = CQVW3VIEWBASE* (*)();
using DestroyProc = int16_t (*)(CQVW3VIEWBASE*);
using TextCreateProc = void* (*)();
using TextDestroyProc = WORD (*)(void*);

template <class T>
T Entry(HINSTANCE lib, const char* name) {
  return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(lib, name)));
}

// 2500 short paragraphs and a last line: a page far taller than 32767 pixels.
[[maybe_unused]] std::string LongPage() {
  std::string html = "<body>";
  for (int i = 0; i < 2500; ++i) html += "<p>line " + std::to_string(i) + "</p>";
  return html + "<p>the last line</p></body>";
}

// The bounding box of the pixels of one colour in the view window's picture.
[[maybe_unused]] RECT FindColour(HWND hwnd, COLORREF colour) {
  auto image = platform::testing::window_image(hwnd);
  RECT box{100000, 100000, -1, -1};
  for (int y = 0; y < image->height(); ++y)
    for (int x = 0; x < image->width(); ++x)
      if (platform::colorref_of_rgb(image->pixel(x, y)) == colour) {
        box.left = std::min<LONG>(box.left, x);
        box.top = std::min<LONG>(box.top, y);
        box.right = std::max<LONG>(box.right, x + 1);
        box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
  return box;
}

// A host's notification object that writes down every call.
class LoggingNotify : public CQVW3NOTIFYBASE {
 public:
  std::vector<std::string> log;
  int16_t allow_docs = 1;
  void ONCLICK() override { log.push_back("click"); }
  void ONMOUSEDOWN(short b, short, long, long) override { log.push_back("down " + std::to_string(b)); }
  void ONMOUSEUP(short b, short, long, long) override { log.push_back("up " + std::to_string(b)); }
  void ONPARSECOMPLETE() override { log.push_back("parsed"); }
  void ONLAYOUTCOMPLETE() override { log.push_back("laidout"); }
  void ONBEGINRETRIEVAL() override { log.push_back("begin"); }
  void ONUPDATERETRIEVAL() override { log.push_back("update"); }
  void ONENDRETRIEVAL() override { log.push_back("end"); }
  void ONGOTFOCUS() override { log.push_back("focus"); }
  void DOREQUESTDOC(const CQVURL& url, const CQVW3ELEMENTBASE&, CQVDOCINPUT&, int16_t& proceed) override {
    log.push_back("request " + std::string(url.GetURLString()));
    proceed = allow_docs;
  }
  void ONERROR(const CQVURL&, const CQVW3ELEMENTBASE&, long code, const CQVSTRING& text) override {
    log.push_back("error " + std::to_string(code) + " " + std::string(text));
  }
  std::string refuse_text;  // a text run that DONEWELEMENT refuses
  std::string refuse_tag;   // a tag that DONEWELEMENT refuses
  void DONEWELEMENT(const CQVSTRING& tag, int end_tag, const CQVSTRING*, short count, const char* text,
                    int16_t& proceed) override {
    std::string name(tag);
    log.push_back("element " + (name.empty() ? "text " + std::string(text ? text : "") : name) +
                  (end_tag ? " end" : "") + " " + std::to_string(count));
    if ((!name.empty() && name == refuse_tag) || (name.empty() && text && refuse_text == text)) proceed = 0;
  }
  int16_t allow_submit = 1;
  const CQVW3FORMBASE* submitted = nullptr;
  void DOREQUESTSUBMIT(const CQVURL& url, const CQVW3FORMBASE& form, CQVDOCOUTPUT&, int16_t& proceed) override {
    // The text the request was made from (the URL keeps it only where it differs from the
    // composed text, as with a trailing lone "?").
    std::string given(url.GetGivenText());
    log.push_back("submit " + (given.empty() ? std::string(url.GetURLString()) : given));
    submitted = &form;
    proceed = allow_submit;
  }
  bool Has(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
  std::string Last(const std::string& prefix) const {
    for (auto it = log.rbegin(); it != log.rend(); ++it)
      if (it->rfind(prefix, 0) == 0) return *it;
    return "";
  }
};

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::set_screen(800, 600, 24);
    lib = LoadLibrary("QVHTMLVIEW.DLL");
    ASSERT_GT(reinterpret_cast<uintptr_t>(lib), 32u);
    create = Entry<CreateProc>(lib, "W3ViewCreate");
    destroy = Entry<DestroyProc>(lib, "W3ViewDestroy");
    ASSERT_TRUE(create && destroy);
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpszClassName = "ViewTestFrame";
    RegisterClass(&wc);
    frame = CreateWindow("ViewTestFrame", "view", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                         GetModuleHandle(nullptr), nullptr);
    ShowWindow(frame, SW_SHOW);
    folder = fs::path(platform::drive_root()) / "c" / ("viewtest" + std::to_string(getpid() % 100000));
    fs::create_directories(folder);
  }
  void TearDown() override {
    if (view && view->GETWINDOW()) DestroyWindow(view->GETWINDOW());
    if (view) {
      EXPECT_EQ(destroy(view), 1);
    }
    if (frame) DestroyWindow(frame);
    platform::testing::ui_pump();
    if (lib) FreeLibrary(lib);
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // Writes html into a file and asks the view for it by its file: URL.
  int Show(const std::string& html, const char* name = "page.html") {
    fs::path p = folder / name;
    std::ofstream(p, std::ios::binary) << html;
    CQVSTRING url(FileUrl(p).c_str());
    int r = view->REQUESTDOC(url);
    platform::testing::ui_pump();
    if (r) Settle();
    return r;
  }
  // Ticks the view's timer until a tick finds nothing running (it then resets both byte
  // counters); a local page ends within its first tick.
  void Settle(int limit = 200) {
    HWND hwnd = view->GETWINDOW();
    for (int i = 0; i < limit && hwnd; ++i) {
      SendMessage(hwnd, WM_TIMER, 1, 0);
      platform::testing::ui_pump();
      if (view->GETRETRIEVEBYTESTOTAL() == 0 && view->GETRETRIEVEBYTESDONE() == 0) return;
    }
  }
  // The file: URL of a host file under the drive root: C:\DIR\F.HTM is "file:///C|/DIR/F.HTM".
  static std::string FileUrl(const fs::path& p) {
    std::string dos = platform::host_to_dos(p.string());
    std::string url = "file:///";
    for (char c : dos) url += c == ':' ? '|' : c == '\\' ? '/' : c;
    return url;
  }
  HWND MakeView(RECT r = {0, 0, 600, 400}) {
    view = create();
    return view ? view->CREATE(frame, &r) : nullptr;
  }
  COLORREF Pixel(int x, int y) {
    auto image = platform::testing::window_image(view->GETWINDOW());
    return platform::colorref_of_rgb(image->pixel(x, y));
  }

  HINSTANCE lib = nullptr;
  CreateProc create = nullptr;
  DestroyProc destroy = nullptr;
  HWND frame = nullptr;
  CQVW3VIEWBASE* view = nullptr;
  fs::path folder;
  // The host's notification object outlives the view and its window.
  LoggingNotify notify;
};

}  // namespace
