// The SDL display on a virtual X server the tests start: the window shows exactly the headless
// screen picture, the clipboards meet in both directions, and the keyboard's keys and text come
// out as the desktop's virtual keys and code-page characters. Without a display nothing starts.
#include <gtest/gtest.h>

#include <SDL.h>
#include <display_backend.h>
#include <platform/clock.h>
#include <platform/display.h>
#include <platform/gdi_testing.h>
#include <platform/sched.h>
#include <platform/testing.h>
#include <platform/ui_testing.h>
#include <platform/x_server.h>
#include <windows.h>


#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;
using namespace platform;

namespace {

// Lets the desktop's tasks (the display's among them) run until pred holds, waiting on the
// loop between looks; false when it did not come within the limit.
bool pump_until(const std::function<bool()>& pred, int seconds = 20) {
  uint64_t limit = now_ms() + static_cast<uint64_t>(seconds) * 1000;
  while (!pred()) {
    if (now_ms() > limit) return false;
    platform::testing::ui_pump();
    platform::testing::run_until_idle();
    task_wait(now_ms() + 20);
  }
  return true;
}

struct TempDir {
  fs::path path;
  TempDir() {
    char templ[] = "/tmp/qvdisplay_test_XXXXXX";
    path = mkdtemp(templ);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

TEST(DisplayKeys, KeysAndTextInTheDesktopsTerms) {
  struct Case {
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    UINT vk;
  } cases[] = {
      {SDL_SCANCODE_A, SDLK_a, 'A'},            {SDL_SCANCODE_Q, SDLK_a, 'A'},  // the layout's letter wins
      {SDL_SCANCODE_1, SDLK_1, '1'},            {SDL_SCANCODE_KP_1, SDLK_KP_1, VK_NUMPAD1},
      {SDL_SCANCODE_RETURN, SDLK_RETURN, VK_RETURN}, {SDL_SCANCODE_F10, SDLK_F10, VK_F10},
      {SDL_SCANCODE_LALT, SDLK_LALT, VK_MENU},  {SDL_SCANCODE_RALT, SDLK_RALT, 0},  // AltGr shifts characters
      {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, 0xBA}, {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, VK_NEXT},
      {SDL_SCANCODE_LCTRL, SDLK_LCTRL, VK_CONTROL}, {SDL_SCANCODE_APPLICATION, SDLK_APPLICATION, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(display::virtual_key_of(c.scancode, c.keycode), c.vk) << c.scancode;

  struct Text {
    const char* utf8;
    const char* code_page;
    int replaced;
  } texts[] = {{"a", "a", 0}, {"\xC3\xA9", "\xE9", 0}, {"\xE2\x82\xAC", "\x80", 0}, {"\xE6\x97\xA5", "?", 1}};
  for (const Text& t : texts) {
    int replaced = -1;
    EXPECT_EQ(display::typed_text(t.utf8, &replaced), t.code_page);
    EXPECT_EQ(replaced, t.replaced);
  }
}

TEST(DisplayStart, WithoutAScreenTheDesktopStaysHeadless) {
  std::string old = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  std::string why;
  EXPECT_FALSE(start_display("sdl", &why));
  EXPECT_NE(why.find("no display"), std::string::npos) << why;
  EXPECT_FALSE(start_display("vga", &why));
  EXPECT_FALSE(display_running());
  // The headless road is untouched: windows paint and save as ever.
  HWND w = CreateWindow("STATIC", "headless", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                        nullptr, nullptr);
  platform::testing::ui_pump();
  TempDir dir;
  EXPECT_TRUE(platform::testing::save_screen_png((dir.path / "s.png").string()));
  DestroyWindow(w);
  if (!old.empty()) setenv("DISPLAY", old.c_str(), 1);
}

class DisplayOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    x_ = std::make_unique<platform::testing::XServer>(1024, 768);
    if (!x_->ok()) GTEST_SKIP() << x_->why();
    platform::testing::set_screen(640, 480, 24);
    std::string why;
    ASSERT_TRUE(start_display("sdl", &why)) << why;
    ASSERT_TRUE(pump_until([&] { return x_->find("QV desktop") != 0; }));
  }
  void TearDown() override {
    if (display_running()) {
      x_->close(x_->find("QV desktop"));
      MSG msg;
      pump_until([&] { return PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) || !display_running(); });
    }
    x_.reset();
  }
  std::unique_ptr<platform::testing::XServer> x_;
  TempDir dir_;
};

TEST_F(DisplayOnX, WindowShowsTheHeadlessPictureExactly) {
  HWND frame = CreateWindow("STATIC", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 20, 420, 300, nullptr, nullptr,
                            nullptr, nullptr);
  HWND edit = CreateWindow("EDIT", "Typed on the desktop \xE9\xE8", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 300, 24,
                           frame, reinterpret_cast<HMENU>(1), nullptr, nullptr);
  CreateWindow("BUTTON", "OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 50, 80, 26, frame, reinterpret_cast<HMENU>(2),
               nullptr, nullptr);
  CreateWindow("STATIC", "Above", WS_POPUP | WS_VISIBLE | WS_BORDER, 300, 200, 200, 120, nullptr, nullptr, nullptr,
               nullptr);
  SetFocus(edit);
  platform::testing::ui_pump();
  std::string headless = (dir_.path / "headless.png").string(), shot = (dir_.path / "shot.png").string();
  ASSERT_TRUE(platform::testing::save_screen_png(headless));
  // Once every damaged part is on the screen, the window holds the same pixels.
  ASSERT_TRUE(pump_until([] { return display::stats().frames > 0; }));
  platform::testing::run_until_idle();       // the display task has taken and composed the damage
  display::present_now({RECT{0, 0, 1, 1}});  // and the frames before this one are on the screen
  Window w = x_->find("QV desktop");
  int status = -1;
  x_->run("import -window " + std::to_string(w) + " '" + shot + "' 2>&1", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(x_->differing_pixels(shot, headless), 0);
}

TEST_F(DisplayOnX, ClipboardTextGoesToTheDisplayAndComesBack) {
  HWND frame = CreateWindow("STATIC", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 420, 200, nullptr, nullptr,
                            nullptr, nullptr);
  HWND edit = CreateWindow("EDIT", "Gr\xFC\xDF" "e vom Desktop \x80", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 300,
                           24, frame, reinterpret_cast<HMENU>(1), nullptr, nullptr);
  // A click on the control, then Ctrl+C pressed on the display's keyboard copies its text.
  Window w = x_->find("QV desktop");
  x_->run("xdotool mousemove --window " + std::to_string(w) + " 100 40 click 1");
  ASSERT_TRUE(pump_until([&] { return GetFocus() == edit; }));
  SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(0, -1));
  x_->run("xdotool key --window " + std::to_string(w) + " ctrl+c");
  ASSERT_TRUE(pump_until([] {
    if (!OpenClipboard(nullptr)) return false;
    bool has = IsClipboardFormatAvailable(CF_TEXT);
    CloseClipboard();
    return has;
  }));
  std::string copied;
  ASSERT_TRUE(pump_until([&] {
    copied = x_->run("xclip -selection clipboard -o 2>/dev/null");
    return !copied.empty();
  }));
  EXPECT_EQ(copied, "Gr\xC3\xBC\xC3\x9F" "e vom Desktop \xE2\x82\xAC");

  // Text another program puts there is pasted with Ctrl+V, in the code page.
  std::string file = (dir_.path / "paste.txt").string();
  FILE* f = fopen(file.c_str(), "wb");
  fputs("\xC3\x9C" "ber den Fluss", f);
  fclose(f);
  int status = -1;
  x_->run("xclip -selection clipboard -i '" + file + "' >/dev/null 2>&1", &status);
  ASSERT_EQ(status, 0);
  SetWindowText(edit, "");
  x_->run("xdotool key --window " + std::to_string(w) + " ctrl+v");
  char text[128] = "";
  EXPECT_TRUE(pump_until([&] {
    GetWindowText(edit, text, sizeof text);
    return std::string(text) == "\xDC" "ber den Fluss";
  })) << text;
  DestroyWindow(frame);
}

TEST_F(DisplayOnX, IdleDesktopIsWokenByInputWithoutPolling) {
  HWND frame = CreateWindow("STATIC", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 420, 200, nullptr, nullptr,
                            nullptr, nullptr);
  HWND edit = CreateWindow("EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 300, 24, frame,
                           reinterpret_cast<HMENU>(1), nullptr, nullptr);
  SetFocus(edit);
  platform::testing::ui_pump();
  platform::testing::run_until_idle();
  // The loop sleeps: once this task waits, no task is ready and none waits for a time but the
  // caret's blink timer, so the display's own wait is on its events alone.
  EXPECT_FALSE(other_tasks_ready());
  Window w = x_->find("QV desktop");
  x_->run("xdotool mousemove --window " + std::to_string(w) + " 100 40 click 1 type --window " + std::to_string(w) +
          " 'Hi there!'");
  char text[64] = "";
  EXPECT_TRUE(pump_until([&] {
    GetWindowText(edit, text, sizeof text);
    return std::string(text) == "Hi there!";
  })) << text;
  DestroyWindow(frame);
}

// A display whose window was closed starts again in the same process, with a new window.
TEST_F(DisplayOnX, ClosedDisplayOpensAWindowAgain) {
  x_->close(x_->find("QV desktop"));
  MSG msg;
  ASSERT_TRUE(pump_until([&] { return PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) || !display_running(); }));
  ASSERT_FALSE(display_running());
  ASSERT_TRUE(pump_until([&] { return x_->find("QV desktop") == 0; }));  // the first window is gone
  std::string why;
  ASSERT_TRUE(start_display("sdl", &why)) << why;
  EXPECT_TRUE(pump_until([&] { return x_->find("QV desktop") != 0; }));
  EXPECT_TRUE(pump_until([] { return display::stats().frames > 0; }));
}

}  // namespace

// The session bus library keeps a buffer of its own for the life of the process when SDL's
// input-method support finds no session bus (as under Xvfb): not ours to free.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
