// What the list and tree view tests share: the loaded library, an owner window recording the
// views' notifications, a temporary folder for the record buffers and a manual clock, so that
// two clicks a test makes never turn into a double click unless it asks for one.
#pragma once

#include "engine_test_support.h"
#include "header_test_support.h"

#include <platform/test_support.h>
#include <platform/ui_testing.h>

#include <memory>

namespace ctltest {

template <class View>
class ViewTest : public hdrtest::OwnerTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_.host("c/temp"));
    setenv("TEMP", "C:\\TEMP", 1);
    platform::testing::set_manual_clock(true);
    open_owner(400, 300);
  }
  void TearDown() override {
    view_.reset();
    hdrtest::OwnerTest::TearDown();
    platform::testing::set_manual_clock(false);
    unsetenv("TEMP");
  }

  platform::testing::TempDriveRoot root_;
  std::unique_ptr<View> view_;
  int header_h_ = 0;
};

}  // namespace ctltest
