// The animated bitmaps: slot ids reused, the 20-slot limit, frame cycles on the shared 100 ms
// windowless timer (manual clock), stopping on the frame reached, and an animation without
// frames.
#include <gtest/gtest.h>
#include <platform/gdi_testing.h>
#include <platform/testing.h>
#include <qvcontrols/qvcontrols.h>

#include <memory>
#include <vector>

#include "image_test_support.h"

namespace {

// Frame k of a strip is painted in the colour RGB(k * 10 + base, 0, 0).
std::vector<uint8_t> frames(int n, int base) {
  return imgtest::packed_dib24(8 * n, 8, [n, base](int x, int) {
    (void)n;
    return RGB((x / 8) * 10 + base, 0, 0);
  });
}

class AniBmpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::set_screen(800, 600, 24);
    platform::testing::set_manual_clock(true);
    eight_ = frames(8, 100);
    four_ = frames(4, 10);
    two_ = frames(2, 60);
    resources_ = {
        {RT_BITMAP, MAKEINTRESOURCE(1), eight_.data(), eight_.size()},
        {RT_BITMAP, MAKEINTRESOURCE(2), four_.data(), four_.size()},
        {RT_BITMAP, MAKEINTRESOURCE(3), two_.data(), two_.size()},
    };
    info_ = {"ANIRESTEST", nullptr, nullptr, nullptr, nullptr, 0,
             resources_.data(), resources_.size(), nullptr, 0};
    reg_ = std::make_unique<platform::ModuleRegistrar>(&info_);
    window_ = CreateWindow("STATIC", "", WS_POPUP | WS_VISIBLE, 10, 10, 40, 40, nullptr, nullptr,
                           nullptr, nullptr);
    UpdateWindow(window_);
    platform::testing::pump_messages();
  }
  void TearDown() override {
    for (int id = 0; id < ANIBMP_SLOTS; ++id) _QVAB_DESTROYANIBMP(id);
    DestroyWindow(window_);
    platform::testing::pump_messages();
    platform::testing::set_manual_clock(false);
  }
  void tick() {
    platform::testing::advance_clock(100);
    platform::testing::pump_messages();
  }
  COLORREF shown(int x, int y) {
    HDC dc = GetDC(window_);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(window_, dc);
    return c;
  }
  std::vector<uint8_t> eight_, four_, two_;
  std::vector<platform::ResourceEntry> resources_;
  platform::ModuleInfo info_{};
  std::unique_ptr<platform::ModuleRegistrar> reg_;
  HWND window_ = nullptr;
};

TEST_F(AniBmpTest, IdsAreTheLowestFreeSlots) {
  EXPECT_EQ(_QVAB_CREATEANIBMP(window_, nullptr, 0), 0);
  EXPECT_EQ(_QVAB_CREATEANIBMP(window_, nullptr, 0), 1);
  EXPECT_EQ(_QVAB_CREATEANIBMP(window_, nullptr, 0), 2);
  EXPECT_EQ(_QVAB_DESTROYANIBMP(0), 1);
  EXPECT_EQ(_QVAB_DESTROYANIBMP(0), 0) << "a destroyed id is no longer valid";
  EXPECT_EQ(_QVAB_CREATEANIBMP(window_, nullptr, 0), 0);
  for (int id = 3; id < ANIBMP_SLOTS; ++id) EXPECT_EQ(_QVAB_CREATEANIBMP(window_, nullptr, 0), id);
  EXPECT_EQ(_QVAB_CREATEANIBMP(window_, nullptr, 0), -1) << "the 21st animation";
  VANIBMP* a = qvab_animation(1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->value, 20) << "raised to at least 20";
  EXPECT_EQ(a->draw_type, VID_BACKGROUND);
  EXPECT_EQ(a->rect.right, 40) << "the window's client rectangle";
}

TEST_F(AniBmpTest, InvalidIdsAreRefused) {
  for (int id : {-1, 20, 5}) {
    EXPECT_EQ(_QVAB_STARTANIMATE(id), 0);
    EXPECT_EQ(_QVAB_STOPANIMATE(id), 0);
    EXPECT_EQ(_QVAB_ADDIMAGE(id, reg_->instance(), 1, 8), 0);
    EXPECT_EQ(_QVAB_DESTROYANIBMP(id), 0);
  }
  EXPECT_EQ(_QVAB_ONESTEPANIMATE(), 1);
}

TEST_F(AniBmpTest, RunningAnimationCyclesEveryHundredMilliseconds) {
  RECT r{4, 4, 12, 12};
  int id = _QVAB_CREATEANIBMP(window_, &r, 0);
  ASSERT_EQ(id, 0);
  EXPECT_EQ(_QVAB_ADDIMAGE(id, reg_->instance(), 1, 8), 1);
  EXPECT_EQ(_QVAB_ADDIMAGE(id, reg_->instance(), 99, 8), 1) << "the list's refusal is not passed on";
  ASSERT_EQ(_QVAB_STARTANIMATE(id), 1);
  VANIBMP* a = qvab_animation(id);
  std::vector<int> seen;
  for (int i = 0; i < 9; ++i) {
    tick();
    seen.push_back(a->frame);
    EXPECT_EQ(shown(5, 5), RGB(a->frame * 10 + 100, 0, 0)) << "frame " << a->frame << " drawn";
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 0, 1}));
  EXPECT_NE(shown(3, 3), RGB(110, 0, 0)) << "nothing is drawn outside the rectangle";
  ASSERT_EQ(_QVAB_STOPANIMATE(id), 1);
  tick();
  tick();
  EXPECT_EQ(a->frame, 1) << "a stopped animation keeps its frame";
  EXPECT_EQ(shown(5, 5), RGB(110, 0, 0)) << "and keeps drawing it";
}

TEST_F(AniBmpTest, TwoStripsMakeOneCycleAndOthersKeepRunning) {
  int first = _QVAB_CREATEANIBMP(window_, nullptr, 0);
  int second = _QVAB_CREATEANIBMP(window_, nullptr, 0);
  int third = _QVAB_CREATEANIBMP(window_, nullptr, 0);
  ASSERT_EQ(third, 2);
  _QVAB_ADDIMAGE(third, reg_->instance(), 2, 4);
  _QVAB_ADDIMAGE(third, reg_->instance(), 3, 2);
  _QVAB_STARTANIMATE(third);
  VANIBMP* a = qvab_animation(third);
  std::vector<int> seen;
  for (int i = 0; i < 7; ++i) {
    if (i == 2) {
      _QVAB_DESTROYANIBMP(first);
      EXPECT_EQ(_QVAB_CREATEANIBMP(window_, nullptr, 0), 0);
    }
    _QVAB_ONESTEPANIMATE();
    seen.push_back(a->frame);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 0, 1}));
  (void)second;
}

TEST_F(AniBmpTest, AnimationWithoutFramesStaysOnFrameZero) {
  int id = _QVAB_CREATEANIBMP(window_, nullptr, 0);
  _QVAB_STARTANIMATE(id);
  tick();
  _QVAB_ONESTEPANIMATE();
  EXPECT_EQ(qvab_animation(id)->frame, 0);
}

TEST_F(AniBmpTest, ClosedWindowsAreSkipped) {
  HWND gone = CreateWindow("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  int id = _QVAB_CREATEANIBMP(gone, nullptr, 0);
  _QVAB_ADDIMAGE(id, reg_->instance(), 1, 8);
  _QVAB_STARTANIMATE(id);
  DestroyWindow(gone);
  tick();
  EXPECT_EQ(qvab_animation(id)->frame, 1) << "it stays registered and steps on";
}

}  // namespace
