// The message files a conversion writes: names drawn afresh for every file, however many are
// made within one millisecond.
#include "conversion.h"

#include <platform/test_support.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace {

using namespace qvconv::ccmail;
namespace fs = std::filesystem;

// With the clock standing still every file is made in the same millisecond. Each must still
// get a drawn name: were the draws to repeat, every file would walk the names of the ones before
// it and, once the draws ran out, take the low numbers cc0, cc1, ... in turn.
TEST(MessageFiles, FilesMadeInOneMillisecondDrawTheirOwnNames) {
  platform::testing::TempDriveRoot root;
  fs::create_directories(root.host("c/dest"));
  platform::testing::set_manual_clock(true);
  VimLibrary vim;
  CcMailSession session(vim);
  session.destination = "C:\\DEST";
  CcMessage message;
  message.subject = "Same millisecond";
  message.sender = {std::string(), "<@ccMail:Ann@PO>"};
  message.body = "body";
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(SaveMsgToFile(message, session)) << i << ": " << session.error();
  platform::testing::set_manual_clock(false);

  std::set<int> numbers;
  for (const auto& e : fs::directory_iterator(root.host("c/dest"))) {
    std::string name = e.path().filename().string();
    ASSERT_EQ(name.rfind("cc", 0), 0u) << name;
    ASSERT_EQ(name.substr(name.find('.')), ".mg2") << name;
    numbers.insert(std::atoi(name.c_str() + 2));
  }
  ASSERT_EQ(numbers.size(), static_cast<size_t>(kFiles));
  // Of 300 draws from 0 to 32767 about three fall below 300; a walk would put over 200 there.
  int low = 0;
  for (int n : numbers) low += n < kFiles;
  EXPECT_LT(low, 30);
}

}  // namespace
